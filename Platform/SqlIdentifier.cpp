#include "Platform/SqlIdentifier.h"

#include <sqlite3.h>

#include <limits>

namespace zorb {

namespace {

bool IsAsciiLetter(char aChar) {
  return (aChar >= 'A' && aChar <= 'Z') || (aChar >= 'a' && aChar <= 'z');
}

bool IsAsciiDigit(char aChar) {
  return aChar >= '0' && aChar <= '9';
}

}  // namespace

bool IsSqlIdentifier(std::string_view aName) {
  if (aName.empty() || IsAsciiDigit(aName.front())) {
    return false;
  }
  for (const char c : aName) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') {
      return false;
    }
  }
  return true;
}

bool IsSqlKeyword(std::string_view aName) {
  return aName.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
         sqlite3_keyword_check(aName.data(), static_cast<int>(aName.size())) != 0;
}

bool IsBareSqlName(std::string_view aName) {
  return IsSqlIdentifier(aName) && !IsSqlKeyword(aName);
}

std::string SqlName(std::string_view aName) {
  std::string name;
  AppendSqlName(name, aName);
  return name;
}

void AppendSqlName(std::string& aSQL, std::string_view aName) {
  if (IsBareSqlName(aName)) {
    aSQL += aName;
    return;
  }
  aSQL += '"';
  for (const char c : aName) {
    aSQL += c;
    if (c == '"') {
      aSQL += '"';
    }
  }
  aSQL += '"';
}

}  // namespace zorb
