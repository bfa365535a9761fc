// The view script and the eleven grid, report and link views, each checked
// against a small data fixture (tests/fixtures/views/) column by column.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Server/zorbdb/ViewsFixture.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb {
namespace {

using test::Cell;
using test::ExpectRow;
using test::NamedRow;
using test::Null;
using test::Row;
using V = THelpdeskDatabaseViewSource;

// ---- The script ----

struct ViewFunction {
  // The name as it stands in the database. It is also the name of the generated test, which works
  // because view names are made of letters and underscores.
  const char* fName;
  // A pointer to the static function that builds the view's script text. It returns a new string
  // on each call.
  std::string (*fText)();
};

// googletest finds this function through the type's namespace and uses it to print the parameter.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const ViewFunction& aView, std::ostream* aOut) {
  *aOut << aView.fName;
}

// In All_Views order.
const ViewFunction kViewFunctions[] = {
    {"CONTACTS_GRID", &V::Contacts_Grid},
    {"HOTTIPS_GRID", &V::HotTips_Grid},
    {"HOTTIPS_GRID_KEYWORDS", &V::HotTips_Grid_Keywords},
    {"INQUIRIES_GRID", &V::Inquiries_Grid},
    {"INQUIRY_LINKS", &V::Inquiry_Links},
    {"INQUIRIES_REPORT", &V::Inquiry_report},
    {"INTAKE_QUESTIONS_USED", &V::Intake_Questions_Used},
    {"KNOWN_ISSUES_GRID", &V::Known_Issues_Grid},
    {"KNOWN_ISSUES_REPORT", &V::Known_Issues_Report},
    {"PRAGMA_HELPDESK_STATS", &V::Pragma_Helpdesk_Stats},
    {"PRAGMA_CALENDAR_COUNTS", &V::Pragma_Calendar_Counts},
    {"PRAGMA_MAIN_ALERT_COUNTS", &V::Pragma_Main_Alert_Counts},
    {"RETURNS_GRID", &V::Returns_Grid},
    {"TASKS_GRID", &V::Tasks_Grid},
};

// Counts how often aPart occurs. The search resumes one character after each hit, so overlapping
// hits count too: "aa" is found twice in "aaa". The parts used here cannot overlap themselves; in
// "a;b;" the semicolon is found at 1 and 3, which gives 2.
std::size_t Occurrences(const std::string& aText, const std::string& aPart) {
  std::size_t count = 0;
  for (std::size_t at = aText.find(aPart); at != std::string::npos;
       at = aText.find(aPart, at + 1)) {
    ++count;
  }
  return count;
}

// Runs once per entry of kViewFunctions and needs no database, since it looks at the script text
// alone.
class ViewTextTest : public testing::TestWithParam<ViewFunction> {};

TEST_P(ViewTextTest, DropsThenCreatesItsViewWithCrLfLines) {
  const std::string name = GetParam().fName;
  const std::string text = GetParam().fText();
  // The text of TASKS_GRID has no blank between the semicolon of its DROP and the line end, while
  // the other thirteen do. The comparison below is exact, so this one blank has to be told apart.
  const std::string blank = name == "TASKS_GRID" ? "" : " ";
  const std::string head =
      "DROP VIEW IF EXISTS " + name + ";" + blank + "\r\nCREATE VIEW " + name + " AS\r\n";
  // substr gives a shorter string when the text is too short, so a cut-off text fails the
  // comparison instead of raising an exception.
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The text ends with the semicolon and not with a line end; All_Views supplies the line end
  // between two texts.
  EXPECT_EQ(text.back(), ';');
  // One semicolon ends the DROP and one the CREATE. The count also rules out a semicolon in a
  // literal or an SQL comment inside the view.
  EXPECT_EQ(Occurrences(text, ";"), 2u) << "two statements, no stray semicolon";
  // Equal counts mean that no LF stands without a CR before it. "a\r\nb\n" would give 2 against 1
  // and fail.
  EXPECT_EQ(Occurrences(text, "\n"), Occurrences(text, "\r\n")) << "every line ends in CR LF";
  // The opposite direction: no CR stands without an LF behind it. The two lines are needed
  // together to prove clean CR LF line ends.
  EXPECT_EQ(Occurrences(text, "\r"), Occurrences(text, "\r\n"));
  EXPECT_EQ(text, GetParam().fText()) << "the texts are constants";
}

// Uses the view name as the end of the test name, so a failure names its view directly instead of
// a number.
INSTANTIATE_TEST_SUITE_P(EveryView, ViewTextTest, testing::ValuesIn(kViewFunctions),
                         [](const testing::TestParamInfo<ViewFunction>& aInfo) {
                           return std::string(aInfo.param.fName);
                         });

TEST(ViewScriptTest, AllViewsJoinsTheFourteenTextsInOrderWithOneCrLfBetween) {
  std::string expected;
  for (const ViewFunction& view : kViewFunctions) {
    // The separator goes in front of each text except the first, so the joined script has thirteen
    // of them and none at its end.
    expected += (expected.empty() ? "" : "\r\n") + view.fText();
  }
  const std::string script = V::All_Views();
  EXPECT_EQ(script, expected);
  // Not implied by the comparison above: if the last text itself ended in CR LF, expected would
  // end the same way and still be equal.
  EXPECT_NE(script.substr(script.size() - 2), "\r\n");
  // Stops the test on a mismatch, because the loop below uses one index for both lists and would
  // read past the end of the shorter one.
  ASSERT_EQ(std::size(kViewFunctions), kHelpdeskViewNames.size());
  for (std::size_t i = 0; i < kHelpdeskViewNames.size(); ++i) {
    const std::string name(kHelpdeskViewNames[i]);
    // kHelpdeskViewNames has to keep the order of the script too; a view added or moved must be
    // changed in both places.
    EXPECT_EQ(name, kViewFunctions[i].fName);
    // The semicolon in the search text is needed: HOTTIPS_GRID is also the start of
    // HOTTIPS_GRID_KEYWORDS and would be found twice without it. The " AS" in the next line does
    // the same for the CREATE statements.
    EXPECT_EQ(Occurrences(script, "DROP VIEW IF EXISTS " + name + ";"), 1u) << name;
    EXPECT_EQ(Occurrences(script, "CREATE VIEW " + name + " AS\r\n"), 1u) << name;
  }
}

