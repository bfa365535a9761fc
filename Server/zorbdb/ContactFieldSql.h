// The texts of the contact-field schema commands "add_field", "alter_field"
// and "remove_field": reading their parameter and building their statements.
// Nothing here touches a database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/DataAccess.h"

namespace zorb {

// A schema command's parameter as read: the pieces it names, or why it is
// refused (then nothing may run).
struct TFieldChange {
  std::string Table;        // piece 1 as written: "contacts" in any letter case
  std::string Field;        // piece 2: an identifier (IsSqlIdentifier, keywords too) of at
                            // most 40 characters, as written
  std::string Declaration;  // " VARCHAR(50)", " DATETIME", ... (add and alter only)
  std::string Refusal;      // empty when the parameter is accepted
};

// The largest size of a TEXT field: its description keeps the size in
// FIELD_SIZE, a 32-bit integer.
constexpr std::int64_t kMaxTextFieldSize = std::numeric_limits<std::int32_t>::max();

// True when aText is a decimal size (digits, perhaps after a "+") above
// kMaxTextFieldSize, digits too many for 64 bits included.
bool IsTextSizeTooLarge(std::string_view aText);

// "contacts.<field>.<type>[.<size>]"; the type word is one of TEXT (VARCHAR of
// the size, 50 unless piece 4 is a decimal integer), DATE, NUMBER, DECIMAL,
// BOOLEAN, MEMO in any letter case. Pieces after the fourth are not read. A
// size above 2147483647 (what the description's FIELD_SIZE holds; digits
// beyond 64 bits included) is refused, the refusal naming that largest size.
TFieldChange ReadAddField(const std::string& aParam);
// "contacts.<field>.TEXT[.<size>]", the size read as for add_field.
TFieldChange ReadAlterField(const std::string& aParam);
// Exactly "contacts.<field>".
TFieldChange ReadRemoveField(const std::string& aParam);

// The statements below write the field name through SqlName: as it is, or in
// double quotes when it is a keyword ("ORDER").

// "ALTER TABLE <table> ADD <field><declaration>".
std::string AddFieldStatement(const TFieldChange& aChange);

// Where the definition of column aColumn lies in a CREATE TABLE text: from the
// first character of its name to the "," or ")" that ends it, without the
// blanks before that. The column is
// found as a whole name (any letter case, quoted or not) at the start of a
// definition of the column list, never inside a type, a default, a comment or
// another name. Nothing when the table has no such column.
struct TColumnSpan {
  std::size_t Begin;
  std::size_t End;
};
std::optional<TColumnSpan> FindColumnDefinition(std::string_view aCreateTable,
                                                std::string_view aColumn);

// The CREATE TABLE text with aChange's column defined as its field name and
// declaration and everything else as it was; nothing when the column is missing.
std::optional<std::string> AlteredTableDefinition(std::string_view aCreateTable,
                                                  const TFieldChange& aChange);

// The statements that rebuild CONTACTS with aNewDefinition inside one
// transaction, in order: rename the table away, create it anew, copy the rows,
// carry its AUTOINCREMENT counter over (when the database has a
// sqlite_sequence table), drop the old table, create its indexes and triggers
// again (aSchemaSQL, in the order given) and run aViewScript, which replaces
// every view. References from other tables are kept only when the rename runs
// with legacy_alter_table on and foreign_keys off; the caller sets both.
std::vector<std::string> RebuildContactsStatements(const std::string& aNewDefinition,
                                                   const std::vector<std::string>& aSchemaSQL,
                                                   bool aHasSequence,
                                                   const std::string& aViewScript);

// The statement that reads FIELD_TYPE of each description of aChange's field
// in CONTACTFIELDS, matched as RemoveFieldStatements matches them.
std::string FieldTypesStatement(const TFieldChange& aChange,
                                TDBDialect aDialect = TDBDialect::SQLite);

// The statements of "remove_field", in order: drop the column, then its
// descriptions in CONTACTFIELDS, the items of its pick lists and the lists.
// The descriptions and lists are matched as the contact class finds its
// fields: TABLE_NAME like 'CONTACTS', FIELD_NAME without regard to ASCII case
// or the blanks, tabs and line breaks around it.
std::vector<std::string> RemoveFieldStatements(const TFieldChange& aChange,
                                               TDBDialect aDialect = TDBDialect::SQLite);

// The statement that reads CONTACTS' CREATE TABLE text, and the one that reads
// the text of its explicitly created indexes and its triggers.
std::string ContactsTableStatement();
std::string ContactsSchemaStatement();
// A row when the database has the table of AUTOINCREMENT counters.
std::string SequenceTableStatement();

// ---- PostgreSQL ----
//
// PostgreSQL changes a column in place (ALTER TABLE ... ADD, ALTER COLUMN,
// DROP COLUMN), so CONTACTS is never rebuilt and its key counter never
// touched. Its views hold the columns they were made with (CONTACTS_GRID's
// CONTACTS.* is expanded when it is created) and forbid changing a column
// they use, so every change drops the views first and creates them again,
// in the same transaction. A custom column holds what SQLite's would: VARCHAR
// and MEMO fields TEXT (SQLite enforces no length, so neither does this),
// DATE text, NUMBER and BOOLEAN BIGINT, DECIMAL DOUBLE PRECISION; the SQLite
// definition ("<field> VARCHAR(50)") is kept as the column's comment, from
// which table_info shows the name and type SQLite would show.

// The PostgreSQL type holding a column of aChange's SQLite declaration.
std::string PostgreSQLColumnType(const TFieldChange& aChange);

// "COMMENT ON COLUMN CONTACTS.<field> IS '<field><declaration>'".
std::string ColumnCommentStatement(const TFieldChange& aChange);

// The statements of "add_field", in order: drop the views, add the column,
// give it its comment, run aViewScript (PostgreSQL's view script).
std::vector<std::string> PostgreSQLAddFieldStatements(const TFieldChange& aChange,
                                                      const std::string& aViewScript);

// The statements of "alter_field" for the column aColumn (its name as the
// catalog holds it): drop the views, name the column as aChange writes it
// when that is another name, declare it TEXT, give it its comment, run
// aViewScript.
std::vector<std::string> PostgreSQLAlterFieldStatements(const TFieldChange& aChange,
                                                        const std::string& aColumn,
                                                        const std::string& aViewScript);

// The statements of "remove_field": drop the views, then
// RemoveFieldStatements(aChange, PostgreSQL), then aViewScript.
std::vector<std::string> PostgreSQLRemoveFieldStatements(const TFieldChange& aChange,
                                                         const std::string& aViewScript);

// The names of CONTACTS' columns in the current schema, one row each in
// column order; a single row with a null name when CONTACTS has no column,
// no row when there is no CONTACTS table.
std::string PostgreSQLContactsColumnsStatement();

}  // namespace zorb
