/*
 * Builds SQL text by string concatenation, with no state kept between calls. Table names, defining
 * queries and expressions are copied in as given, while column names pass through quoting helpers
 * that follow the dialect. Written columns become placeholders rather than values, so the caller
 * has to bind a parameter under each such column's own name before it runs the text. The WHERE,
 * ORDER BY and LIMIT clauses begin with a blank, which lets a caller append them directly to a
 * select.
 */
#include "Server/zorbdb/EngineSql.h"

#include <charconv>

#include "Platform/Exceptions.h"
#include "Platform/SqlIdentifier.h"
#include "Shared/core/omCore.h"

namespace zorb::EngineSql {

namespace {

// The longest 64-bit value, -9223372036854775808, takes 20 characters, so the buffer of 24 always
// suffices and error needs no check. to_chars writes no terminator, hence the string is made from
// the range up to end.
std::string Decimal(std::int64_t aValue) {
  char text[24];
  const auto [end, error] = std::to_chars(text, text + sizeof text, aValue);
  return std::string(text, end);
}

// What SQLite reads as part of a parameter's name after ":".
bool IsParameterNameByte(char aChar) {
  // Where char is signed, the bytes of a UTF-8 letter are negative; without the cast the test for
  // 0x80 and above would fail and such letters would be refused.
  const auto byte = static_cast<unsigned char>(aChar);
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '_' || byte >= 0x80;
}

// ":<field>" appended to aSQL; raises for a name no parameter can carry.
void AppendParameter(std::string& aSQL, std::string_view aField) {
  // Starting from false for an empty name makes it raise as well, since a lone ":" names no
  // parameter.
  bool named = !aField.empty();
  for (const char c : aField) {
    named = named && IsParameterNameByte(c);
  }
  if (!named) {
    throw Exception("Unable to write the column \"" + std::string(aField) +
                    "\": a parameter name takes only letters, digits and underscores");
  }
  aSQL += ':';
  aSQL += aField;
}

// The value a written column takes: its parameter, or the keyword NULL.
void AppendValue(std::string& aSQL, const TWrittenColumn& aColumn) {
  if (aColumn.Null) {
    aSQL += "NULL";
  } else {
    AppendParameter(aSQL, aColumn.Field);
  }
}

// An insert's column: in brackets as the engine has always written it, or
// as SqlName writes a name that needs quotes.
void AppendInsertColumn(std::string& aSQL, std::string_view aField, TDBDialect aDialect) {
  if (aDialect == TDBDialect::SQLite && IsBareSqlName(aField)) {
    aSQL += '[';
    aSQL += aField;
    aSQL += ']';
  } else {
    AppendSqlName(aSQL, aField);
  }
}

}  // namespace

std::string SelectRows(const TRowSource& aSource) {
  std::string sql = aSource.IsQuery ? "select * from (" : "select * from ";
  sql += aSource.Text;
  if (aSource.IsQuery)
    sql += ") A";
  return sql;
}

std::string CountRows(const TRowSource& aSource, TDBDialect aDialect) {
  std::string sql = aSource.IsQuery ? "select count(*) from (" : "select count(*) from ";
  sql += aSource.Text;
  if (aSource.IsQuery)
    sql += aDialect == TDBDialect::PostgreSQL ? ") A" : ")";
  return sql;
}

std::string PlaceCondition(std::string aSQL, std::string_view aExpression) {
  std::string condition = " WHERE ";
  condition += aExpression;
  const std::size_t marker = aSQL.find(kWhereMarker);
  if (marker == std::string::npos)
    return aSQL + condition;
  std::string placed;
  std::size_t from = 0;
  for (std::size_t at = marker; at != std::string::npos; at = aSQL.find(kWhereMarker, from)) {
    placed.append(aSQL, from, at - from);
    placed += condition;
    from = at + kWhereMarker.size();
  }
  placed.append(aSQL, from, std::string::npos);
  return placed;
}

std::string KeyCondition(std::string_view aKeyField, std::int64_t aKey) {
  std::string sql;
  AppendSqlName(sql, aKeyField);
  sql += " = ";
  sql += Decimal(aKey);
  return sql;
}

std::string WhereKey(std::string_view aKeyField, std::int64_t aKey) {
  return " WHERE " + KeyCondition(aKeyField, aKey);
}

std::string WhereGuid(std::string_view aGuidField, std::string_view aGuidText) {
  std::string sql = " WHERE ";
  AppendSqlName(sql, aGuidField);
  sql += " = ";
  sql += QuotedSQLText(std::string(aGuidText));
  return sql;
}

// Only the column side is quoted: for ORDER the text is " WHERE "ORDER" = :ORDER", and the value
// is bound under the unquoted name.
std::string WhereGuidParameter(std::string_view aGuidField) {
  std::string sql = " WHERE ";
  AppendSqlName(sql, aGuidField);
  sql += " = ";
  AppendParameter(sql, aGuidField);
  return sql;
}

std::string Parameter(std::string_view aField) {
  std::string parameter;
  AppendParameter(parameter, aField);
  return parameter;
}

std::string OrderBy(std::span<const TOrderColumn> aColumns) {
  if (aColumns.empty())
    return std::string();
  std::string clause = " ORDER BY";
  for (const TOrderColumn& column : aColumns) {
    clause += ' ';
    AppendSqlName(clause, column.Field);
    clause += column.Descending ? " desc ," : ",";
  }
  // Drops the comma after the last column: " ORDER BY A, B desc ," becomes " ORDER BY A, B desc ".
  // The early return for no columns matters here, as otherwise the "Y" of "BY" would be cut off.
  clause.pop_back();
  return clause;
}

std::string Limit(int aLimit, TDBDialect aDialect) {
  if (aLimit < 0 && aDialect == TDBDialect::PostgreSQL)
    return " LIMIT ALL";
  return " LIMIT " + Decimal(aLimit);
}

std::string LimitOffset(int aLimit, std::int64_t aOffset, TDBDialect aDialect) {
  // SQLite accepts OFFSET only after a LIMIT, so the limit is written even when it is negative and
  // means no limit.
  return Limit(aLimit, aDialect) + " OFFSET " + Decimal(aOffset);
}

std::string Insert(std::string_view aTable, std::span<const TWrittenColumn> aColumns,
                   TDBDialect aDialect) {
  // Both lists grow in one loop, which keeps the nth value under the nth column. At least one
  // column is required, since neither dialect accepts empty parentheses here.
  std::string columns = "INSERT INTO ";
  columns += aTable;
  columns += " (";
  std::string values = "VALUES (";
  bool first = true;
  for (const TWrittenColumn& column : aColumns) {
    if (!first) {
      columns += ", ";
      values += ", ";
    }
    first = false;
    AppendInsertColumn(columns, column.Field, aDialect);
    AppendValue(values, column);
  }
  columns += ") ";
  columns += values;
  columns += ')';
  return columns;
}

std::string Update(std::string_view aTable, std::span<const TWrittenColumn> aColumns,
                   std::string_view aKeyField, std::int64_t aKey) {
  std::string sql = "UPDATE ";
  sql += aTable;
  sql += " SET ";
  bool first = true;
  for (const TWrittenColumn& column : aColumns) {
    if (!first)
      sql += ", ";
    first = false;
    AppendSqlName(sql, column.Field);
    sql += '=';
    AppendValue(sql, column);
  }
  sql += WhereKey(aKeyField, aKey);
  return sql;
}

std::string Delete(std::string_view aTable, std::string_view aKeyField, std::int64_t aKey) {
  std::string sql = "DELETE FROM ";
  sql += aTable;
  sql += WhereKey(aKeyField, aKey);
  return sql;
}

// PostgreSQL accepts LOCK TABLE only inside a transaction block. The mode conflicts with itself,
// so a second program asking for it waits, while plain selects go on.
std::string LockTableExclusively(std::string_view aTable) {
  std::string sql = "LOCK TABLE ";
  sql += aTable;
  sql += " IN SHARE ROW EXCLUSIVE MODE";
  return sql;
}

// SQLite refuses this statement inside an open transaction, and also when the target file exists
// and is not empty.
std::string VacuumInto(std::string_view aPath) {
  return "VACUUM into " + QuotedSQLText(std::string(aPath));
}

}  // namespace zorb::EngineSql
