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

}  // namespace zorb