// Adds nothing to ViewsFixture. The separate name groups the tests that run the script on a
// database, apart from those that only read its text.
class ViewScriptDatabaseTest : public test::ViewsFixture {};

TEST_F(ViewScriptDatabaseTest, TheScriptHoldsTwentyEightStatements) {
  const std::string script = V::All_Views();
  int statements = 0;
  const char* rest = script.c_str();
  // Walks through the script the way SQLite reads it: prepare compiles the first statement of rest
  // and sets tail to the text behind it, which is the start of the next pass.
  while (*rest) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    // ASSERT is needed here. After an error the loop must not go on, as it could meet the same
    // text again without moving forward.
    ASSERT_EQ(sqlite3_prepare_v2(fConnection.Handle(), rest, -1, &stmt, &tail), SQLITE_OK)
        << sqlite3_errmsg(fConnection.Handle());
    // SQLite returns no statement when the text left holds just blanks or comments, so such a rest
    // is not counted.
    if (stmt) {
      ++statements;
      // Run each one, so that the next CREATE VIEW sees its DROP done.
      EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
      sqlite3_finalize(stmt);
    }
    rest = tail;
  }
  // Fourteen views with one DROP and one CREATE each make 28.
  EXPECT_EQ(statements, 28);
}

TEST_F(ViewScriptDatabaseTest, RunsTwiceAndLeavesExactlyTheFourteenViews) {
  InstallViews();
  // The second run meets views that already exist. It would fail on the first CREATE VIEW if the
  // DROP in front of it were missing.
  InstallViews();
  std::vector<Row> expected;
  for (const std::string_view name : kHelpdeskViewNames) {
    expected.push_back({std::string(name)});
  }
  // The names are kept in script order, where INQUIRY_LINKS stands before INQUIRIES_REPORT, while
  // the query sorts by name. Both sides have to be sorted the same way before they can be
  // compared.
  std::sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) {
    return std::get<std::string>(a[0].Value()) < std::get<std::string>(b[0].Value());
  });
  EXPECT_EQ(Select("select name from sqlite_master where type = 'view' order by name").Rows,
            expected);
  for (const std::string_view name : kHelpdeskViewNames) {
    // SQLite accepts a CREATE VIEW without checking the tables and columns it uses. A wrong column
    // name shows up only when the view is read, so each view is read once.
    Select("select * from " + std::string(name));  // fails the test on an SQL error
  }
}

TEST_F(ViewScriptDatabaseTest, ReplacesViewsThatAreOutOfDate) {
  // A view of the same name with the single column OLD. Had the script kept the views it finds,
  // the first column below would be OLD.
  Sql("CREATE VIEW RETURNS_GRID AS SELECT 1 AS OLD");
  InstallViews();
  EXPECT_EQ(ColumnsOf("RETURNS_GRID").front(), "RETURN_INT");
}

// ---- Grids, reports and links ----

class GridViewsTest : public test::ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    // The rows common to the tests of this class. Each test then loads its own file on top and
    // installs the views before it reads them.
    Load("people.sql");
  }

  // Row aKey of a table or view, by column name.
  NamedRow RowOf(const std::string& aName, const std::string& aKeyColumn, int aKey) {
    // The names and the key are put into the SQL as text, which is fine for the literals the tests
    // pass. The key column may belong to a table or a view, so one helper serves both sides of a
    // comparison.
    const test::Result result =
        Select("SELECT * FROM " + aName + " WHERE " + aKeyColumn + " = " + std::to_string(aKey));
    // The key has to select exactly one row. CONTACTS_GRID has two rows for contact 1, so its test
    // reads the grid with a query of its own and uses this helper just for the table.
    EXPECT_EQ(result.Rows.size(), 1u) << aName << " " << aKey;
    // EXPECT does not stop the function, so an empty result is caught here and gives an empty row
    // instead of a request for row 0.
    return result.Rows.empty() ? NamedRow{} : result.Named(0);
  }
};

TEST_F(GridViewsTest, ContactsGridGivesOneRowPerContractAndOneForAContactWithout) {
  Load("contacts.sql");
  // Contact 1 gets values in its null columns before it is compared, so that a column the view
  // mixes up is not hidden by null standing on both sides.
  FillNullColumns("CONTACTS", "CONTACT_INT", 1);
  InstallViews();

  // The expected list starts with the columns read from the CONTACTS table and not with a fixed
  // list, so the grid has to follow the table. The eight contract columns come after them, in this
  // order.
  std::vector<std::string> columns = ColumnsOf("CONTACTS");
  for (const char* name :
       {"CONTRACT_ACTIVE", "CONTRACT_STARTS", "CONTRACT_ENDS", "CONTRACT_APPLIED",
        "CONTRACT_PURCHASED", "CONTRACT_USED", "CONTRACT_BALANCE", "CONTRACT_TYPE"}) {
    columns.push_back(name);
  }
  // Contact 1 has two contracts. CONTRACT_TYPE as the second sort key fixes which of its rows
  // comes first, so the checks by position below are reliable.
  const test::Result grid =
      Select("SELECT * FROM CONTACTS_GRID ORDER BY CONTACT_INT, CONTRACT_TYPE");
  EXPECT_EQ(grid.Columns, columns);
  // The lines below take rows 0 to 2 by position, so the test has to stop if there are fewer.
  ASSERT_EQ(grid.Rows.size(), 3u);

  // The table row serves as the expected value for the columns that the grid passes through. It is
  // read once and used for both contracts of this contact.
  const NamedRow grace = RowOf("CONTACTS", "CONTACT_INT", 1);
  // The first argument is the view's row, the second the table's row, and the third lists the
  // values that the view adds or changes. In both contract rows the balance equals purchased minus
  // used: 10.0 - 4.0 = 6.0 here and 5.5 - 0.5 = 5.0 in the next.
  ExpectRow(grid.Named(0), grace,
            {{"CONTRACT_ACTIVE", 1},
             {"CONTRACT_STARTS", "2024-01-01 00:00:00.000"},
             {"CONTRACT_ENDS", "2024-12-31 00:00:00.000"},
             {"CONTRACT_APPLIED", "2024-01-02 09:30:00.000"},
             {"CONTRACT_PURCHASED", 10.0},
             {"CONTRACT_USED", 4.0},
             {"CONTRACT_BALANCE", 6.0},
             {"CONTRACT_TYPE", 1}});
  ExpectRow(grid.Named(1), grace,
            {{"CONTRACT_ACTIVE", 0},
             {"CONTRACT_STARTS", "2023-01-01 00:00:00.000"},
             {"CONTRACT_ENDS", "2023-12-31 00:00:00.000"},
             {"CONTRACT_APPLIED", Null},
             {"CONTRACT_PURCHASED", 5.5},
             {"CONTRACT_USED", 0.5},
             {"CONTRACT_BALANCE", 5.0},
             {"CONTRACT_TYPE", 2}});
  // Contact 2 has no contract. Its row must stay in the grid, with null in the eight contract
  // columns, and not drop out of the join.
  ExpectRow(grid.Named(2), RowOf("CONTACTS", "CONTACT_INT", 2),
            {{"CONTRACT_ACTIVE", Null},
             {"CONTRACT_STARTS", Null},
             {"CONTRACT_ENDS", Null},
             {"CONTRACT_APPLIED", Null},
             {"CONTRACT_PURCHASED", Null},
             {"CONTRACT_USED", Null},
             {"CONTRACT_BALANCE", Null},
             {"CONTRACT_TYPE", Null}});
}

