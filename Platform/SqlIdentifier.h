// Column names in SQL text. Every statement that names a column (the engine's
// reads and writes, criteria and relation conditions, the schema commands)
// writes it through SqlName, so that one name reads the same everywhere and a
// name that is an SQL keyword (ORDER, KEY, PLAN) still names the column.
//
// The one rule of the system: a name is written as it is when it is an
// identifier (below) and none of SQLite's keywords nor PostgreSQL's reserved
// words, else in double quotes, which SQLite and standard SQL read as a name.
#pragma once

#include <string>
#include <string_view>

namespace zorb {

// ASCII letters, digits and underscores, not beginning with a digit;
// keywords included. The names the schema commands create.
bool IsSqlIdentifier(std::string_view aName);

// One of SQLite's keywords or of PostgreSQL's reserved words, in any ASCII
// letter case (SELECT, key, Plan, User): a name either database would not
// read as a column's without quotes.
bool IsSqlKeyword(std::string_view aName);

// An identifier and no keyword: SqlName writes it as it is.
bool IsBareSqlName(std::string_view aName);

// aName as SQL names a column: as it is when it is an identifier and no
// keyword (MYFIELD), else in double quotes with each double quote inside
// doubled ("ORDER", "MY FIELD", "A""B").
std::string SqlName(std::string_view aName);
// The same, appended to aSQL (statement builders, which write many names).
void AppendSqlName(std::string& aSQL, std::string_view aName);

}  // namespace zorb
