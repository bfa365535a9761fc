#include "Server/zorbdb/ContactFieldSql.h"

#include <cstdint>

#include "Platform/AsciiText.h"
#include "Platform/SqlIdentifier.h"
#include "Server/zorbdb/PragmaParameters.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "Shared/core/omCore.h"

namespace zorb {

namespace {

constexpr int kDefaultTextSize = 50;
constexpr std::size_t kMaxFieldNameLength = 40;

struct TFieldTypeWord {
  const char* Word;
  const char* Declaration;  // TEXT appends the size and ")"
};

const TFieldTypeWord kFieldTypes[] = {
    {"TEXT", " VARCHAR("}, {"DATE", " DATETIME"},   {"NUMBER", " INTEGER"},
    {"DECIMAL", " FLOAT"}, {"BOOLEAN", " BOOLEAN"}, {"MEMO", " TEXT"},
};

// A non-empty Refusal is the only sign of failure, so aReason must not be empty.
TFieldChange Refuse(const std::string& aReason) {
  TFieldChange change;
  change.Refusal = aReason;
  return change;
}

// Gives aChange the declaration " VARCHAR(<size>)", the size being piece 4
// when it is a decimal integer and 50 otherwise, or refuses a size that the
// description could not hold.
void ReadTextSize(const char* aCmd, const std::vector<std::string>& aPieces,
                  TFieldChange& aChange) {
  // "contacts.Note.TEXT" has three pieces and keeps 50; a fourth piece "120" gives "
  // VARCHAR(120)", and a fourth piece "abc" falls back to 50.
  std::int64_t size = kDefaultTextSize;
  if (aPieces.size() >= 4) {
    const std::string& piece = aPieces[3];
    if (IsTextSizeTooLarge(piece)) {
      // Replaces the whole change, so the table and field read before are gone along with the
      // declaration.
      aChange =
          Refuse(std::string(aCmd) + ": the size " + piece +
                 " is too large; the largest allowed is " + std::to_string(kMaxTextFieldSize));
      return;
    }
    std::int64_t value = 0;
    if (TryDecimalToInt64(piece, value)) {
      size = value;
    }
  }
  aChange.Declaration = " VARCHAR(" + std::to_string(size) + ")";
}

// Piece 1 and the field name, common to the three commands; a refusal otherwise.
TFieldChange ReadTableAndField(const char* aCmd, const std::vector<std::string>& aPieces) {
  // Reads two pieces without checking, so callers must have counted them first.
  if (!SameTextAscii(aPieces[0], "contacts")) {
    return Refuse(std::string(aCmd) + ": only the contacts table takes custom fields");
  }
  if (aPieces[1].size() > kMaxFieldNameLength) {
    // A longer column could not be read: property field names are cut there.
    return Refuse(std::string(aCmd) + ": the field name must be at most 40 characters");
  }
  // Keywords are taken: every statement writes the name through SqlName.
  if (!IsSqlIdentifier(aPieces[1])) {
    return Refuse(std::string(aCmd) +
                  ": the field name must be letters, digits and underscores, not beginning "
                  "with a digit, not \"" +
                  aPieces[1] + "\"");
  }
  TFieldChange change;
  // Keeps the caller's letter case, which the statements then write.
  change.Table = aPieces[0];
  change.Field = aPieces[1];
  return change;
}

// ---- Reading a CREATE TABLE text ----

bool IsBlank(char aChar) {
  return aChar == ' ' || aChar == '\t' || aChar == '\n' || aChar == '\r' || aChar == '\f' ||
         aChar == '\v';
}

// The position just after the quoted name, string or comment that begins at
// aAt, or aAt itself when none begins there.
std::size_t SkipQuotedOrComment(std::string_view aSQL, std::size_t aAt) {
  // aAt must lie inside the text. Something left unclosed reaches to the end of the text, so
  // scanning loops still finish.
  const char c = aSQL[aAt];
  if (c == '-' && aAt + 1 < aSQL.size() && aSQL[aAt + 1] == '-') {
    const std::size_t end = aSQL.find('\n', aAt);
    return end == std::string_view::npos ? aSQL.size() : end + 1;
  }
  if (c == '/' && aAt + 1 < aSQL.size() && aSQL[aAt + 1] == '*') {
    const std::size_t end = aSQL.find("*/", aAt + 2);
    return end == std::string_view::npos ? aSQL.size() : end + 2;
  }
  // For 'it''s' begun at 0, the quotes at 3 and 4 are a pair and are stepped over, the one at 6
  // closes, and the result is 7.
  const char close = c == '[' ? ']' : c;
  if (c != '\'' && c != '"' && c != '`' && c != '[') {
    return aAt;
  }
  for (std::size_t at = aAt + 1; at < aSQL.size(); ++at) {
    if (aSQL[at] != close) {
      continue;
    }
    // A doubled quote stands for itself (not in brackets).
    if (close != ']' && at + 1 < aSQL.size() && aSQL[at + 1] == close) {
      ++at;
      continue;
    }
    return at + 1;
  }
  return aSQL.size();
}

// Blanks and comments from aAt on.
std::size_t SkipSpace(std::string_view aSQL, std::size_t aAt) {
  while (aAt < aSQL.size()) {
    if (IsBlank(aSQL[aAt])) {
      ++aAt;
      continue;
    }
    const std::size_t next = SkipQuotedOrComment(aSQL, aAt);
    // Only comments count as space. A quoted name also moves next, but it is what the caller is
    // looking for, so the first character decides.
    if (next == aAt || (aSQL[aAt] != '-' && aSQL[aAt] != '/')) {
      break;
    }
    aAt = next;
  }
  return aAt;
}

// The name that begins at aAt, unquoted; aEnd receives the position after it.
std::string NameAt(std::string_view aSQL, std::size_t aAt, std::size_t& aEnd) {
  const char c = aSQL[aAt];
  if (c == '"' || c == '\'' || c == '`' || c == '[') {
    // The skip gives the end, and the loop then copies the inside, turning each doubled quote into
    // one: "a""b" in double quotes becomes a"b.
    aEnd = SkipQuotedOrComment(aSQL, aAt);
    const char close = c == '[' ? ']' : c;
    std::string name;
    for (std::size_t at = aAt + 1; at < aEnd; ++at) {
      if (aSQL[at] == close) {
        if (close != ']' && at + 1 < aEnd && aSQL[at + 1] == close) {
          name += close;
          ++at;
          continue;
        }
        break;
      }
      name += aSQL[at];
    }
    return name;
  }
  std::size_t at = aAt;
  while (at < aSQL.size() && !IsBlank(aSQL[at]) && aSQL[at] != '(' && aSQL[at] != ')' &&
         aSQL[at] != ',' && aSQL.substr(at, 2) != "--" && aSQL.substr(at, 2) != "/*") {
    ++at;
  }
  aEnd = at;
  return std::string(aSQL.substr(aAt, at - aAt));
}

// The field's descriptions, matched as the contact class finds its fields:
// SQLite's LIKE and NOCASE fold ASCII letters only, as upper() does under the
// C collation.
std::string DescriptionsCondition(const TFieldChange& aChange, TDBDialect aDialect) {
  // Each dialect has its own text for the same match: tab, line feed, carriage return and blank
  // are trimmed. COLLATE "C" keeps upper() from following the database's locale.
  if (aDialect == TDBDialect::PostgreSQL) {
    return "upper(TABLE_NAME COLLATE \"C\") = 'CONTACTS' AND upper(btrim(FIELD_NAME, chr(9) || "
           "chr(10) || chr(13) || chr(32)) COLLATE \"C\") = upper(" +
           QuotedSQLText(aChange.Field) + " COLLATE \"C\")";
  }
  return "TABLE_NAME LIKE 'CONTACTS' AND TRIM(FIELD_NAME, char(9, 10, 13, 32)) = " +
         QuotedSQLText(aChange.Field) + " COLLATE NOCASE";
}

// Every helpdesk view: PostgreSQL's views must go before CONTACTS changes.
std::string DropViewsStatement() {
  std::string sql = "DROP VIEW IF EXISTS ";
  for (std::size_t i = 0; i < kHelpdeskViewNames.size(); ++i) {
    sql += (i > 0 ? ", " : "") + std::string(kHelpdeskViewNames[i]);
  }
  return sql;
}

// These words open a table constraint in the column list when unquoted; FindColumnDefinition must
// not take them for columns.
bool StartsTableConstraint(std::string_view aWord) {
  for (const char* keyword : {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"}) {
    if (SameTextAscii(aWord, keyword)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsTextSizeTooLarge(std::string_view aText) {
  std::string_view digits = aText;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    // False also covers text that is no number, such as "abc" or "-5"; only digits with an
    // optional plus sign can be too large.
    return false;
  }
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  // Digits that do not fit 64 bits are a size too, and far too large.
  std::int64_t value = 0;
  // Twenty nines do not fit 64 bits, so the conversion fails and the answer is true.
  return !TryDecimalToInt64(digits, value) || value > kMaxTextFieldSize;
}

TFieldChange ReadAddField(const std::string& aParam) {
  const std::vector<std::string> pieces = SplitPieces(aParam, '.');
  if (pieces.size() < 3) {
    return Refuse("add_field: expected contacts.<field name>.<type>[.<size>]");
  }
  TFieldChange change = ReadTableAndField("add_field", pieces);
  // The name is judged before the type, so a request wrong in both is refused for its name.
  if (!change.Refusal.empty()) {
    return change;
  }
  for (const TFieldTypeWord& type : kFieldTypes) {
    if (SameTextAscii(pieces[2], type.Word)) {
      if (SameTextAscii(type.Word, "TEXT")) {
        ReadTextSize("add_field", pieces, change);
      } else {
        change.Declaration = type.Declaration;
      }
      return change;
    }
  }
  return Refuse(
      "add_field: unknown field type; expected TEXT, DATE, NUMBER, DECIMAL, BOOLEAN or "
      "MEMO");
}

TFieldChange ReadAlterField(const std::string& aParam) {
  const std::vector<std::string> pieces = SplitPieces(aParam, '.');
  if (pieces.size() < 3) {
    return Refuse("alter_field: expected contacts.<field name>.TEXT[.<size>]");
  }
  if (!SameTextAscii(pieces[2], "TEXT")) {
    return Refuse("alter_field: only TEXT fields can be altered");
  }
  TFieldChange change = ReadTableAndField("alter_field", pieces);
  if (change.Refusal.empty()) {
    // A missing size means 50 here too, not the size the column has now.
    ReadTextSize("alter_field", pieces, change);
  }
  return change;
}

TFieldChange ReadRemoveField(const std::string& aParam) {
  const std::vector<std::string> pieces = SplitPieces(aParam, '.');
  // An exact count, unlike the other two commands: a type after the name is refused.
  if (pieces.size() != 2) {
    return Refuse("remove_field: expected contacts.<field name>");
  }
  return ReadTableAndField("remove_field", pieces);
}

std::string AddFieldStatement(const TFieldChange& aChange) {
  // No blank is added before the declaration, as each one begins with its own.
  return "ALTER TABLE " + aChange.Table + " ADD " + SqlName(aChange.Field) + aChange.Declaration;
}

// Gives the span from the column's name to the last non-blank of its definition, or nothing when
// the column is not listed. In "(ID INTEGER, Note VARCHAR(50) )" the column note, matched in any
// letter case, yields "Note VARCHAR(50)"; the blank before the closing parenthesis stays outside.
std::optional<TColumnSpan> FindColumnDefinition(std::string_view aCreateTable,
                                                std::string_view aColumn) {
  // The column list begins at the first parenthesis outside names and comments.
  std::size_t at = 0;
  while (at < aCreateTable.size() && aCreateTable[at] != '(') {
    const std::size_t next = SkipQuotedOrComment(aCreateTable, at);
    // A quoted table name or a comment is passed over as a whole, so a parenthesis inside it does
    // not start the list.
    at = next == at ? at + 1 : next;
  }
  while (at < aCreateTable.size() && aCreateTable[at] != ')') {
    // aCreateTable[at] is the "(" or "," before a definition.
    const std::size_t nameBegin = SkipSpace(aCreateTable, at + 1);
    if (nameBegin >= aCreateTable.size()) {
      break;
    }
    std::size_t nameEnd = nameBegin;
    const std::string name = NameAt(aCreateTable, nameBegin, nameEnd);
    // A quoted "check" is a column, while a bare CHECK begins a constraint.
    const bool quoted =
        std::string_view("\"'`[").find(aCreateTable[nameBegin]) != std::string_view::npos;
    // The definition ends at the next "," or ")" outside parentheses.
    int depth = 0;
    // Begins after the name, so a comma inside a quoted name cannot end the definition. In
    // DECIMAL(10,2) the comma stands at depth 1 and is passed.
    std::size_t end = nameEnd;
    while (end < aCreateTable.size()) {
      const char c = aCreateTable[end];
      if (depth == 0 && (c == ',' || c == ')')) {
        break;
      }
      const std::size_t next = SkipQuotedOrComment(aCreateTable, end);
      if (next != end) {
        end = next;
        continue;
      }
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      ++end;
    }
    if (!name.empty() && SameTextAscii(name, aColumn) && (quoted || !StartsTableConstraint(name))) {
      std::size_t last = end;  // the blanks before the "," or ")" stay
      while (last > nameEnd && IsBlank(aCreateTable[last - 1])) {
        --last;
      }
      return TColumnSpan{nameBegin, last};
    }
    // end is at least at + 1, so each round moves on; it stops at a comma, at the list's closing
    // parenthesis or at the end of the text.
    at = end;
  }
  return std::nullopt;
}

std::optional<std::string> AlteredTableDefinition(std::string_view aCreateTable,
                                                  const TFieldChange& aChange) {
  const std::optional<TColumnSpan> span = FindColumnDefinition(aCreateTable, aChange.Field);
  if (!span) {
    return std::nullopt;
  }
  // The old definition goes as a whole, with any default or constraint written in it; the text
  // before and after is kept, so the column stays in its place.
  return std::string(aCreateTable.substr(0, span->Begin)) + SqlName(aChange.Field) +
         aChange.Declaration + std::string(aCreateTable.substr(span->End));
}

std::vector<std::string> RebuildContactsStatements(const std::string& aNewDefinition,
                                                   const std::vector<std::string>& aSchemaSQL,
                                                   bool aHasSequence,
                                                   const std::string& aViewScript) {
  // The copy goes by position, so aNewDefinition must list the same columns in the same order as
  // the old table. AlteredTableDefinition keeps to this by replacing one definition in place.
  std::vector<std::string> statements = {"ALTER TABLE CONTACTS RENAME TO CONTACTS_TEMP",
                                         aNewDefinition,
                                         "INSERT INTO CONTACTS SELECT * FROM CONTACTS_TEMP"};
  if (aHasSequence) {
    // Keys of deleted contacts are never handed out again.
    statements.push_back("DELETE FROM sqlite_sequence WHERE name = 'CONTACTS'");
    // The copy gave the new table a counter of its own, from the keys still present, and the old
    // table's counter replaces it. With keys up to 90 handed out and 80 the highest left, the next
    // is 91, not 81. This must come before the drop, which removes the old counter.
    statements.push_back(
        "UPDATE sqlite_sequence SET name = 'CONTACTS' WHERE name = 'CONTACTS_TEMP'");
  }
  statements.push_back("DROP TABLE CONTACTS_TEMP");
  // Indexes and triggers follow the drop because the renamed table kept its own, and their names
  // are taken until it is gone.
  statements.insert(statements.end(), aSchemaSQL.begin(), aSchemaSQL.end());
  statements.push_back(aViewScript);
  return statements;
}

std::string FieldTypesStatement(const TFieldChange& aChange, TDBDialect aDialect) {
  return "SELECT FIELD_TYPE FROM CONTACTFIELDS WHERE " + DescriptionsCondition(aChange, aDialect);
}

std::vector<std::string> RemoveFieldStatements(const TFieldChange& aChange, TDBDialect aDialect) {
  const std::string descriptions = DescriptionsCondition(aChange, aDialect);
  // The items go before their lists: the subselect finds them through LISTS, which would no longer
  // hold the rows.
  return {"ALTER TABLE CONTACTS DROP COLUMN " + SqlName(aChange.Field),
          "DELETE FROM CONTACTFIELDS WHERE " + descriptions,
          "DELETE FROM LISTITEMS WHERE LIST_INT IN (SELECT LIST_INT FROM LISTS WHERE " +
              descriptions + ")",
          "DELETE FROM LISTS WHERE " + descriptions};
}

std::string ContactsTableStatement() {
  return "select * from sqlite_master where tbl_name = 'CONTACTS' and type = 'table'";
}

std::string ContactsSchemaStatement() {
  // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have no sql; the new CREATE TABLE
  // brings them back.
  return "select * from sqlite_master where tbl_name = 'CONTACTS' and type in ('index', "
         "'trigger') and sql is not null";
}

std::string SequenceTableStatement() {
  // SQLite makes this table only once some table uses AUTOINCREMENT, and statements naming it fail
  // before that.
  return "select name from sqlite_master where type = 'table' and name = 'sqlite_sequence'";
}

std::string PostgreSQLColumnType(const TFieldChange& aChange) {
  // The declarations ReadAddField and ReadAlterField give.
  const std::string_view declaration = aChange.Declaration;
  // Compared with the leading blank that the declarations carry; without it each type would fall
  // through to TEXT.
  if (declaration == " INTEGER" || declaration == " BOOLEAN") {
    return "BIGINT";
  }
  if (declaration == " FLOAT") {
    return "DOUBLE PRECISION";
  }
  return "TEXT";  // VARCHAR(n), DATETIME (stored as text) and TEXT
}

std::string ColumnCommentStatement(const TFieldChange& aChange) {
  // The PostgreSQL type drops the declared size and kind, so the comment keeps them: for Note it
  // holds 'Note VARCHAR(50)'.
  return "COMMENT ON COLUMN CONTACTS." + SqlName(aChange.Field) + " IS " +
         QuotedSQLText(aChange.Field + aChange.Declaration);
}

std::vector<std::string> PostgreSQLAddFieldStatements(const TFieldChange& aChange,
                                                      const std::string& aViewScript) {
  return {DropViewsStatement(),
          "ALTER TABLE " + aChange.Table + " ADD " + SqlName(aChange.Field) + " " +
              PostgreSQLColumnType(aChange),
          ColumnCommentStatement(aChange), aViewScript};
}

std::vector<std::string> PostgreSQLAlterFieldStatements(const TFieldChange& aChange,
                                                        const std::string& aColumn,
                                                        const std::string& aViewScript) {
  std::vector<std::string> statements = {DropViewsStatement()};
  // The name as the catalog holds it, in double quotes, names it exactly.
  std::string column = "\"";
  for (const char c : aColumn) {
    // A double quote inside the name is doubled, or it would end the quoted name early.
    column += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  column += '"';
  // SQLite's rebuild writes the name as the caller did; an unquoted name
  // is folded to lower case by PostgreSQL, a keyword keeps its letters.
  std::string written = aChange.Field;
  if (IsBareSqlName(written)) {
    for (char& c : written) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  // For a caller's Note, written is note. A catalog name note needs no rename, which PostgreSQL
  // would refuse as the name exists already; a catalog name "Note" is renamed. From here on the
  // statements use the caller's name.
  if (written != aColumn) {
    statements.push_back("ALTER TABLE CONTACTS RENAME COLUMN " + column + " TO " +
                         SqlName(aChange.Field));
  }
  // The type is TEXT for any size, so a new size shows only in the column comment that follows.
  statements.push_back("ALTER TABLE CONTACTS ALTER COLUMN " + SqlName(aChange.Field) + " TYPE " +
                       PostgreSQLColumnType(aChange));
  statements.push_back(ColumnCommentStatement(aChange));
  statements.push_back(aViewScript);
  return statements;
}

std::vector<std::string> PostgreSQLRemoveFieldStatements(const TFieldChange& aChange,
                                                         const std::string& aViewScript) {
  std::vector<std::string> statements = {DropViewsStatement()};
  // The same deletions as on SQLite, set between dropping the views and running the view script.
  for (std::string& statement : RemoveFieldStatements(aChange, TDBDialect::PostgreSQL)) {
    statements.push_back(std::move(statement));
  }
  statements.push_back(aViewScript);
  return statements;
}

std::string PostgreSQLContactsColumnsStatement() {
  // to_regclass gives null for a missing table, so the answer is then no rows instead of an error.
  // System columns have numbers below 1, and dropped columns stay in the catalog, so both are
  // filtered out.
  return "select a.attname from pg_class c left join pg_attribute a on a.attrelid = c.oid and "
         "a.attnum > 0 and not a.attisdropped where c.oid = to_regclass('contacts') order by "
         "a.attnum";
}

}  // namespace zorb