TEST_F(GridViewsTest, ContactsGridCarriesACustomColumnBeforeTheContractColumns) {
  Load("contacts.sql");
  InstallViews();
  // The column is added while the views are already installed, as in a database that is in use.
  // The second InstallViews then has to work on the altered table.
  Sql("ALTER TABLE CONTACTS ADD COLUMN SHOE_SIZE INTEGER");
  Sql("UPDATE CONTACTS SET SHOE_SIZE = 44 WHERE CONTACT_INT = 2");
  InstallViews();

  const std::vector<std::string> columns = ColumnsOf("CONTACTS_GRID");
  const auto custom = std::find(columns.begin(), columns.end(), "SHOE_SIZE");
  // The lines below read the neighbours of this position, which is not possible at the end of the
  // list.
  ASSERT_NE(custom, columns.end());
  // SQLite appends an added column at the end of its table, so SHOE_SIZE follows EXTERNAL_ID, the
  // last column CONTACTS had before, and the contract columns move one place back.
  EXPECT_EQ(*(custom - 1), "EXTERNAL_ID");
  EXPECT_EQ(*(custom + 1), "CONTRACT_ACTIVE");
  // Contact 1 appears once per contract, so its null shows twice. The value 44 shows once, on the
  // contact without a contract.
  EXPECT_EQ(Select("SELECT CONTACT_INT, SHOE_SIZE FROM CONTACTS_GRID ORDER BY CONTACT_INT").Rows,
            (std::vector<Row>{{1, Null}, {1, Null}, {2, 44}}));
}

// Runs the same tests on two view names, so both views have to give the same columns and the same
// rows. The rows of people.sql come with GridViewsTest.
class HotTipsGridTest : public GridViewsTest, public testing::WithParamInterface<const char*> {};

TEST_P(HotTipsGridTest, ColumnsAndTheFullRow) {
  Load("hottips.sql");
  FillNullColumns("HOTTIPS", "HOTTIP_INT", 1);
  InstallViews();
  const std::string view = GetParam();
  // The order counts as well as the names. The computed columns stand among the stored ones, for
  // example HOTTIP_STATUS_STR directly behind HOTTIP_STATUS.
  EXPECT_EQ(
      ColumnsOf(view),
      (std::vector<std::string>{
          "HOTTIP_INT",   "HOTTIP_ID",     "HOTTIP_NAME",  "HOTTIP_STATUS",   "HOTTIP_STATUS_STR",
          "DESCRIPTION",  "BODY",          "ATTACHMENTS",  "HAS_ATTACHMENTS", "PRODUCT_INT",
          "CATEGORY_INT", "CATEGORY_NAME", "PRODUCT_NAME", "OWNER_INT",       "OWNER_NAME",
          "CREATED_BY",   "CREATED_NAME",  "CREATED_ON",   "MODIFIED_BY",     "MODIFIED_NAME",
          "MODIFIED_ON",  "PRINTABLE",     "EMAILABLE",    "PUBLISHABLE",     "KEYWORDS"}));
  // The list covers the columns whose value is not simply that of the HOTTIPS row: the status
  // text, the flag, the names found through other tables and the keywords joined with commas. The
  // remaining columns are compared with the table.
  ExpectRow(RowOf(view, "HOTTIP_INT", 1), RowOf("HOTTIPS", "HOTTIP_INT", 1),
            {{"HOTTIP_STATUS_STR", "Pending"},
             {"BODY", ""},
             {"ATTACHMENTS", ""},
             {"HAS_ATTACHMENTS", 1},
             {"CATEGORY_NAME", "Hardware"},  // the product's category, not the tip's own
             {"PRODUCT_NAME", "Router"},
             {"OWNER_NAME", "ada"},
             {"CREATED_NAME", "bob"},
             {"MODIFIED_NAME", "dee"},
             {"KEYWORDS", "router,reset,network"}});
}

