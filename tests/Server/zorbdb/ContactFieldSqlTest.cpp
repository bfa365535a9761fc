// The texts of the contact-field schema commands, without a database.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Server/zorbdb/ContactFieldSql.h"

namespace zorb {
namespace {

// A parameter of a field command and how it must be read. The add, alter and remove tests share
// it.
struct ParamCase {
  const char* Name;
  std::string Param;
  std::string Field;        // expected when accepted
  std::string Declaration;  // expected when accepted; "!" when refused
  // googletest calls this when it prints a case. Without it, the struct would be shown as raw
  // bytes.
  friend void PrintTo(const ParamCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

// Compares what a command read with the case. Refusal decides: it is empty for an accepted
// parameter, and a refused one must leave Field empty too.
void ExpectRead(const TFieldChange& aChange, const ParamCase& aCase) {
  // The mark is "!" and not an empty text because remove_field accepts a parameter with an empty
  // declaration.
  if (aCase.Declaration == "!") {
    // Any message will do here; the exact words are checked in the tests for refusals below.
    EXPECT_NE(aChange.Refusal, "");
    EXPECT_EQ(aChange.Field, "");
    return;
  }
  EXPECT_EQ(aChange.Refusal, "");
  EXPECT_EQ(aChange.Field, aCase.Field);
  EXPECT_EQ(aChange.Declaration, aCase.Declaration);
}

class AddFieldParamTest : public testing::TestWithParam<ParamCase> {};

TEST_P(AddFieldParamTest, ReadsTheParameter) {
  ExpectRead(ReadAddField(GetParam().Param), GetParam());
}

// One character more than the longest accepted name, which the case forty_characters tests.
const std::string kLongName(41, 'A');

// A parameter is table.field.type, with an optional size that only TEXT uses. A size that is not a
// plain number, such as "abc", "0x10" or one followed by SQL, is dropped for the default of 50, so
// its text never reaches the declaration. A number above 2147483647 is refused instead. Pieces
// after the size are ignored: "TEXT.20.30" gives VARCHAR(20). Table and type match in any case,
// while the field keeps its spelling. SQL keywords are accepted as names; blanks, quotes, other
// punctuation, non-ASCII letters and a leading digit are refused.
INSTANTIATE_TEST_SUITE_P(
    Params, AddFieldParamTest,
    testing::Values(
        ParamCase{"text", "contacts.MYFIELD.TEXT", "MYFIELD", " VARCHAR(50)"},
        ParamCase{"date_lower_type", "CONTACTS.MYDATE.date", "MYDATE", " DATETIME"},
        ParamCase{"number", "contacts.N.Number", "N", " INTEGER"},
        ParamCase{"decimal", "contacts.D.DECIMAL", "D", " FLOAT"},
        ParamCase{"boolean", "contacts.B.boolean", "B", " BOOLEAN"},
        ParamCase{"memo", "contacts.M.MEMO", "M", " TEXT"},
        ParamCase{"sized", "contacts.X.TEXT.200", "X", " VARCHAR(200)"},
        ParamCase{"size_not_a_number", "contacts.X.TEXT.abc", "X", " VARCHAR(50)"},
        ParamCase{"size_hexadecimal", "contacts.X.TEXT.0x10", "X", " VARCHAR(50)"},
        ParamCase{"size_statement", "contacts.X.TEXT.20); DROP TABLE USERS; --", "X",
                  " VARCHAR(50)"},
        ParamCase{"size_empty", "contacts.X.TEXT.", "X", " VARCHAR(50)"},
        ParamCase{"extra_pieces", "contacts.X.TEXT.20.30", "X", " VARCHAR(20)"},
        ParamCase{"size_largest", "contacts.X.TEXT.2147483647", "X", " VARCHAR(2147483647)"},
        ParamCase{"size_too_large", "contacts.X.TEXT.2147483648", "", "!"},
        ParamCase{"size_ignored_by_date", "contacts.X.DATE.20", "X", " DATETIME"},
        ParamCase{"forty_characters", "contacts." + std::string(40, 'A') + ".TEXT",
                  std::string(40, 'A'), " VARCHAR(50)"},
        ParamCase{"two_pieces", "contacts.X", "", "!"}, ParamCase{"empty", "", "", "!"},
        ParamCase{"other_table", "users.X.TEXT", "", "!"},
        ParamCase{"unknown_type", "contacts.X.BLOB", "", "!"},
        ParamCase{"type_with_statement", "contacts.X.TEXT; DROP TABLE USERS", "", "!"},
        ParamCase{"empty_field", "contacts..TEXT", "", "!"},
        ParamCase{"leading_digit", "contacts.1X.TEXT", "", "!"},
        ParamCase{"keyword", "contacts.SELECT.TEXT", "SELECT", " VARCHAR(50)"},
        ParamCase{"keyword_lower", "contacts.plan.DATE", "plan", " DATETIME"},
        ParamCase{"quote", "contacts.X'.TEXT", "", "!"},
        ParamCase{"semicolon", "contacts.X;DROP TABLE USERS.TEXT", "", "!"},
        ParamCase{"comment", "contacts.X--.TEXT", "", "!"},
        ParamCase{"dollar", "contacts.$1.TEXT", "", "!"},
        ParamCase{"non_ascii", "contacts.\xC3\x84RGER.TEXT", "", "!"},
        ParamCase{"blank", "contacts.MY FIELD.TEXT", "", "!"},
        ParamCase{"too_long", "contacts." + kLongName + ".TEXT", "", "!"},
        ParamCase{"very_long", "contacts." + std::string(100000, 'A') + ".TEXT", "", "!"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

class AlterFieldParamTest : public testing::TestWithParam<ParamCase> {};

// Runs the same comparison on ReadAlterField, which shares the rules for names and sizes but
// accepts fewer types.
TEST_P(AlterFieldParamTest, ReadsTheParameter) {
  ExpectRead(ReadAlterField(GetParam().Param), GetParam());
}

// TEXT is the only type accepted in these cases: DATE, which add_field takes, is refused. Leaving
// out the size gives 50 here as well, so "Contacts.MYFIELD.text" means VARCHAR(50) whatever the
// column had before.
INSTANTIATE_TEST_SUITE_P(
    Params, AlterFieldParamTest,
    testing::Values(ParamCase{"sized", "contacts.MYFIELD.TEXT.200", "MYFIELD", " VARCHAR(200)"},
                    ParamCase{"lower_type", "Contacts.MYFIELD.text", "MYFIELD", " VARCHAR(50)"},
                    ParamCase{"size_largest", "contacts.MYFIELD.TEXT.2147483647", "MYFIELD",
                              " VARCHAR(2147483647)"},
                    ParamCase{"size_too_large", "contacts.MYFIELD.TEXT.3000000000", "", "!"},
                    ParamCase{"other_type", "contacts.MYFIELD.DATE", "", "!"},
                    ParamCase{"no_type", "contacts.MYFIELD", "", "!"},
                    ParamCase{"other_table", "users.MYFIELD.TEXT", "", "!"},
                    ParamCase{"leading_digit", "contacts.1A.TEXT", "", "!"},
                    ParamCase{"keyword", "contacts.TABLE.TEXT", "TABLE", " VARCHAR(50)"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

class RemoveFieldParamTest : public testing::TestWithParam<ParamCase> {};

// An accepted removal has a field but no declaration, so the expected declaration is the empty
// text.
TEST_P(RemoveFieldParamTest, ReadsTheParameter) {
  ExpectRead(ReadRemoveField(GetParam().Param), GetParam());
}

// Exactly two pieces are needed. A third one is refused and not ignored, unlike the pieces after a
// size in add_field.
INSTANTIATE_TEST_SUITE_P(Params, RemoveFieldParamTest,
                         testing::Values(ParamCase{"plain", "contacts.MYFIELD", "MYFIELD", ""},
                                         ParamCase{"three_pieces", "contacts.MYFIELD.x", "", "!"},
                                         ParamCase{"one_piece", "contacts", "", "!"},
                                         ParamCase{"other_table", "Users.X", "", "!"},
                                         ParamCase{"keyword", "contacts.ORDER", "ORDER", ""},
                                         ParamCase{"blank", "contacts.X Y", "", "!"},
                                         ParamCase{"statement", "contacts.X; DROP TABLE USERS", "",
                                                   "!"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The table name keeps the case of the parameter. The declaration brings its own leading blank, so
// the statement needs none between name and type. A keyword such as PLAN is quoted only when the
// statement is built; the field that was read stays bare.
TEST(ContactFieldSqlTest, AddsTheColumnToTheTableAsWritten) {
  EXPECT_EQ(AddFieldStatement(ReadAddField("Contacts.MYFIELD.TEXT")),
            "ALTER TABLE Contacts ADD MYFIELD VARCHAR(50)");
  EXPECT_EQ(AddFieldStatement(ReadAddField("contacts.D.date")),
            "ALTER TABLE contacts ADD D DATETIME");
  EXPECT_EQ(AddFieldStatement(ReadAddField("contacts.PLAN.TEXT")),
            "ALTER TABLE contacts ADD \"PLAN\" VARCHAR(50)");
}

// The message begins with the command and repeats the refused name, so the user can see which part
// of the parameter was wrong.
TEST(ContactFieldSqlTest, ARefusedFieldNameIsNamed) {
  EXPECT_EQ(ReadAddField("contacts.MY FIELD.TEXT").Refusal,
            "add_field: the field name must be letters, digits and underscores, not beginning "
            "with a digit, not \"MY FIELD\"");
  EXPECT_EQ(ReadRemoveField("contacts.1ST").Refusal,
            "remove_field: the field name must be letters, digits and underscores, not "
            "beginning with a digit, not \"1ST\"");
}

// A size that is too large and the full message it must give.
struct SizeRefusalCase {
  const char* Name;
  // The function that reads the parameter, so that add_field and alter_field can share one test.
  TFieldChange (*Read)(const std::string& aParam);
  std::string Param;
  std::string Refusal;
  friend void PrintTo(const SizeRefusalCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class SizeRefusalTest : public testing::TestWithParam<SizeRefusalCase> {};

// FIELD_SIZE, where the description keeps the size, holds at most 2147483647.
TEST_P(SizeRefusalTest, SaysTheLargestSizeAllowed) {
  const TFieldChange change = GetParam().Read(GetParam().Param);
  // The message is compared whole because it names the command, the size as typed and the limit.
  EXPECT_EQ(change.Refusal, GetParam().Refusal);
  EXPECT_EQ(change.Declaration, "");
}

// The limit is the largest signed 32-bit number. The sizes are picked to catch overflow:
// 3000000000 fits only an unsigned 32-bit number, 4294967296 is 2 to the 32nd and would wrap to 0,
// and 18446744073709551616 is 2 to the 64th and does not fit 64 bits. None may wrap into a small
// valid size or fall back to 50. The plus sign counts as part of a number and is repeated in the
// message.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeRefusalTest,
    testing::Values(
        SizeRefusalCase{"add_one_above", &ReadAddField, "contacts.NOTE8.TEXT.2147483648",
                        "add_field: the size 2147483648 is too large; the largest allowed is "
                        "2147483647"},
        SizeRefusalCase{"add_three_billion", &ReadAddField, "contacts.NOTE8.TEXT.3000000000",
                        "add_field: the size 3000000000 is too large; the largest allowed is "
                        "2147483647"},
        SizeRefusalCase{"add_with_plus", &ReadAddField, "contacts.NOTE8.TEXT.+4294967296",
                        "add_field: the size +4294967296 is too large; the largest allowed is "
                        "2147483647"},
        SizeRefusalCase{"add_beyond_64_bits", &ReadAddField,
                        "contacts.NOTE8.TEXT.99999999999999999999",
                        "add_field: the size 99999999999999999999 is too large; the largest "
                        "allowed is 2147483647"},
        SizeRefusalCase{"alter_three_billion", &ReadAlterField, "contacts.NOTE8.TEXT.3000000000",
                        "alter_field: the size 3000000000 is too large; the largest allowed is "
                        "2147483647"},
        SizeRefusalCase{"alter_beyond_64_bits", &ReadAlterField,
                        "contacts.NOTE8.text.18446744073709551616",
                        "alter_field: the size 18446744073709551616 is too large; the largest "
                        "allowed is 2147483647"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// A CREATE TABLE text and the column to change in it. The new declaration is the same for all
// cases and is set in the test.
struct DefinitionCase {
  const char* Name;
  std::string Create;
  std::string Field;
  std::string Expected;  // "" when the column is not found
  friend void PrintTo(const DefinitionCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class AlteredDefinitionTest : public testing::TestWithParam<DefinitionCase> {};

// Changes one column inside the stored text and expects the rest back character for character,
// with its comments, line breaks and spacing.
TEST_P(AlteredDefinitionTest, ReplacesOnlyThatColumnsDefinition) {
  const DefinitionCase& c = GetParam();
  // Filled by hand and not by ReadAlterField, so the cases test only the search in the CREATE
  // text.
  TFieldChange change;
  change.Field = c.Field;
  change.Declaration = " VARCHAR(200)";
  const std::optional<std::string> altered = AlteredTableDefinition(c.Create, change);
  // No case expects an empty definition, so the empty text is free to mean that the column was not
  // found.
  if (c.Expected.empty()) {
    EXPECT_EQ(altered, std::nullopt);
  } else {
    // An optional without a value is never equal to a string, so this also fails when the column
    // was not found.
    EXPECT_EQ(altered, c.Expected);
  }
}

// A column counts only where its definition starts, at the top level of the list. Commas and names
// inside strings, comments, types or nested parentheses must not split or match. The whole old
// definition is replaced, so "NAME TEXT NOT NULL" becomes "NAME VARCHAR(200)". The name is written
// as the change spells it and quoted only if it is a keyword: `Y` becomes Y, [PLAN] becomes
// "PLAN". A bare PRIMARY starts a table constraint and is no column, but a quoted one is.
INSTANTIATE_TEST_SUITE_P(
    Tables, AlteredDefinitionTest,
    testing::Values(
        DefinitionCase{"not_inside_another_name",
                       "CREATE TABLE T (CONTACT_NAME TEXT, NAME VARCHAR(10), X TEXT)", "NAME",
                       "CREATE TABLE T (CONTACT_NAME TEXT, NAME VARCHAR(200), X TEXT)"},
        DefinitionCase{"not_inside_a_default",
                       "CREATE TABLE T (A TEXT DEFAULT 'NAME ', NAME TEXT, B TEXT)", "NAME",
                       "CREATE TABLE T (A TEXT DEFAULT 'NAME ', NAME VARCHAR(200), B TEXT)"},
        DefinitionCase{"not_inside_a_type", "CREATE TABLE T (A NAME, NAME TEXT)", "NAME",
                       "CREATE TABLE T (A NAME, NAME VARCHAR(200))"},
        DefinitionCase{"not_inside_a_comment",
                       "CREATE TABLE T (A TEXT -- NAME here, too\n, NAME TEXT)", "NAME",
                       "CREATE TABLE T (A TEXT -- NAME here, too\n, NAME VARCHAR(200))"},
        DefinitionCase{"last_column", "CREATE TABLE T (A TEXT, NAME VARCHAR(50))", "name",
                       "CREATE TABLE T (A TEXT, name VARCHAR(200))"},
        DefinitionCase{"last_column_on_its_own_line", "CREATE TABLE T (\n  A TEXT,\n  NAME TEXT\n)",
                       "NAME", "CREATE TABLE T (\n  A TEXT,\n  NAME VARCHAR(200)\n)"},
        DefinitionCase{"first_column", "CREATE TABLE T (NAME TEXT NOT NULL, A TEXT)", "NAME",
                       "CREATE TABLE T (NAME VARCHAR(200), A TEXT)"},
        DefinitionCase{"comma_inside_type_and_check",
                       "CREATE TABLE T (A DECIMAL(10,2) CHECK (A IN (1,2)), NAME TEXT, B TEXT)",
                       "NAME",
                       "CREATE TABLE T (A DECIMAL(10,2) CHECK (A IN (1,2)), NAME VARCHAR(200), B "
                       "TEXT)"},
        DefinitionCase{"comma_inside_string", "CREATE TABLE T (A TEXT DEFAULT ', NAME', NAME TEXT)",
                       "NAME", "CREATE TABLE T (A TEXT DEFAULT ', NAME', NAME VARCHAR(200))"},
        DefinitionCase{"quoted_names", "CREATE TABLE T (\"NAME\" TEXT, [X] TEXT, `Y` TEXT)", "Y",
                       "CREATE TABLE T (\"NAME\" TEXT, [X] TEXT, Y VARCHAR(200))"},
        DefinitionCase{"double_quoted", "CREATE TABLE T (\"NAME\" TEXT, [X] TEXT)", "name",
                       "CREATE TABLE T (name VARCHAR(200), [X] TEXT)"},
        DefinitionCase{"parenthesis_in_table_name", "CREATE TABLE \"T(\" (A TEXT, NAME TEXT)",
                       "NAME", "CREATE TABLE \"T(\" (A TEXT, NAME VARCHAR(200))"},
        DefinitionCase{"before_table_constraint",
                       "CREATE TABLE T (A INT, NAME TEXT, PRIMARY KEY (A))", "NAME",
                       "CREATE TABLE T (A INT, NAME VARCHAR(200), PRIMARY KEY (A))"},
        DefinitionCase{"constraint_is_no_column", "CREATE TABLE T (A INT, PRIMARY KEY (A))",
                       "PRIMARY", ""},
        DefinitionCase{"missing_column", "CREATE TABLE T (CONTACT_NAME TEXT, X TEXT)", "NAME", ""},
        DefinitionCase{"keyword_bracketed", "CREATE TABLE T (A TEXT, [PLAN] VARCHAR(50), B TEXT)",
                       "PLAN", "CREATE TABLE T (A TEXT, \"PLAN\" VARCHAR(200), B TEXT)"},
        DefinitionCase{"keyword_double_quoted", "CREATE TABLE T (A TEXT, \"KEY\" VARCHAR(50))",
                       "KEY", "CREATE TABLE T (A TEXT, \"KEY\" VARCHAR(200))"},
        DefinitionCase{"keyword_backquoted", "CREATE TABLE T (`FIRST` VARCHAR(50), A TEXT)",
                       "first", "CREATE TABLE T (\"first\" VARCHAR(200), A TEXT)"},
        DefinitionCase{"keyword_bare", "CREATE TABLE T (A TEXT, ACTION VARCHAR(50), B TEXT)",
                       "ACTION", "CREATE TABLE T (A TEXT, \"ACTION\" VARCHAR(200), B TEXT)"},
        DefinitionCase{"constraint_word_quoted",
                       "CREATE TABLE T (A INT, \"PRIMARY\" TEXT, PRIMARY KEY (A))", "PRIMARY",
                       "CREATE TABLE T (A INT, \"PRIMARY\" VARCHAR(200), PRIMARY KEY (A))"},
        DefinitionCase{"no_column_list", "CREATE TABLE T AS SELECT 1 AS NAME", "NAME", ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The same name is needed in two forms: in double quotes as a column, and in single quotes as a
// value compared with FIELD_NAME.
TEST(ContactFieldSqlTest, RemovesAKeywordColumnQuoted) {
  const std::vector<std::string> statements =
      RemoveFieldStatements(ReadRemoveField("contacts.ORDER"));
  // Fatal on purpose, since the lines below index into the vector.
  ASSERT_EQ(statements.size(), 4u);
  EXPECT_EQ(statements[0], "ALTER TABLE CONTACTS DROP COLUMN \"ORDER\"");
  // Characters 9, 10, 13 and 32 are tab, line feed, carriage return and blank. A stored field name
  // with any of them around it still matches.
  EXPECT_NE(statements[1].find("TRIM(FIELD_NAME, char(9, 10, 13, 32)) = 'ORDER' COLLATE NOCASE"),
            std::string::npos)
      << statements[1];
}

// Each step relies on the one before. The rename frees the name for the new table and, in SQLite,
// moves its sqlite_sequence row to CONTACTS_TEMP. The copy may add a new row for CONTACTS, so that
// one is deleted before the old row takes the name back and the counter goes on where it was. This
// must precede the drop, which removes the row of the dropped table. The indexes follow the drop
// because the old table holds their names until then.
TEST(ContactFieldSqlTest, RebuildsContactsInOneOrder) {
  EXPECT_EQ(RebuildContactsStatements("CREATE TABLE CONTACTS (A)",
                                      {"CREATE INDEX I ON CONTACTS (A)"}, true, "VIEWS"),
            (std::vector<std::string>{
                "ALTER TABLE CONTACTS RENAME TO CONTACTS_TEMP", "CREATE TABLE CONTACTS (A)",
                "INSERT INTO CONTACTS SELECT * FROM CONTACTS_TEMP",
                "DELETE FROM sqlite_sequence WHERE name = 'CONTACTS'",
                "UPDATE sqlite_sequence SET name = 'CONTACTS' WHERE name = 'CONTACTS_TEMP'",
                "DROP TABLE CONTACTS_TEMP", "CREATE INDEX I ON CONTACTS (A)", "VIEWS"}));
  // Without an index and with the flag false, the index statement and both sqlite_sequence
  // statements fall away: 8 less 3 leaves 5.
  EXPECT_EQ(RebuildContactsStatements("CREATE TABLE CONTACTS (A)", {}, false, "VIEWS").size(), 5u);
}

TEST(ContactFieldSqlTest, RemovesTheColumnItsDescriptionsAndItsLists) {
  // The condition shared by the three deletions. LIKE ignores the case of ASCII letters in SQLite
  // by default and NOCASE does the same for the field, so rows are found however their names were
  // written.
  const std::string match =
      "TABLE_NAME LIKE 'CONTACTS' AND TRIM(FIELD_NAME, char(9, 10, 13, 32)) = 'MYFIELD' COLLATE "
      "NOCASE";
  // The items go before their lists, because the inner select finds them through LISTS. In the
  // other order it would find no rows and the items would stay behind.
  EXPECT_EQ(
      RemoveFieldStatements(ReadRemoveField("contacts.MYFIELD")),
      (std::vector<std::string>{
          "ALTER TABLE CONTACTS DROP COLUMN MYFIELD", "DELETE FROM CONTACTFIELDS WHERE " + match,
          "DELETE FROM LISTITEMS WHERE LIST_INT IN (SELECT LIST_INT FROM LISTS WHERE " + match +
              ")",
          "DELETE FROM LISTS WHERE " + match}));
}

}  // namespace
}  // namespace zorb
