/*
 * Applies the single-character case mapping to whole strings, as changed copies or as a comparison
 * that copies nothing, and trims blanks.
 */
#include "Platform/AsciiText.h"

namespace zorb {

std::string LowerCaseAscii(std::string_view aText) {
  std::string result(aText);
  for (char& c : result)
    c = LowerCaseAscii(c);
  return result;
}

std::string UpperCaseAscii(std::string_view aText) {
  std::string result(aText);
  for (char& c : result)
    c = UpperCaseAscii(c);
  return result;
}

bool SameTextAscii(std::string_view aLeft, std::string_view aRight) {
  if (aLeft.size() != aRight.size())
    return false;
  for (std::size_t i = 0; i < aLeft.size(); ++i) {
    if (LowerCaseAscii(aLeft[i]) != LowerCaseAscii(aRight[i]))
      return false;
  }
  return true;
}

// The result points into aText's buffer and must not outlive it.
std::string_view TrimmedAscii(std::string_view aText) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const std::size_t first = aText.find_first_not_of(kBlanks);
  if (first == std::string_view::npos)
    return {};
  // For " ab " first is 1 and the last non-blank is 2, so the length is 2 + 1 - 1 = 2.
  return aText.substr(first, aText.find_last_not_of(kBlanks) + 1 - first);
}

}  // namespace zorb