TEST_P(HotTipsGridTest, StatusTextsAttachmentFlagsKeywordsAndMissingUsers) {
  Load("hottips.sql");
  InstallViews();
  // Tips 3 to 6 have no matching owner, creator or category and still get a row, with null in
  // those columns. A status outside the known values and a missing status both give "(unknown)",
  // while a tip without keywords gives null and not an empty list.
  EXPECT_EQ(Select("SELECT HOTTIP_INT, HOTTIP_STATUS_STR, HAS_ATTACHMENTS, KEYWORDS, OWNER_NAME, "
                   "CREATED_NAME, CATEGORY_NAME FROM " +
                   std::string(GetParam()) + " ORDER BY HOTTIP_INT")
                .Rows,
            (std::vector<Row>{
                {1, "Pending", 1, "router,reset,network", "ada", "bob", "Hardware"},
                {2, "Active", 0, Null, "bob", "ada", "Software"},  // ATTACHMENTS ''
                {3, "Inactive", 1, Null, Null, Null, Null},        // ATTACHMENTS NULL
                {4, "Template", 1, Null, Null, Null, Null},
                {5, "(unknown)", 0, Null, Null, Null, Null},  // status 7
                {6, "(unknown)", 1, Null, Null, Null, Null},  // no status
            }));
}

// A view name is a valid test name as it stands, so a failure tells which of the two views
// differs.
INSTANTIATE_TEST_SUITE_P(BothNames, HotTipsGridTest,
                         testing::Values("HOTTIPS_GRID", "HOTTIPS_GRID_KEYWORDS"),
                         [](const testing::TestParamInfo<const char*>& aInfo) {
                           return std::string(aInfo.param);
                         });

// The inquiry columns both inquiry views begin with.
const std::vector<std::string> kInquiryLeadColumns = {"INQUIRY_INT",
                                                      "INQUIRY_ID",
                                                      "NUMBER",
                                                      "CONTACT_ID",
                                                      "CONTRACT_INT",
                                                      "CONPIDSID",
                                                      "CONALTID",
                                                      "EXTERNAL_ID",
                                                      "CONTACT_NAME",
                                                      "CONTACT_COMPANY",
                                                      "CONTACT_PHONE",
                                                      "CONTACT_EXTENSION",
                                                      "CONTACT_FAX",
                                                      "CONTACT_EMAIL",
                                                      "CONTACT_ADDRESS1",
                                                      "CONTACT_ADDRESS2",
                                                      "CONTACT_CITY",
                                                      "CONTACT_STATE",
                                                      "CONTACT_ZIP",
                                                      "CONTACT_COUNTRY",
                                                      "CONTACT_USER_FIELD1",
                                                      "CONTACT_USER_FIELD2",
                                                      "CONTACT_USER_FIELD3",
                                                      "CONTACT_USER_FIELD4",
                                                      "CONTACT_USER_FIELD5",
                                                      "CONTACT_USER_FIELD6",
                                                      "CONTACT_USER_FIELD7",
                                                      "PRIORITY_INT"};

// aHead is taken by value, so the caller's list, here the shared kInquiryLeadColumns, stays as it
// is while the copy grows and is returned.
std::vector<std::string> Concat(std::vector<std::string> aHead,
                                const std::vector<std::string>& aTail) {
  aHead.insert(aHead.end(), aTail.begin(), aTail.end());
  return aHead;
}

TEST_F(GridViewsTest, InquiriesGridColumnsAndTheFullRow) {
  Load("inquiries.sql");
  // Fills the null columns of inquiry 1 before the views are read, so that the comparison of the
  // passed-through columns rests on real values.
  FillNullColumns("INQUIRIES", "INQUIRY_INT", 1);
  InstallViews();
  // Behind the shared 28 columns the two inquiry views go separate ways, so each test has its own
  // tail. The grid puts IMPORTANCE before the priority's name and has the text column STATE behind
  // STATE_INT.
  EXPECT_EQ(ColumnsOf("INQUIRIES_GRID"), Concat(kInquiryLeadColumns, {"IMPORTANCE",
                                                                      "PRIORITY_NAME",
                                                                      "HIGH_TEXT",
                                                                      "HIGH_BACK",
                                                                      "NORMAL_TEXT",
                                                                      "NORMAL_BACK",
                                                                      "LINE",
                                                                      "START_DATE",
                                                                      "START_USER_INT",
                                                                      "START_USER_NAME",
                                                                      "ASSIGNED_TYPE",
                                                                      "ASSIGNED_USERDEPT_INT",
                                                                      "ASSIGNED_TO",
                                                                      "ESCALATE_TYPE",
                                                                      "ESCALATE_USERDEPT_INT",
                                                                      "ESCALATE_ON",
                                                                      "ESCALATE_PRIORITY_INT",
                                                                      "CATEGORY_INT",
                                                                      "CATEGORY",
                                                                      "PRODUCT_INT",
                                                                      "PRODUCT",
                                                                      "DESCRIPTION",
                                                                      "NOTES",
                                                                      "STATUS",
                                                                      "STATE_INT",
                                                                      "STATE",
                                                                      "PREVENT",
                                                                      "PREVENT_NOTES",
                                                                      "LAST_MODIFIED_ON",
                                                                      "LAST_MODIFIED_BY",
                                                                      "DUE_DATE",
                                                                      "OPENED_USER_INT",
                                                                      "LOCKED_USER_INT",
                                                                      "BILLABLE",
                                                                      "ORIGINAL_PROBLEM",
                                                                      "DATA_DIR",
                                                                      "INQUIRY_STATE",
                                                                      "FINISHED",
                                                                      "USER_FLAG",
                                                                      "SYSTEM_FLAG",
                                                                      "WAIT_DATETIME",
                                                                      "SCHEDULED_DATETIME",
                                                                      "CREATED_ON",
                                                                      "STATUS_FIELD1",
                                                                      "STATUS_FIELD2",
                                                                      "STATUS_FIELD3",
                                                                      "STATUS_FIELD4",
                                                                      "STATUS_FIELD5",
                                                                      "STATUS_FIELD6",
                                                                      "STATUS_NOTES"}));
  // START_USER_NAME is the full name here, whereas the report's START_USERNAME for the same
  // inquiry is "ada". The category differs as well: the grid gives "Software" and the report
  // "Hardware" for inquiry 1.
  ExpectRow(RowOf("INQUIRIES_GRID", "INQUIRY_INT", 1), RowOf("INQUIRIES", "INQUIRY_INT", 1),
            {{"IMPORTANCE", 9},
             {"PRIORITY_NAME", "Urgent"},
             {"HIGH_TEXT", 16777215},
             {"HIGH_BACK", 255},
             {"NORMAL_TEXT", 0},
             {"NORMAL_BACK", 65535},
             {"START_USER_NAME", "Ada Lovelace"},
             {"ASSIGNED_TO", "Bob Stone"},
             {"CATEGORY", "Software"},  // the inquiry's own category
             {"PRODUCT", "Router"},
             {"STATE", "Open"}});
}

