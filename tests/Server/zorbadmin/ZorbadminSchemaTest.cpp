// table-info and the custom contact field commands, run as a process on real
// database files.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "AdminTestSupport.h"

namespace zorb::test {
namespace {

// Gives each test a new helpdesk database loaded with the people and contacts fixtures. Tests
// change it in two ways: through the zorbadmin process with Admin, and directly by SQL on fDb,
// which also serves to check what the process did. Several expected values rest on the fixtures:
// six users, two contacts, a contact with CONTACT_INT 1, and no rows in CONTACTFIELDS. Changing
// the fixture files means going through those values again.
class SchemaTest : public testing::Test {
 protected:
  void SetUp() override {
    fDb = MakeHelpdesk(fDir);
    Sql(fDb, ReadFile(std::string(ZORB_FIXTURES_DIR) + "/views/people.sql"));
    Sql(fDb, ReadFile(std::string(ZORB_FIXTURES_DIR) + "/views/contacts.sql"));
  }

  // Puts the database switch before the command. The result is returned unchecked, so each test
  // has to look at the exit code itself.
  ProcessResult Admin(const std::vector<std::string>& aArgs) {
    std::vector<std::string> args{"-database", "@db"};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    return RunAdmin(fDir, args);
  }

  TempDir fDir;
  std::string fDb;
};

// The helper reads the table in each output format and hands back one set of rows, with the header
// first, so the checks below need to be written only once.
TEST_F(SchemaTest, TableInfoPrintsTheSameColumnsInEveryForm) {
  const TRows rows = SameRowsInEveryFormat(fDir, {"-database:@db", "table-info", "USERS"});
  // The header and 25 columns. CID counts from 0, so row 1 holds column 0 and row 25 holds column
  // 24, the last. The ASSERT keeps rows[25] below within bounds.
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0],
            (std::vector<std::string>{"CID", "NAME", "TYPE", "NOTNULL", "DFLT_VALUE", "PK"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0", "USER_INT", "INTEGER", "false", "", "true"}));
  EXPECT_EQ(rows[25][1], "SECURITY_FLAGS");
  // A view is accepted as well as a table, and this one must have more than 25 columns.
  const TRows view = SameRowsInEveryFormat(fDir, {"-database:@db", "table-info", "CONTACTS_GRID"});
  EXPECT_GT(view.size(), 26u);
}

// An unknown name is an error with nothing on standard output, not an empty table. The message
// repeats the name exactly as it was given.
TEST_F(SchemaTest, TableInfoOfSomethingMissingFails) {
  for (const std::string table : {"NOSUCH", "USERS') ; drop table USERS; --", ""}) {
    const ProcessResult result = Admin({"table-info", table});
    EXPECT_EQ(result.ExitCode, 1) << table;
    EXPECT_EQ(result.StdOut, "");
    EXPECT_EQ(result.StdErr, "zorbadmin: There is no table or view " + table + "\n");
  }
  // One of the names above carries a drop statement. All six users being left shows that it was
  // taken as a name and not run.
  EXPECT_EQ(Scalar(fDb, "select count(*) from USERS"), "6");
}

// The description of the contact field aName, "PROMPT|TABLE_NAME|FIELD_NAME|
// FIELD_TYPE|FIELD_SIZE", or "" when there is none.
std::string Description(const std::string& aDb, const std::string& aName) {
  // In SQL, joining anything with NULL gives NULL, so a field without a size would lose its whole
  // description but for the ifnull. With it, the text just ends in "|", as in
  // "Renewal|CONTACTS|RENEWAL|Date|".
  const auto rows = Column(aDb,
                           "select PROMPT || '|' || TABLE_NAME || '|' || FIELD_NAME || '|' || "
                           "FIELD_TYPE || '|' || ifnull(FIELD_SIZE, '') from CONTACTFIELDS "
                           "where FIELD_NAME = '" +
                               aName + "'");
  return rows.empty() ? "" : rows.at(0);
}

// The declared type of CONTACTS' column aName, or "" when there is none.
std::string ColumnType(const std::string& aDb, const std::string& aName) {
  // SQLite reports the type as it was written in the declaration, length included, so VARCHAR(30)
  // and VARCHAR(50) can be told apart even though SQLite does not enforce the length.
  const auto rows =
      Column(aDb, "select type from pragma_table_info('CONTACTS') where name = '" + aName + "'");
  return rows.empty() ? "" : rows.at(0);
}

// The first of Args must be the field's name, because the test uses it to look up the description
// and the column. Description is in the form that the Description function returns.
struct AddCase {
  const char* Name;
  std::vector<std::string> Args;  // after "add-field"
  std::string Description;
  std::string ColumnType;
};

// WithParamInterface adds only GetParam. TestWithParam would bring in a second testing::Test base
// beside the one SchemaTest already has.
class AddFieldTest : public SchemaTest, public testing::WithParamInterface<AddCase> {};

// A field exists in two places, a row in CONTACTFIELDS and a column of CONTACTS, and add-field
// must fill both in agreement.
TEST_P(AddFieldTest, StoresTheDescriptionAndAddsTheColumn) {
  std::vector<std::string> args{"add-field"};
  args.insert(args.end(), GetParam().Args.begin(), GetParam().Args.end());
  const ProcessResult result = Admin(args);
  EXPECT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(result.StdOut, "");
  EXPECT_EQ(Description(fDb, GetParam().Args[0]), GetParam().Description);
  EXPECT_EQ(ColumnType(fDb, GetParam().Args[0]), GetParam().ColumnType);
  // The new column comes last.
  const TRows columns = SameRowsInEveryFormat(fDir, {"-database:@db", "table-info", "CONTACTS"});
  // Rows come in column order, so the last row is the newest column; SQLite appends an added
  // column at the end.
  EXPECT_EQ(columns.back()[1], GetParam().Args[0]);
}

// The type word is taken in upper, lower or mixed case. A text field without a size gets 50, the
// caption loses its outer blanks ("  Region  " is stored as "Region"), and the field name keeps
// its spelling. The kind stored and the type declared differ: boolean is stored as YesNo but
// declared BOOLEAN.
INSTANTIATE_TEST_SUITE_P(Types, AddFieldTest,
                         testing::Values(AddCase{"text_with_size",
                                                 {"REGION", "text", "30", "--prompt",
                                                  "Sales region"},
                                                 "Sales region|CONTACTS|REGION|Character|30",
                                                 "VARCHAR(30)"},
                                         AddCase{"text_default_size",
                                                 {"Region2", "TEXT", "--prompt=  Region  "},
                                                 "Region|CONTACTS|Region2|Character|50",
                                                 "VARCHAR(50)"},
                                         AddCase{"date",
                                                 {"RENEWAL", "Date", "--prompt", "Renewal"},
                                                 "Renewal|CONTACTS|RENEWAL|Date|",
                                                 "DATETIME"},
                                         AddCase{"number",
                                                 {"SEATS", "number", "--prompt", "Seats"},
                                                 "Seats|CONTACTS|SEATS|Number|",
                                                 "INTEGER"},
                                         AddCase{"decimal",
                                                 {"BUDGET", "DECIMAL", "--prompt", "Budget"},
                                                 "Budget|CONTACTS|BUDGET|Decimal|",
                                                 "FLOAT"},
                                         AddCase{"boolean",
                                                 {"VIP", "boolean", "--prompt", "VIP"},
                                                 "VIP|CONTACTS|VIP|YesNo|",
                                                 "BOOLEAN"},
                                         AddCase{"memo",
                                                 {"HISTORY", "memo", "--prompt", "History"},
                                                 "History|CONTACTS|HISTORY|Memo|",
                                                 "TEXT"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Check should read the data the refused command might have damaged; the schema is compared for
// each case anyway.
struct RefusedCase {
  const char* Name;
  std::string Prepare;  // SQL run first
  std::vector<std::string> Args;
  std::string StdErr;  // the whole message, or a part of it when Part
  bool Part;
  std::string Check;  // SQL whose answer must be the same before and after
};

class SchemaRefusalTest : public SchemaTest, public testing::WithParamInterface<RefusedCase> {};

// These commands are well formed but cannot be done on this database, hence exit code 1. The same
// state is read before and after, so a half-finished change would show.
TEST_P(SchemaRefusalTest, EndsWithOneAndChangesNothing) {
  const RefusedCase& c = GetParam();
  if (!c.Prepare.empty())
    Sql(fDb, c.Prepare);
  // Read after Prepare, so the columns it adds belong to the state that must survive. The joined
  // statements change when a table, view or index is created, dropped or altered.
  const std::string schema = Scalar(fDb, "select group_concat(sql, ';') from sqlite_master");
  const std::string before = Scalar(fDb, c.Check);
  const ProcessResult result = Admin(c.Args);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.StdOut, "");
  if (c.Part) {
    EXPECT_NE(result.StdErr.find(c.StdErr), std::string::npos) << result.StdErr;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the program's name.
    EXPECT_EQ(result.StdErr.rfind("zorbadmin: ", 0), 0u) << result.StdErr;
  } else {
    EXPECT_EQ(result.StdErr, c.StdErr);
  }
  EXPECT_EQ(Scalar(fDb, "select group_concat(sql, ';') from sqlite_master"), schema);
  EXPECT_EQ(Scalar(fDb, c.Check), before);
}

// Gives "1:REGION/30" after kRegion and "0:" for an empty table. The outer ifnull is needed
// because group_concat over no rows is NULL, which would swallow the count too; the inner one
// keeps fields that have no size in the list.
constexpr const char* kDescriptions =
    "select count(*) || ':' || ifnull(group_concat(FIELD_NAME || '/' || ifnull(FIELD_SIZE, '')), "
    "'') from CONTACTFIELDS";
// Builds by SQL a field as add-field would leave it, a description and a column, and adds a value
// and a pick list entry. Only contact 1 gets the value, so the other stays NULL and tests can tell
// kept rows from overwritten ones.
constexpr const char* kRegion =
    "insert into CONTACTFIELDS (PROMPT, TABLE_NAME, FIELD_NAME, FIELD_TYPE, FIELD_SIZE) values "
    "('Region', 'CONTACTS', 'REGION', 'Character', 30);"
    "alter table CONTACTS add REGION VARCHAR(30);"
    "update CONTACTS set REGION = 'North' where CONTACT_INT = 1;"
    "insert into LISTS (TABLE_NAME, FIELD_NAME) values ('CONTACTS', 'REGION')";

INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaRefusalTest,
    testing::Values(RefusedCase{"add_a_described_field",
                                kRegion,
                                {"add-field", "region", "TEXT", "--prompt", "Again"},
                                "zorbadmin: Contacts have a field region already\n",
                                false,
                                kDescriptions},
                    RefusedCase{"add_a_fixed_column",
                                "",
                                {"add-field", "CITY", "TEXT", "--prompt", "City"},
                                "duplicate column name: CITY",
                                true,
                                kDescriptions},
                    RefusedCase{"add_an_undescribed_column",
                                "alter table CONTACTS add LEGACY TEXT",
                                {"add-field", "LEGACY", "MEMO", "--prompt", "Legacy"},
                                "duplicate column name: LEGACY",
                                true,
                                kDescriptions},
                    RefusedCase{"alter_a_missing_column",
                                kRegion,
                                {"alter-field", "NOSUCH", "TEXT", "80"},
                                "NOSUCH",
                                true,
                                kDescriptions},
                    RefusedCase{"alter_a_fixed_column",
                                "",
                                {"alter-field", "CITY", "TEXT", "80"},
                                "CITY is a fixed column of CONTACTS",
                                true,
                                "select count(*) from CONTACTS"},
                    RefusedCase{"alter_a_boolean_field",
                                "insert into CONTACTFIELDS (PROMPT, TABLE_NAME, FIELD_NAME, "
                                "FIELD_TYPE) values ('VIP', 'CONTACTS', 'VIP', 'YesNo');"
                                "alter table CONTACTS add VIP BOOLEAN;"
                                "update CONTACTS set VIP = 1 where CONTACT_INT = 1",
                                {"alter-field", "vip", "TEXT", "5"},
                                "zorbadmin: alter_field: vip is a YesNo field, not a text field; "
                                "only text fields can be altered\n",
                                false,
                                "select group_concat(ifnull(VIP, '-')) from CONTACTS"},
                    RefusedCase{"pragma_add_a_size_too_large",
                                "",
                                {"pragma", "add_field", "contacts.NOTE8.TEXT.3000000000"},
                                "zorbadmin: add_field: the size 3000000000 is too large; the "
                                "largest allowed is 2147483647\n",
                                true,
                                kDescriptions},
                    RefusedCase{"remove_a_missing_column",
                                kRegion,
                                {"remove-field", "NOSUCH"},
                                "NOSUCH",
                                true,
                                kDescriptions},
                    RefusedCase{"remove_a_fixed_column",
                                "",
                                {"remove-field", "CITY"},
                                "CITY is a fixed column of CONTACTS",
                                true,
                                "select group_concat(CITY) from CONTACTS"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The size is held in both the column's type and the description, so both are checked after the
// change, along with the values in the rows.
TEST_F(SchemaTest, AlterFieldGivesATextFieldANewSizeAndKeepsTheRows) {
  Sql(fDb, kRegion);
  const ProcessResult result = Admin({"alter-field", "REGION", "text", "200"});
  EXPECT_EQ(result.ExitCode, 0) << result.StdErr;
  // The confirmation goes to standard error even on success.
  EXPECT_EQ(result.StdErr, "zorbadmin: The contact field REGION is now VARCHAR(200)\n");
  EXPECT_EQ(ColumnType(fDb, "REGION"), "VARCHAR(200)");
  EXPECT_EQ(Description(fDb, "REGION"), "Region|CONTACTS|REGION|Character|200");
  // The dash stands for the NULL of the contact that kRegion left without a value; group_concat
  // would otherwise skip it and hide a lost row.
  EXPECT_EQ(Scalar(fDb, "select group_concat(ifnull(REGION, '-')) from CONTACTS"), "North,-");
  // Leaving the size out does not keep the old one: the field goes from 200 to the default of 50,
  // the same default as in add-field.
  EXPECT_EQ(Admin({"alter-field", "REGION", "TEXT"}).ExitCode, 0);
  EXPECT_EQ(ColumnType(fDb, "REGION"), "VARCHAR(50)");
}

// The entry kRegion puts in LISTS names the field, so it has to go with the column and the
// description. The count of contacts at the end shows that the rows themselves stay.
TEST_F(SchemaTest, RemoveFieldDropsTheColumnWithItsDescriptionAndLists) {
  Sql(fDb, kRegion);
  const ProcessResult result = Admin({"remove-field", "REGION"});
  EXPECT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(result.StdErr,
            "zorbadmin: Removed the contact field REGION with its description and pick lists\n");
  EXPECT_EQ(ColumnType(fDb, "REGION"), "");
  EXPECT_EQ(Scalar(fDb, kDescriptions), "0:");
  EXPECT_EQ(Scalar(fDb, "select count(*) from LISTS"), "0");
  EXPECT_EQ(Scalar(fDb, "select count(*) from CONTACTS"), "2");
}

// Takes a field through its whole life by commands alone, so what one command writes must be what
// the next one expects; the other tests prepare the field by SQL. Each step needs the one before
// it, hence the ASSERTs.
TEST_F(SchemaTest, AddedFieldsCanBeAlteredAndRemovedAgain) {
  ASSERT_EQ(Admin({"add-field", "REGION", "TEXT", "--prompt", "Region"}).ExitCode, 0);
  ASSERT_EQ(Admin({"alter-field", "REGION", "TEXT", "120"}).ExitCode, 0);
  EXPECT_EQ(Description(fDb, "REGION"), "Region|CONTACTS|REGION|Character|120");
  ASSERT_EQ(Admin({"remove-field", "REGION"}).ExitCode, 0);
  EXPECT_EQ(Scalar(fDb, kDescriptions), "0:");
  EXPECT_EQ(ColumnType(fDb, "REGION"), "");
}

// 2147483647 is the largest signed 32-bit number and the last size accepted. The usage cases below
// refuse 2147483648, one more.
TEST_F(SchemaTest, TheLargestSizeIsTaken) {
  ASSERT_EQ(Admin({"add-field", "NOTE8", "TEXT", "2147483647", "--prompt", "Note"}).ExitCode, 0);
  EXPECT_EQ(Description(fDb, "NOTE8"), "Note|CONTACTS|NOTE8|Character|2147483647");
  EXPECT_EQ(ColumnType(fDb, "NOTE8"), "VARCHAR(2147483647)");
}

// Three spellings of one kind: for a date, the command takes DATE, the description holds Date and
// the column is declared DATETIME.
struct OtherKindCase {
  const char* Name;
  const char* Type;         // add-field's type word
  const char* Description;  // the FIELD_TYPE it stores
  const char* Declared;     // the column it adds
  friend void PrintTo(const OtherKindCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class AlterOtherKindTest : public SchemaTest, public testing::WithParamInterface<OtherKindCase> {};

// alter-field turns only text fields into VARCHAR: contacts read the others
// by their description's kind.
TEST_P(AlterOtherKindTest, IsRefusedAndChangesNothing) {
  const OtherKindCase& c = GetParam();
  // The field is made by add-field itself, so the refusal is tested on exactly the description and
  // column that command writes.
  ASSERT_EQ(Admin({"add-field", "VIP", c.Type, "--prompt", "VIP"}).ExitCode, 0);
  // Read after the field was added, so the schema to be preserved includes the VIP column.
  const std::string schema = Scalar(fDb, "select group_concat(sql, ';') from sqlite_master");
  const std::string description = Description(fDb, "VIP");
  const ProcessResult result = Admin({"alter-field", "VIP", "TEXT", "5"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.StdOut, "");
  // The message names the kind from the description, such as YesNo, and not the BOOLEAN typed by
  // the user.
  EXPECT_EQ(result.StdErr, "zorbadmin: alter_field: VIP is a " + std::string(c.Description) +
                               " field, not a text field; only text fields can be altered\n");
  EXPECT_EQ(ColumnType(fDb, "VIP"), c.Declared);
  EXPECT_EQ(Description(fDb, "VIP"), description);
  EXPECT_EQ(Scalar(fDb, "select group_concat(sql, ';') from sqlite_master"), schema);
}

// MEMO is left out on purpose of the refused kinds: alter-field accepts it, as the next test
// shows.
INSTANTIATE_TEST_SUITE_P(Kinds, AlterOtherKindTest,
                         testing::Values(OtherKindCase{"boolean", "BOOLEAN", "YesNo", "BOOLEAN"},
                                         OtherKindCase{"date", "DATE", "Date", "DATETIME"},
                                         OtherKindCase{"number", "NUMBER", "Number", "INTEGER"},
                                         OtherKindCase{"decimal", "DECIMAL", "Decimal", "FLOAT"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// A memo counts as a text field here, so it can be given a size; its column goes from TEXT to
// VARCHAR(500).
TEST_F(SchemaTest, AlterFieldTakesAMemoField) {
  ASSERT_EQ(Admin({"add-field", "HISTORY", "MEMO", "--prompt", "History"}).ExitCode, 0);
  const ProcessResult result = Admin({"alter-field", "HISTORY", "TEXT", "500"});
  EXPECT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(ColumnType(fDb, "HISTORY"), "VARCHAR(500)");
}

// Name is both the field's name and the test's name, so it has to be valid as each.
struct KeywordNameCase {
  const char* Name;
  friend void PrintTo(const KeywordNameCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class KeywordFieldTest : public SchemaTest, public testing::WithParamInterface<KeywordNameCase> {};

// A field named by an SQL keyword is a field like any other.
TEST_P(KeywordFieldTest, IsAddedAlteredAndRemoved) {
  const std::string name = GetParam().Name;
  // Double quotes make the word an identifier; without them ORDER, SELECT and GROUP would be
  // syntax errors in the test's own SQL. The command line gets the bare name, so the quoting there
  // is up to zorbadmin.
  const std::string quoted = "\"" + name + "\"";
  ProcessResult result = Admin({"add-field", name, "TEXT", "--prompt", "Keyword"});
  ASSERT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(result.StdErr, "zorbadmin: Added the contact field " + name + " (Character)\n");
  EXPECT_EQ(Description(fDb, name), "Keyword|CONTACTS|" + name + "|Character|50");
  EXPECT_EQ(ColumnType(fDb, name), "VARCHAR(50)");
  // A value stored before the alteration, so that the checks after it can tell whether the
  // column's contents were carried over.
  Sql(fDb, "update CONTACTS set " + quoted + " = 'kept' where CONTACT_INT = 1");

  result = Admin({"alter-field", name, "TEXT", "80"});
  ASSERT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(result.StdErr, "zorbadmin: The contact field " + name + " is now VARCHAR(80)\n");
  EXPECT_EQ(ColumnType(fDb, name), "VARCHAR(80)");
  EXPECT_EQ(Description(fDb, name), "Keyword|CONTACTS|" + name + "|Character|80");
  EXPECT_EQ(Scalar(fDb, "select group_concat(ifnull(" + quoted + ", '-')) from CONTACTS"),
            "kept,-");
  // The grid view must show the field too. SQLite may read a double-quoted word that matches no
  // column as a plain string, so a missing column could answer with the name itself; comparing
  // with "kept" catches that.
  EXPECT_EQ(Scalar(fDb, "select " + quoted + " from CONTACTS_GRID where CONTACT_INT = 1"), "kept");

  result = Admin({"remove-field", name});
  ASSERT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(ColumnType(fDb, name), "");
  // No description is left, so removal found the row by the keyword name as well.
  EXPECT_EQ(Scalar(fDb, kDescriptions), "0:");
}

// ORDER, SELECT and GROUP are reserved and fail wherever they are left unquoted. PLAN, KEY, FIRST
// and ACTION are keywords that SQLite also lets stand as plain names.
INSTANTIATE_TEST_SUITE_P(Names, KeywordFieldTest,
                         testing::Values(KeywordNameCase{"PLAN"}, KeywordNameCase{"KEY"},
                                         KeywordNameCase{"FIRST"}, KeywordNameCase{"ACTION"},
                                         KeywordNameCase{"ORDER"}, KeywordNameCase{"SELECT"},
                                         KeywordNameCase{"GROUP"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Message is the first line of standard error without the "zorbadmin: " prefix, which the test
// adds.
struct SchemaUsageCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Message;
};

class SchemaUsageTest : public SchemaTest, public testing::WithParamInterface<SchemaUsageCase> {};

// Exit code 2 marks a command line that is wrong in itself, whatever the database holds;
// SchemaRefusalTest covers the refusals that depend on the database and end with 1.
TEST_P(SchemaUsageTest, EndsWithTwoAndChangesNothing) {
  const std::string schema = Scalar(fDb, "select group_concat(sql, ';') from sqlite_master");
  const ProcessResult result = Admin(GetParam().Args);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.StdOut, "");
  // Only the first line is compared, so more text may follow it. With no line break, find returns
  // npos and substr takes the whole output.
  EXPECT_EQ(result.StdErr.substr(0, result.StdErr.find('\n')), "zorbadmin: " + GetParam().Message);
  EXPECT_EQ(Scalar(fDb, "select group_concat(sql, ';') from sqlite_master"), schema);
  // The fixture database starts without contact fields, so a count of 0 means none was described.
  EXPECT_EQ(Scalar(fDb, "select count(*) from CONTACTFIELDS"), "0");
}

// The alter and remove cases name a REGION that does not exist here, yet the error is about the
// arguments: they are checked before the field is looked up. The sizes go past the 32-bit limit
// and past 64 bits, and the message must still repeat the digits as typed, not a wrapped number.
// The name of 41 letters is one over the limit of 40, and a caption of one blank counts as empty
// because captions are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaUsageTest,
    testing::Values(
        SchemaUsageCase{"add_without_prompt",
                        {"add-field", "REGION", "TEXT"},
                        "add-field needs --prompt <caption>"},
        SchemaUsageCase{"add_with_an_empty_prompt",
                        {"add-field", "REGION", "TEXT", "--prompt", " "},
                        "the caption (--prompt) is empty"},
        SchemaUsageCase{"add_without_type",
                        {"add-field", "REGION", "--prompt", "Region"},
                        "add-field needs <name> <type> [<size>] --prompt <caption>"},
        SchemaUsageCase{"add_with_extra_operand",
                        {"add-field", "REGION", "TEXT", "5", "6", "--prompt", "Region"},
                        "too many operands for add-field (it takes <name> <type> [<size>] "
                        "--prompt <caption>)"},
        SchemaUsageCase{"add_an_unknown_type",
                        {"add-field", "REGION", "BLOB", "--prompt", "Region"},
                        "unknown field type \"BLOB\" (use TEXT, DATE, NUMBER, DECIMAL, BOOLEAN "
                        "or MEMO)"},
        SchemaUsageCase{"add_a_size_that_is_no_number",
                        {"add-field", "REGION", "TEXT", "abc", "--prompt", "Region"},
                        "the size must be a whole number, not \"abc\""},
        SchemaUsageCase{"add_a_size_of_zero",
                        {"add-field", "REGION", "TEXT", "0", "--prompt", "Region"},
                        "the size must be 1 or more, not 0"},
        SchemaUsageCase{"add_a_size_too_large",
                        {"add-field", "NOTE8", "TEXT", "3000000000", "--prompt", "Note"},
                        "the size must be at most 2147483647, not 3000000000"},
        SchemaUsageCase{"add_a_size_beyond_64_bits",
                        {"add-field", "NOTE8", "TEXT", "99999999999999999999", "--prompt", "Note"},
                        "the size must be at most 2147483647, not 99999999999999999999"},
        SchemaUsageCase{"alter_to_a_size_too_large",
                        {"alter-field", "REGION", "TEXT", "2147483648"},
                        "the size must be at most 2147483647, not 2147483648"},
        SchemaUsageCase{"add_a_size_to_a_date",
                        {"add-field", "RENEWAL", "DATE", "8", "--prompt", "Renewal"},
                        "a size is for TEXT fields only, not DATE"},
        SchemaUsageCase{"add_a_name_with_sql",
                        {"add-field", "X TEXT; drop table USERS", "TEXT", "--prompt", "X"},
                        "the field name must be letters, digits and underscores, not beginning "
                        "with a digit, at most 40 characters, not \"X TEXT; drop table USERS\""},
        SchemaUsageCase{"add_a_name_beginning_with_a_digit",
                        {"add-field", "1ST", "TEXT", "--prompt", "First"},
                        "the field name must be letters, digits and underscores, not beginning "
                        "with a digit, at most 40 characters, not \"1ST\""},
        SchemaUsageCase{"add_a_name_of_41_characters",
                        {"add-field", std::string(41, 'A'), "TEXT", "--prompt", "Long"},
                        "the field name must be letters, digits and underscores, not beginning "
                        "with a digit, at most 40 characters, not \"" +
                            std::string(41, 'A') + "\""},
        SchemaUsageCase{"alter_to_another_type",
                        {"alter-field", "REGION", "DATE"},
                        "alter-field gives a TEXT field a new size; a field cannot become DATE"},
        SchemaUsageCase{"alter_with_prompt",
                        {"alter-field", "REGION", "TEXT", "--prompt", "Region"},
                        "alter-field does not take --prompt"},
        SchemaUsageCase{"remove_without_name", {"remove-field"}, "remove-field needs <name>"},
        SchemaUsageCase{"remove_a_dotted_name",
                        {"remove-field", "REGION.x"},
                        "the field name must be letters, digits and underscores, not beginning "
                        "with a digit, at most 40 characters, not \"REGION.x\""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::test
