/*
 * Decides whether a name can stand bare in SQL text and writes it in double quotes if it cannot.
 * Statement builders call AppendSqlName, or SqlName for a fresh string; both go through
 * IsBareSqlName, which checks the characters first and then asks SQLite's own keyword list and a
 * fixed list of PostgreSQL words. No state is kept, so a name is spelled the same way at each
 * call.
 */
#include "Platform/SqlIdentifier.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <limits>

#include "Platform/AsciiText.h"

namespace zorb {

namespace {

bool IsAsciiLetter(char aChar) {
  return (aChar >= 'A' && aChar <= 'Z') || (aChar >= 'a' && aChar <= 'z');
}

bool IsAsciiDigit(char aChar) {
  return aChar >= '0' && aChar <= '9';
}

// PostgreSQL's reserved words (also those that may name a function or a type)
// that SQLite does not reserve: a column of such a name must be quoted there.
constexpr std::array<std::string_view, 35> kPostgreSQLOnlyReserved = {
    "ANALYSE",       "ANY",
    "ARRAY",         "ASYMMETRIC",
    "AUTHORIZATION", "BINARY",
    "BOTH",          "COLLATION",
    "CONCURRENTLY",  "CURRENT_CATALOG",
    "CURRENT_ROLE",  "CURRENT_SCHEMA",
    "CURRENT_USER",  "FALSE",
    "FETCH",         "FREEZE",
    "GRANT",         "ILIKE",
    "LATERAL",       "LEADING",
    "LOCALTIME",     "LOCALTIMESTAMP",
    "ONLY",          "OVERLAPS",
    "PLACING",       "SESSION_USER",
    "SIMILAR",       "SOME",
    "SYMMETRIC",     "TABLESAMPLE",
    "TRAILING",      "TRUE",
    "USER",          "VARIADIC",
    "VERBOSE"};

bool IsPostgreSQLOnlyReserved(std::string_view aName) {
  return std::any_of(kPostgreSQLOnlyReserved.begin(), kPostgreSQLOnlyReserved.end(),
                     [&](std::string_view aWord) { return SameTextAscii(aName, aWord); });
}

}  // namespace

bool IsSqlIdentifier(std::string_view aName) {
  // The empty test comes first because front() on an empty view is undefined.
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
  // sqlite3_keyword_check takes a pointer and an int length, so the view needs no terminating
  // null, but a size beyond int must not reach the cast.
  return (aName.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
          sqlite3_keyword_check(aName.data(), static_cast<int>(aName.size())) != 0) ||
         IsPostgreSQLOnlyReserved(aName);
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
  // An empty name is not bare either and comes out as two quotes with nothing between.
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