TEST_F(GridViewsTest, InquiriesReportColumnsAndTheFullRow) {
  Load("inquiries.sql");
  FillNullColumns("INQUIRIES", "INQUIRY_INT", 1);
  InstallViews();
  // Against the grid, the report names the importance PRIORITY_IMPORTANCE and puts it behind
  // PRIORITY_NAME, has STATE_INT late in the list and no STATE text, and ends with the two sums of
  // minutes.
  EXPECT_EQ(ColumnsOf("INQUIRIES_REPORT"), Concat(kInquiryLeadColumns, {"PRIORITY_NAME",
                                                                        "PRIORITY_IMPORTANCE",
                                                                        "HIGH_TEXT",
                                                                        "HIGH_BACK",
                                                                        "NORMAL_TEXT",
                                                                        "NORMAL_BACK",
                                                                        "LINE",
                                                                        "START_DATE",
                                                                        "START_USER_INT",
                                                                        "START_USERNAME",
                                                                        "ASSIGNED_TYPE",
                                                                        "ASSIGNED_USERDEPT_INT",
                                                                        "ASSIGNED_TO",
                                                                        "ESCALATE_TYPE",
                                                                        "ESCALATE_USERDEPT_INT",
                                                                        "ESCALATE_ON",
                                                                        "ESCALATE_PRIORITY_INT",
                                                                        "CATEGORY_INT",
                                                                        "CATEGORY_NAME",
                                                                        "PRODUCT_INT",
                                                                        "PRODUCT_NAME",
                                                                        "DESCRIPTION",
                                                                        "NOTES",
                                                                        "STATUS",
                                                                        "PREVENT",
                                                                        "PREVENT_NOTES",
                                                                        "LAST_MODIFIED_ON",
                                                                        "LAST_MODIFIED_BY",
                                                                        "DUE_DATE",
                                                                        "OPENED_USER_INT",
                                                                        "LOCKED_USER_INT",
                                                                        "BILLABLE",
                                                                        "ORIGINAL_PROBLEM",
                                                                        "DATA_DIR",
                                                                        "INQUIRY_STATE",
                                                                        "FINISHED",
                                                                        "USER_FLAG",
                                                                        "SYSTEM_FLAG",
                                                                        "WAIT_DATETIME",
                                                                        "SCHEDULED_DATETIME",
                                                                        "STATE_INT",
                                                                        "CREATED_ON",
                                                                        "STATUS_FIELD1",
                                                                        "STATUS_FIELD2",
                                                                        "STATUS_FIELD3",
                                                                        "STATUS_FIELD4",
                                                                        "STATUS_FIELD5",
                                                                        "STATUS_FIELD6",
                                                                        "STATUS_NOTES",
                                                                        "SUM_LOG_MINUTES",
                                                                        "SUM_BILL_MINUTES"}));
  // Two time logs belong to this inquiry, yet RowOf demands exactly one row. A plain join to the
  // logs would give two rows; the minutes have to be summed per inquiry.
  ExpectRow(RowOf("INQUIRIES_REPORT", "INQUIRY_INT", 1), RowOf("INQUIRIES", "INQUIRY_INT", 1),
            {{"PRIORITY_NAME", "Urgent"},
             {"PRIORITY_IMPORTANCE", 9},
             {"HIGH_TEXT", 16777215},
             {"HIGH_BACK", 255},
             {"NORMAL_TEXT", 0},
             {"NORMAL_BACK", 65535},
             {"START_USERNAME", "ada"},
             {"ASSIGNED_TO", "Bob Stone"},
             {"CATEGORY_NAME", "Hardware"},  // the product's category
             {"PRODUCT_NAME", "Router"},
             {"SUM_LOG_MINUTES", 45},     // both logs
             {"SUM_BILL_MINUTES", 20}});  // the billable one
}

TEST_F(GridViewsTest, InquiryAssigneesAndMinutesWithoutTimeLogs) {
  Load("inquiries.sql");
  InstallViews();
  // Inquiry 1 is assigned to a person and inquiry 2 to the department Sales. Inquiry 3 has neither
  // and gets a fixed text, in capitals here and in small letters in the report below. The compare
  // is exact, so the two spellings must stay as they are.
  EXPECT_EQ(Select("SELECT INQUIRY_INT, ASSIGNED_TO, START_USER_NAME, PRIORITY_NAME, STATE "
                   "FROM INQUIRIES_GRID ORDER BY INQUIRY_INT")
                .Rows,
            (std::vector<Row>{{1, "Bob Stone", "Ada Lovelace", "Urgent", "Open"},
                              {2, "Sales", "Dee Holt", "Low", "Closed"},
                              {3, "<UNKNOWN>", Null, Null, "<unknown>"}}));
  // Inquiries 2 and 3 have no time logs. SUM over no rows is null in SQL, so the expected 0 means
  // that the view has to replace it.
  EXPECT_EQ(Select("SELECT INQUIRY_INT, ASSIGNED_TO, START_USERNAME, SUM_LOG_MINUTES, "
                   "SUM_BILL_MINUTES FROM INQUIRIES_REPORT ORDER BY INQUIRY_INT")
                .Rows,
            (std::vector<Row>{{1, "Bob Stone", "ada", 45, 20},
                              {2, "Sales", "dee", 0, 0},
                              {3, "<unknown>", Null, 0, 0}}));
}

