// The texts of every statement the engine builds for its objects: selects,
// counts, ordering and limits, the writes, the first run's count and the
// backup. Pure functions of names and flags: nothing here touches a database,
// an object or a property, so each text can be checked as text.
//
// Table names and defining queries are placed as given; they come from the
// record classes. Column names are written by SqlName (Platform/SqlIdentifier:
// as they are, or in double quotes when they are a keyword or no identifier),
// since custom contact columns are named by an administrator. Values the
// caller supplies travel as parameters (":<field name>") except the primary
// integer, which the key conditions write in decimal.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Platform/DataAccess.h"

namespace zorb::EngineSql {

// Where a class's rows come from: its defining query, else its table.
struct TRowSource {
  bool IsQuery;  // true: Text is a complete SELECT; false: a table name
  std::string_view Text;
};

// "select * from (<query>) A", or "select * from <table>".
std::string SelectRows(const TRowSource& aSource);
// "select count(*) from (<query>)" (no alias; PostgreSQL wants one, " A"),
// or "select count(*) from <table>".
std::string CountRows(const TRowSource& aSource, TDBDialect aDialect = TDBDialect::SQLite);

// The marker a defining query puts where its condition belongs.
inline constexpr std::string_view kWhereMarker = "/*WHERE_CLAUSE*/";

// " WHERE <expression>" in place of every marker of aSQL, else at its end.
std::string PlaceCondition(std::string aSQL, std::string_view aExpression);

// "<field> = <key>": an object's row by its primary integer.
std::string KeyCondition(std::string_view aKeyField, std::int64_t aKey);
// " WHERE " and the same.
std::string WhereKey(std::string_view aKeyField, std::int64_t aKey);
// " WHERE <field> = '<guid text>'": an object's row by its record GUID, the
// text quoted as an SQL literal.
std::string WhereGuid(std::string_view aGuidField, std::string_view aGuidText);
// " WHERE <field> = :<field>": the same with the GUID bound as the parameter
// of the field's name.
std::string WhereGuidParameter(std::string_view aGuidField);

// ":<field>", the parameter that carries a column's value. A name of
// anything but letters, digits and underscores (ASCII or not) cannot name a
// parameter: raises "Unable to write the column "<field>": a parameter name
// takes only letters, digits and underscores".
std::string Parameter(std::string_view aField);

// A column of an ORDER BY; date-times sort newest first.
struct TOrderColumn {
  std::string_view Field;
  bool Descending;
};

// " ORDER BY A, B desc , C": each column " <field>," or " <field> desc ,",
// the last character removed. Empty for no columns.
std::string OrderBy(std::span<const TOrderColumn> aColumns);
// " LIMIT <n>"; any number, 0 and negatives too. SQLite reads a negative
// limit as none; PostgreSQL refuses it, so there it is " LIMIT ALL".
std::string Limit(int aLimit, TDBDialect aDialect = TDBDialect::SQLite);
// " LIMIT <n> OFFSET <m>": a page of the rows; a negative aLimit takes all
// the rows after the first aOffset.
std::string LimitOffset(int aLimit, std::int64_t aOffset, TDBDialect aDialect = TDBDialect::SQLite);

// A column an insert or update writes: as the parameter of its name, or as
// the keyword NULL.
struct TWrittenColumn {
  std::string_view Field;
  bool Null;
};

// "INSERT INTO T ([A], [B]) VALUES (:A, NULL)"; a column that SqlName quotes
// is written so ("ORDER"), the others in brackets. PostgreSQL knows no
// brackets: there every column is written by SqlName. Raises as Parameter does.
std::string Insert(std::string_view aTable, std::span<const TWrittenColumn> aColumns,
                   TDBDialect aDialect = TDBDialect::SQLite);
// "LOCK TABLE <table> IN SHARE ROW EXCLUSIVE MODE" (PostgreSQL): inside a
// transaction, no other one writes the table until it ends, so a count read
// then stays true up to the commit.
std::string LockTableExclusively(std::string_view aTable);
// "UPDATE T SET A=:A, B=NULL WHERE <key field> = <key>". Raises as Parameter does.
std::string Update(std::string_view aTable, std::span<const TWrittenColumn> aColumns,
                   std::string_view aKeyField, std::int64_t aKey);
// "DELETE FROM T WHERE <key field> = <key>".
std::string Delete(std::string_view aTable, std::string_view aKeyField, std::int64_t aKey);

// The first statement the engine runs: the database's version, for the log.
inline constexpr const char* kSQLiteVersion = "select sqlite_version();";
inline constexpr const char* kPostgreSQLVersion = "show server_version";

// "VACUUM into '<path>'": a copy of the database into a new file; the path is
// an SQL string literal, quotes doubled.
std::string VacuumInto(std::string_view aPath);

}  // namespace zorb::EngineSql
