/*
 * Splits a parameter text at a separator and turns decimal text into 64-bit integers, keeping no
 * state; the raising conversion calls the testing one, so both accept the same texts.
 */
#include "Server/zorbdb/PragmaParameters.h"

#include <charconv>

#include "Platform/Exceptions.h"

namespace zorb {

namespace {

bool IsAsciiDigit(char aChar) {
  return aChar >= '0' && aChar <= '9';
}

}  // namespace

std::vector<std::string> SplitPieces(std::string_view aText, char aSeparator) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t at = aText.find(aSeparator); at != std::string_view::npos;
       at = aText.find(aSeparator, from)) {
    pieces.emplace_back(aText.substr(from, at - from));
    // After a separator at the very end, from equals the text's size; find then gives npos and
    // substr an empty view, so "a," yields "a" and "".
    from = at + 1;
  }
  pieces.emplace_back(aText.substr(from));
  return pieces;
}

bool TryDecimalToInt64(std::string_view aText, std::int64_t& aValue) {
  std::string_view digits = aText;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    // A plus sign is dropped for good, because std::from_chars accepts a minus only.
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    return false;
  }
  for (const char c : digits) {
    if (!IsAsciiDigit(c)) {
      return false;
    }
  }
  // Parse with the sign attached, so that the most negative value fits.
  const std::string text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "9223372036854775808" passes the digit check but is one too large, so error is set and aValue
  // stays untouched.
  if (error != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  aValue = value;
  return true;
}

std::int64_t DecimalToInt64(std::string_view aText) {
  std::int64_t value = 0;
  if (!TryDecimalToInt64(aText, value)) {
    throw EConvertError("'" + std::string(aText) + "' is not a valid integer value");
  }
  return value;
}

}  // namespace zorb