TEST_F(GridViewsTest, InquiryStateTexts) {
  Load("inquiries.sql");
  InstallViews();
  // 0 to 6 are the states with a text of their own. The value behind the last one, a negative
  // value and null check the fallback at both ends and for a missing state.
  const std::pair<Cell, Cell> kStates[] = {
      {0, "New"},     {1, "Open"},   {2, "ReOpen"},    {3, "Scheduled"},  {4, "Wait"},
      {5, "Closed*"}, {6, "Closed"}, {7, "<unknown>"}, {-1, "<unknown>"}, {Null, "<unknown>"}};
  for (const auto& [state, text] : kStates) {
    // Names the state in a failure message, since all ten passes share the same expectation line.
    SCOPED_TRACE(testing::PrintToString(state));
    // A new command for each pass, so no parameter value or type is left over from the state
    // before.
    TDBCommand update(fConnection);
    update.SetCommandText("UPDATE INQUIRIES SET STATE_INT = :S WHERE INQUIRY_INT = 3");
    // A Cell holds one of several types. The numbers in the table are 64-bit integers; the one
    // entry that is not a number is Null, and it takes the other branch.
    if (std::holds_alternative<std::int64_t>(state.Value())) {
      update.ParamByName("S").SetLargeInt(std::get<std::int64_t>(state.Value()));
    } else {
      // Binds a null of integer type. The same UPDATE then serves for numbers and for null,
      // without a second SQL text.
      update.ParamByName("S").Clear(TFieldType::ftInteger);
    }
    update.Execute();
    // A view computes its rows when it is read, so the update shows up without installing the
    // views again. Inquiry 3 is reused for each state.
    EXPECT_EQ(Select("SELECT STATE FROM INQUIRIES_GRID WHERE INQUIRY_INT = 3").Rows,
              std::vector<Row>{{text}});
  }
}

// The exact columns of the grid. The report's test takes this list and removes IMPORTANCE, so a
// column that is added to just one of the two views makes the other test fail.
const std::vector<std::string> kKnownIssueColumns = {
    "ISSUE_INT",     "ISSUE_ID",         "ISSUE_NUMBER", "ISSUE_TYPE",      "PRIORITY_INT",
    "PRIORITY_NAME", "HIGH_TEXT",        "HIGH_BACK",    "NORMAL_TEXT",     "NORMAL_BACK",
    "IMPORTANCE",    "STATUS",           "CREATED_BY",   "CREATED_BY_NAME", "CREATED_ON",
    "OWNER_INT",     "OWNER_TYPE",       "OWNER_NAME",   "EST_COMPLETION",  "ISSUE_NOTES",
    "TECH_NOTES",    "RESOLUTION_NOTES", "FIXED_BY",     "FIXED_BY_NAME",   "FIXED_ON",
    "DESCRIPTION",   "PRODUCT_INT",      "PRODUCT_NAME", "CATEGORY_NAME",   "LOGGED_VERSION",
    "FIXED_VERSION", "RELEASE_NOTES",    "EFFORT",       "USER_FLAG"};

// What issue 1 shows from other tables: its priority, the names of its users, its product and
// category. Both views must agree on these values, so they are written once; the grid's test adds
// its own differences.
const NamedRow kKnownIssueOneJoined = {{"PRIORITY_NAME", "Low"},   {"HIGH_TEXT", 255},
                                       {"HIGH_BACK", 16777215},    {"NORMAL_TEXT", 0},
                                       {"NORMAL_BACK", 16777215},  {"CREATED_BY_NAME", "bob"},
                                       {"OWNER_NAME", "ada"},      {"FIXED_BY_NAME", "dee"},
                                       {"PRODUCT_NAME", "Editor"}, {"CATEGORY_NAME", "Software"}};

TEST_F(GridViewsTest, KnownIssuesGridLeavesTheNotesEmpty) {
  Load("known_issues.sql");
  FillNullColumns("KNOWN_ISSUES", "ISSUE_INT", 1);
  InstallViews();
  EXPECT_EQ(ColumnsOf("KNOWN_ISSUES_GRID"), kKnownIssueColumns);
  // Works on a copy, so the additions for the grid do not reach the report's test.
  NamedRow computed = kKnownIssueOneJoined;
  computed.insert({{"IMPORTANCE", 1},
                   {"ISSUE_NOTES", ""},
                   {"TECH_NOTES", ""},
                   {"RESOLUTION_NOTES", ""},
                   {"RELEASE_NOTES", ""}});
  // The four notes listed above override the values from the table row. Without them the
  // comparison would expect the grid to show the stored notes.
  ExpectRow(RowOf("KNOWN_ISSUES_GRID", "ISSUE_INT", 1), RowOf("KNOWN_ISSUES", "ISSUE_INT", 1),
            computed);
}

TEST_F(GridViewsTest, KnownIssuesReportHasTheNotesAndNoImportance) {
  Load("known_issues.sql");
  FillNullColumns("KNOWN_ISSUES", "ISSUE_INT", 1);
  InstallViews();
  std::vector<std::string> columns = kKnownIssueColumns;
  // Relies on IMPORTANCE being in the list: erase must not be given the end position, so removing
  // the name from kKnownIssueColumns breaks this line too.
  columns.erase(std::find(columns.begin(), columns.end(), "IMPORTANCE"));
  EXPECT_EQ(ColumnsOf("KNOWN_ISSUES_REPORT"), columns);
  // No notes are listed as changed, so here they are compared with what the table holds.
  ExpectRow(RowOf("KNOWN_ISSUES_REPORT", "ISSUE_INT", 1), RowOf("KNOWN_ISSUES", "ISSUE_INT", 1),
            kKnownIssueOneJoined);
  // The comparison above would also hold if table and view both had no notes. The literal texts
  // prove that the report really shows them.
  EXPECT_EQ(Select("SELECT ISSUE_NOTES, TECH_NOTES, RESOLUTION_NOTES, RELEASE_NOTES FROM "
                   "KNOWN_ISSUES_REPORT WHERE ISSUE_INT = 1")
                .Rows,
            (std::vector<Row>{{"Seen twice", "Race in save", "Lock added", "Fixed in 2.1"}}));
}

