/*
 * Turns a query string into limit, offset, order and filters in one pass from left to right.
 * ParseListParameters cuts the text at '&' and '=' and only then decodes each piece with
 * PercentDecode, so an escaped separator stays part of its name or value. WholeNumber checks the
 * two numeric parameters. The first fault throws EListParameterError and no partial result is
 * returned; the functions share no state.
 */
#include "Server/appserver/ApiListParameters.h"

#include <algorithm>
#include <charconv>

#include "Platform/AsciiText.h"

namespace zorb::server {
namespace {

// Gives 0 to 15, or -1 for any other character, which PercentDecode tests for.
int HexDigit(char aChar) {
  if (aChar >= '0' && aChar <= '9') {
    return aChar - '0';
  }
  if (aChar >= 'a' && aChar <= 'f') {
    return aChar - 'a' + 10;
  }
  if (aChar >= 'A' && aChar <= 'F') {
    return aChar - 'A' + 10;
  }
  return -1;
}

// The whole of aText as a number in [aMin, aMax]; nothing when it is not one.
std::optional<std::int64_t> WholeNumber(const std::string& aText, std::int64_t aMin,
                                        std::int64_t aMax) {
  // Only digits pass, so signs, blanks and an empty text are refused before from_chars, which by
  // itself would accept a minus.
  if (aText.empty() ||
      !std::all_of(aText.begin(), aText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(aText.data(), aText.data() + aText.size(), value);
  // A number too large for 64 bits sets error, so it is refused like one out of range and never
  // wraps.
  if (error != std::errc() || end != aText.data() + aText.size() || value < aMin || value > aMax) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string PercentDecode(std::string_view aText) {
  std::string decoded;
  decoded.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c != '%') {
      decoded += c;
    } else {
      // The bounds are checked before each read, so a '%' at the very end, or with one character
      // after it, counts as a bad escape. "%2B" gives 2 * 16 + 11 = 43, a literal '+', which is
      // not turned into a space.
      const int high = i + 1 < aText.size() ? HexDigit(aText[i + 1]) : -1;
      const int low = i + 2 < aText.size() ? HexDigit(aText[i + 2]) : -1;
      if (high < 0 || low < 0) {
        throw EListParameterError(
            "The query has a '%' that is not followed by two hexadecimal digits");
      }
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return decoded;
}

TApiListParameters ParseListParameters(std::string_view aQuery) {
  TApiListParameters parameters;
  bool sawLimit = false;
  bool sawOffset = false;
  std::vector<std::string> filterNames;
  while (!aQuery.empty()) {
    const std::size_t amp = aQuery.find('&');
    const std::string_view segment = aQuery.substr(0, amp);
    // Moves on before the segment is examined, so the continue below cannot loop forever. Without
    // an '&' the rest becomes empty and this is the last round.
    aQuery = amp == std::string_view::npos ? std::string_view() : aQuery.substr(amp + 1);
    if (segment.empty()) {
      continue;
    }
    const std::size_t eq = segment.find('=');
    const std::string name = PercentDecode(segment.substr(0, eq));
    // Keeps "limit" apart from "limit=": both have an empty value, but the message says "nothing"
    // for the first and quotes the empty text for the second.
    const bool hasValue = eq != std::string_view::npos;
    const std::string value = hasValue ? PercentDecode(segment.substr(eq + 1)) : std::string();
    if (name.empty()) {
      throw EListParameterError("A query parameter has no name");
    }
    if (name == "limit") {
      if (sawLimit) {
        throw EListParameterError("limit is given twice");
      }
      sawLimit = true;
      const auto limit = WholeNumber(value, 1, TApiListParameters::kMaxLimit);
      if (!limit) {
        throw EListParameterError("limit takes a whole number from 1 to " +
                                  std::to_string(TApiListParameters::kMaxLimit) + ", not " +
                                  (hasValue ? "\"" + value + "\"" : "nothing"));
      }
      // The cast loses nothing, as WholeNumber has already held the value to kMaxLimit.
      parameters.Limit = static_cast<int>(*limit);
    } else if (name == "offset") {
      if (sawOffset) {
        throw EListParameterError("offset is given twice");
      }
      sawOffset = true;
      const auto offset = WholeNumber(value, 0, INT64_MAX);
      if (!offset) {
        throw EListParameterError("offset takes a whole number from 0, not " +
                                  (hasValue ? "\"" + value + "\"" : std::string("nothing")));
      }
      parameters.Offset = *offset;
    } else if (name == "order") {
      // Order itself serves as the mark that the parameter was seen, since an empty order throws
      // before it is set.
      if (parameters.Order) {
        throw EListParameterError("order is given twice");
      }
      TListOrder order;
      // Only the first '-' is taken off: "-NAME" gives NAME descending, and a lone "-" leaves an
      // empty field, refused below.
      order.Descending = !value.empty() && value[0] == '-';
      order.Field = order.Descending ? value.substr(1) : value;
      if (order.Field.empty()) {
        throw EListParameterError("order takes a field name, or '-' and a field name");
      }
      parameters.Order = std::move(order);
    } else {
      // "NAME=" passes as a filter on the empty text; only a missing '=' is refused. "Limit=5"
      // also lands here, because the list's own names are matched exactly.
      if (!hasValue) {
        throw EListParameterError("The filter " + name + " has no value (" + name + "=<value>)");
      }
      if (std::any_of(filterNames.begin(), filterNames.end(),
                      [&](const std::string& seen) { return SameTextAscii(seen, name); })) {
        throw EListParameterError("The filter " + name + " is given twice");
      }
      filterNames.push_back(name);
      parameters.Filters.push_back({name, value});
    }
  }
  return parameters;
}

}  // namespace zorb::server
