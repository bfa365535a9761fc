// ASCII text in text of any encoding: letter case, where only "A" to "Z" and
// "a" to "z" change and every other byte (UTF-8 sequences included) stays as
// it is, and blanks at the ends.
#pragma once

#include <string>
#include <string_view>

namespace zorb {

constexpr char LowerCaseAscii(char aChar) {
  return (aChar >= 'A' && aChar <= 'Z') ? static_cast<char>(aChar - 'A' + 'a') : aChar;
}

constexpr char UpperCaseAscii(char aChar) {
  return (aChar >= 'a' && aChar <= 'z') ? static_cast<char>(aChar - 'a' + 'A') : aChar;
}

std::string LowerCaseAscii(std::string_view aText);
std::string UpperCaseAscii(std::string_view aText);

// Equal when ASCII letter case is ignored.
bool SameTextAscii(std::string_view aLeft, std::string_view aRight);

// aText without the ASCII blanks (space, tab, CR, LF, VT, FF) at its ends.
std::string_view TrimmedAscii(std::string_view aText);

}  // namespace zorb