TEST_F(GridViewsTest, KnownIssueOwnersByOwnerType) {
  Load("known_issues.sql");
  InstallViews();
  for (const char* view : {"KNOWN_ISSUES_GRID", "KNOWN_ISSUES_REPORT"}) {
    SCOPED_TRACE(view);
    // Two kinds of missing owner are kept apart. An owner type that is neither user nor department
    // gives the text "Unknown", while a user key that matches no row gives null. Both views have
    // to follow the same rule.
    EXPECT_EQ(Select("SELECT ISSUE_INT, OWNER_NAME, CREATED_BY_NAME FROM " + std::string(view) +
                     " ORDER BY ISSUE_INT")
                  .Rows,
              (std::vector<Row>{{1, "ada", "bob"},     // a user
                                {2, "Sales", Null},    // a department; no such creator
                                {3, "Unknown", Null},  // owner type 5
                                {4, Null, Null}}));    // no such user
  }
}

TEST_F(GridViewsTest, ReturnsGridListsOnlyReturnsWhoseCreatorExists) {
  Load("returns.sql");
  FillNullColumns("RETURNS", "RETURN_INT", 1);
  InstallViews();
  // Each user key is followed by the column with that user's name, except for the owner, where
  // OWNER_TYPE comes first because it decides whether OWNER_INT is a user or a department.
  EXPECT_EQ(ColumnsOf("RETURNS_GRID"),
            (std::vector<std::string>{"RETURN_INT",       "RETURN_ID",
                                      "RETURN_NUMBER",    "INQUIRY_INT",
                                      "INQUIRY_NUMBER",   "CREATED_BY",
                                      "CREATED_BY_NAME",  "CREATED_ON",
                                      "AUTHORIZED_BY",    "AUTHORIZED_BY_NAME",
                                      "AUTHORIZED_ON",    "CUSTOMER_NAME",
                                      "COMPANY_NAME",     "PRODUCT_INT",
                                      "PRODUCT_NAME",     "CATEGORY_NAME",
                                      "SERIAL_NUMBER",    "DESCRIPTION",
                                      "RETURN_NOTES",     "SHIPPING_NOTES",
                                      "RETURN_TYPE",      "RECEIVED_BY",
                                      "RECEIVED_BY_NAME", "RECEIVED_ON",
                                      "SHIPPER",          "SHIPPED_DATE",
                                      "STATUS",           "USER_1",
                                      "USER_2",           "USER_3",
                                      "USER_4",           "COMPLETE",
                                      "OWNER_TYPE",       "OWNER_INT",
                                      "OWNER_NAME"}));
  // The people appear with their full names here, as in "Ada Lovelace"; the tasks grid shows "ada"
  // for its creator. The two grids do not share one rule for names.
  ExpectRow(RowOf("RETURNS_GRID", "RETURN_INT", 1), RowOf("RETURNS", "RETURN_INT", 1),
            {{"CREATED_BY_NAME", "Ada Lovelace"},
             {"AUTHORIZED_BY_NAME", "Bob Stone"},
             {"PRODUCT_NAME", "Router"},
             {"CATEGORY_NAME", "Hardware"},
             {"RECEIVED_BY_NAME", "Dee Holt"},
             {"OWNER_NAME", "Cy Young"}});
  // Return 2 is missing from the expected rows because its creator does not exist. A missing
  // authorizer or owner does not remove a row but gives null, as in returns 3 and 4. The creator
  // therefore acts like an inner join and the others like outer joins.
  EXPECT_EQ(Select("SELECT RETURN_INT, CREATED_BY_NAME, AUTHORIZED_BY_NAME, OWNER_NAME "
                   "FROM RETURNS_GRID ORDER BY RETURN_INT")
                .Rows,
            (std::vector<Row>{{1, "Ada Lovelace", "Bob Stone", "Cy Young"},
                              {3, "Bob Stone", Null, "Support"},  // a department
                              {4, "Dee Holt", Null, Null}}));     // owner type 3
}

TEST_F(GridViewsTest, TasksGridColumnsAndTheFullRow) {
  Load("tasks.sql");
  FillNullColumns("TASKS", "TASK_INT", 1);
  InstallViews();
  // Priority and escalation priority are separate lookups with separate names: PRIORITY_NAME has
  // the colours and IMPORTANCE beside it, while the escalation gives just
  // ESCALATION_PRIORITY_NAME.
  EXPECT_EQ(ColumnsOf("TASKS_GRID"), (std::vector<std::string>{"TASK_INT",
                                                               "TASK_ID",
                                                               "NAME",
                                                               "NOTES",
                                                               "STATUS",
                                                               "USERFLAG",
                                                               "DUEDATE",
                                                               "PROGRESS",
                                                               "COMPLETE",
                                                               "CATEGORY",
                                                               "LINKTYPE",
                                                               "LINK_INT",
                                                               "LINK_NAME",
                                                               "COMPANY_NAME",
                                                               "CREATED_BY",
                                                               "CREATED_NAME",
                                                               "CREATED_ON",
                                                               "OWNER_TYPE",
                                                               "OWNER_INT",
                                                               "OWNER_NAME",
                                                               "UPDATED_BY",
                                                               "UPDATED_NAME",
                                                               "UPDATED_ON",
                                                               "PRIORITY_INT",
                                                               "PRIORITY_NAME",
                                                               "HIGH_TEXT",
                                                               "HIGH_BACK",
                                                               "NORMAL_TEXT",
                                                               "NORMAL_BACK",
                                                               "IMPORTANCE",
                                                               "ESCALATE_ON",
                                                               "ESCALATION_PRIORITY_INT",
                                                               "ESCALATION_PRIORITY_NAME",
                                                               "ESCALATION_USER_INT",
                                                               "ESCALATION_USER_TYPE",
                                                               "ESCALATION_TO_NAME",
                                                               "PREREQUISITE",
                                                               "EFFORT"}));
  // The colours and the importance are those of the task's own priority, "Urgent", and not those
  // of the escalation priority, "Low". The users appear by their short names.
  ExpectRow(RowOf("TASKS_GRID", "TASK_INT", 1), RowOf("TASKS", "TASK_INT", 1),
            {{"NOTES", ""},  // the task has notes; the grid leaves them out
             {"LINK_NAME", "Grace Hopper"},
             {"COMPANY_NAME", "Navy Labs"},
             {"CREATED_NAME", "ada"},
             {"OWNER_NAME", "bob"},
             {"UPDATED_NAME", "dee"},
             {"PRIORITY_NAME", "Urgent"},
             {"HIGH_TEXT", 16777215},
             {"HIGH_BACK", 255},
             {"NORMAL_TEXT", 0},
             {"NORMAL_BACK", 65535},
             {"IMPORTANCE", 9},
             {"ESCALATION_PRIORITY_NAME", "Low"},
             {"ESCALATION_TO_NAME", "cy"}});
}

TEST_F(GridViewsTest, TasksShowWhatTheirLinkTypeNames) {
  Load("tasks.sql");
  InstallViews();
  // The link type decides what LINK_NAME means: the contact's name, the number of the inquiry or
  // the number of the known issue. COMPANY_NAME is filled for a contact and an inquiry. A contact
  // link whose contact does not exist gives null in both, unlike link type 0. Owner types other
  // than user and department give null, where the known issue views give "Unknown".
  EXPECT_EQ(Select("SELECT TASK_INT, LINK_NAME, COMPANY_NAME, OWNER_NAME, ESCALATION_TO_NAME, "
                   "ESCALATION_PRIORITY_NAME FROM TASKS_GRID ORDER BY TASK_INT")
                .Rows,
            (std::vector<Row>{
                {1, "Grace Hopper", "Navy Labs", "bob", "cy", "Low"},     // contact; users
                {2, "INQ-0001", "Acme Tools", "Sales", "Support", Null},  // inquiry; departments
                {3, "KI-0001", "", Null, Null, "Urgent"},                 // known issue; types 2
                {4, "", "", Null, Null, Null},                            // link type 0; no types
                {5, Null, Null, Null, Null, Null},                        // no such contact
            }));
}

TEST_F(GridViewsTest, InquiryLinksListsInquiryAttachmentsAndEveryMessage) {
  Load("links.sql");
  InstallViews();
  // Attachments and messages are numbered apart, so LINK_INT 1 occurs under both types. A link is
  // identified by LINK_TYPE and LINK_INT together, and sorting by both makes the order certain.
  const test::Result links = Select("SELECT * FROM INQUIRY_LINKS ORDER BY LINK_TYPE, LINK_INT");
  EXPECT_EQ(links.Columns, (std::vector<std::string>{"LINK_TYPE", "LINK_INT", "LINK_ID",
                                                     "ATTACHMENT_TYPE", "ATTACHMENT_LINK",
                                                     "DESCRIPTION", "LINK_DATE", "INQUIRY_INT"}));
  // Rows with LINK_TYPE 1 are attachments and carry the key of their inquiry; attachment 2 is not
  // in the list, because only those of inquiries belong here. Rows with LINK_TYPE 2 are messages.
  // They show their message id as the link, ATTACHMENT_TYPE 0 and no inquiry key, so a reader
  // cannot find the messages of one inquiry through INQUIRY_INT in this view.
  EXPECT_EQ(
      links.Rows,
      (std::vector<Row>{{1, 1, "{2F8C6E14-9A3B-4D57-8E12-C4B7A9D10001}", 3, "/files/manual.pdf",
                         "manual.pdf", "2024-03-01 08:00:00.000", 7},
                        {1, 3, "{2F8C6E14-9A3B-4D57-8E12-C4B7A9D10003}", 1,
                         "https://example.org/log", "log", Null, 8},
                        {2, 1, "{7A1E5C39-4D2F-4B86-A0E7-9C3D5B2F0001}", 0, "<a1@mail.example.org>",
                         "Printer on fire", "2024-03-03 12:00:00.000", Null},
                        {2, 2, "{7A1E5C39-4D2F-4B86-A0E7-9C3D5B2F0002}", 0, "<b2@mail.example.org>",
                         Null, Null, Null}}));
}

TEST_F(GridViewsTest, IntakeQuestionsUsedGivesARowPerFormAndOneForAnUnusedQuestion) {
  Load("links.sql");
  InstallViews();
  // Question 1 is on two forms, so FORM_INT is needed as the second sort key to fix the order of
  // its rows.
  const test::Result used =
      Select("SELECT * FROM INTAKE_QUESTIONS_USED ORDER BY QUESTION_INT, FORM_INT");
  EXPECT_EQ(used.Columns,
            (std::vector<std::string>{"FORM_INT", "QUESTION_INT", "QUESTION_ID", "QUESTION_CODE",
                                      "QUESTION", "ANSWER_TYPE", "ANSWER_VALUES", "DEFAULT_VALUE",
                                      "CMFIELD_DEFAULT", "PRODUCT_INT"}));
  // Question 1 without the leading FORM_INT. Its columns must be the same on each form, so they
  // are written once and used for two expected rows.
  const Row os = {1,       "{3E6A9D42-1C7B-4F05-9B28-E5A1C7D30001}",
                  "OS",    "Which system?",
                  2,       "Linux;Other",
                  "Linux", "OS_FIELD",
                  1};
  // Puts the form key in front of the question's columns: onForm(2, os) starts with 2, then 1 for
  // QUESTION_INT. The question is taken by reference and copied, so os can be used again.
  auto onForm = [](Cell aForm, const Row& aQuestion) {
    Row row{aForm};
    row.insert(row.end(), aQuestion.begin(), aQuestion.end());
    return row;
  };
  // Question 2 is on no form and still has one row, with null as its form. Question 3 is on form 2
  // alone. A question therefore gives as many rows as it has forms, but at least one, and counting
  // rows does not count questions.
  EXPECT_EQ(used.Rows, (std::vector<Row>{onForm(1, os),
                                         onForm(2, os),
                                         {Null, 2, "{3E6A9D42-1C7B-4F05-9B28-E5A1C7D30002}", "AGE",
                                          "How old is it?", 1, Null, Null, Null, Null},
                                         {2, 3, "{3E6A9D42-1C7B-4F05-9B28-E5A1C7D30003}", "SERIAL",
                                          "Serial number?", 0, Null, Null, Null, 2}}));
}

}  // namespace
}  // namespace zorb
