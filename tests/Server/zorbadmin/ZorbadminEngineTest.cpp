// can-delete-user, delete-priority, stats and pragma, run as a process on real
// database files.
#include <gtest/gtest.h>

#include "AdminTestSupport.h"

namespace zorb::test {
namespace {

std::string Fixture(const std::string& aName) {
  return ReadFile(std::string(ZORB_FIXTURES_DIR) + "/views/" + aName);
}

// gtest builds a new fixture object for each test, so every test changes a database of its own in
// its own directory.
class EngineCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tables have to exist before people.sql can fill them.
    fDb = MakeHelpdesk(fDir);
    Sql(fDb, Fixture("people.sql"));
  }

  // Puts the database switch first, and RunAdmin replaces "@db" with the path that fDb holds.
  // Callers must not add the switch themselves, since a second one is refused.
  // SameRowsInEveryFormat does not pass through here, so its callers write the switch out.
  ProcessResult Admin(const std::vector<std::string>& aArgs) {
    std::vector<std::string> args{"-database:@db"};
    args.insert(args.end(), aArgs.begin(), aArgs.end());
    return RunAdmin(fDir, args);
  }

  // The rows of aSQL's two columns as zorbadmin prints them, header first.
  TRows Rows(const std::string& aSQL, const std::vector<std::string>& aHeader) {
    // The header names serve twice, as the first row and as the columns to select, so they must be
    // spelled as zorbadmin prints them.
    TRows rows{aHeader};
    const auto first = Column(fDb, "select " + aHeader[0] + " from (" + aSQL + ")");
    const auto second = Column(fDb, "select " + aHeader[1] + " from (" + aSQL + ")");
    // The two columns come from separate queries and are paired by position, which relies on both
    // returning the rows in the same order.
    for (std::size_t i = 0; i < first.size(); ++i)
      rows.push_back({first[i], second[i]});
    return rows;
  }

  TempDir fDir;
  std::string fDb;
};

struct DeleteCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Prepare;  // SQL run first
  int ExitCode;
  std::string StdErr;
  // Runs after the command whatever its outcome, so it shows that a refusal removed nothing and
  // that can-delete-user leaves the user in place even when it answers yes.
  std::string Check;  // SQL whose answer must then be Expected
  std::string Expected;
};

// Takes GetParam from WithParamInterface, because TestWithParam would bring in testing::Test a
// second time beside the one under EngineCommandTest.
class GuardedDeleteTest : public EngineCommandTest,
                          public testing::WithParamInterface<DeleteCase> {};

TEST_P(GuardedDeleteTest, AnswersWithTheEnginesMessages) {
  const DeleteCase& c = GetParam();
  if (!c.Prepare.empty())
    Sql(fDb, c.Prepare);
  const ProcessResult result = Admin(c.Args);
  EXPECT_EQ(result.ExitCode, c.ExitCode);
  // Even a successful answer goes to the error stream and leaves the output empty.
  EXPECT_EQ(result.StdOut, "");
  EXPECT_EQ(result.StdErr, c.StdErr);
  EXPECT_EQ(Scalar(fDb, c.Check), c.Expected);
}

// Some cases insert two rows that refer to the same record, and the message names just one reason:
// the contact and not the task, the inquiry and not the known issue. A finished inquiry does not
// hold its priority, so priority 1 goes and "Urgent" remains. "06" is read as user 6, and "-4"
// reaches the command as a key. Refusals because of references come without the "zorbadmin: "
// prefix that the other messages have.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuardedDeleteTest,
    testing::Values(DeleteCase{"user_free",
                               {"can-delete-user", "6"},
                               "",
                               0,
                               "zorbadmin: User 6 may be deleted\n",
                               "select count(*) from USERS where USER_INT = 6",
                               "1"},
                    DeleteCase{"user_made_a_contact",
                               {"can-delete-user", "6"},
                               "insert into CONTACTS (MODIFIED_BY) values (6);"
                               "insert into TASKS (OWNER_TYPE, OWNER_INT) values (0, 6)",
                               1,
                               "Unable to delete the requested User. \n"
                               "This user created or modified at least one contact.\n",
                               "select count(*) from USERS where USER_INT = 6",
                               "1"},
                    DeleteCase{"user_posted",
                               {"can-delete-user", "06"},
                               "insert into BOARD_POSTS (POSTED_BY) values (6)",
                               1,
                               "Unable to delete the requested User. \n"
                               "This user created at least one active bulletin board post.\n",
                               "select count(*) from USERS",
                               "6"},
                    DeleteCase{"user_unknown",
                               {"can-delete-user", "99"},
                               "",
                               1,
                               "zorbadmin: There is no user 99\n",
                               "select count(*) from USERS",
                               "6"},
                    DeleteCase{"priority_free",
                               {"delete-priority", "1"},
                               "insert into INQUIRIES (FINISHED, PRIORITY_INT) values (1, 1)",
                               0,
                               "zorbadmin: Deleted priority 1\n",
                               "select group_concat(PRIORITY_NAME) from PRIORITIES",
                               "Urgent"},
                    DeleteCase{"priority_of_an_open_inquiry",
                               {"delete-priority", "2"},
                               "insert into INQUIRIES (FINISHED, PRIORITY_INT) values (0, 2);"
                               "insert into KNOWN_ISSUES (PRIORITY_INT) values (2)",
                               1,
                               "Unable to delete the requested priority. \n"
                               "This priority is in use by at least one open inquiry.\n",
                               "select count(*) from PRIORITIES",
                               "2"},
                    DeleteCase{"priority_unknown",
                               {"delete-priority", "-4"},
                               "",
                               1,
                               "zorbadmin: There is no priority -4\n",
                               "select count(*) from PRIORITIES",
                               "2"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(EngineCommandTest, AlertsAreTheViewsCountsInEveryForm) {
  Sql(fDb, Fixture("statistics_alerts.sql"));
  const TRows rows = SameRowsInEveryFormat(fDir, {"-database:@db", "stats", "alerts", "1"});
  // The view's own header asks for user 1.
  EXPECT_EQ(rows, Rows("select NAME, COUNT from PRAGMA_MAIN_ALERT_COUNTS", {"NAME", "COUNT"}));
  // The comparison above would also pass if the command and the view both returned nothing, so the
  // size is fixed as well.
  EXPECT_EQ(rows.size(), 1u + 13u);  // the header and the thirteen counters
}

TEST_F(EngineCommandTest, HelpdeskStatsAreTheViewsCountsInEveryForm) {
  Sql(fDb, Fixture("statistics_helpdesk.sql"));
  // These arguments have to select what the view returns when it is read directly; that is what
  // the next comparison depends on.
  const TRows rows =
      SameRowsInEveryFormat(fDir, {"-database:@db", "stats", "helpdesk", "1", "2", "2020-05-01"});
  EXPECT_EQ(rows, Rows("select NAME, COUNT from PRAGMA_HELPDESK_STATS", {"NAME", "COUNT"}));
  // The same user and department on another day must give as many counters but different values,
  // which shows that the date has an effect.
  const TRows day =
      SameRowsInEveryFormat(fDir, {"-database:@db", "stats", "helpdesk", "1", "2", "2024-03-05"});
  EXPECT_EQ(day.size(), rows.size());
  EXPECT_NE(day, rows);
}

TEST_F(EngineCommandTest, CalendarRowsFallInThePeriod) {
  Sql(fDb, Fixture("statistics_calendar.sql"));
  const TRows rows = SameRowsInEveryFormat(
      fDir, {"-database:@db", "stats", "calendar", "1", "2", "2024-03-01", "2024-03-31"});
  // With the header alone the loop below would check nothing and pass.
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"recdate", "total", "type", "Is_user"}));
  // Undated open tasks fall on today.
  const std::string today = Column(fDb, "select date('now', 'localtime')").at(0);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Ten characters hold the date and drop any time after it. Dates written this way sort as
    // plain strings, so the comparisons below need no parsing.
    const std::string day = rows[i][0].substr(0, 10);
    if (day == today)
      continue;
    EXPECT_GE(day, "2024-03-01") << i;
    EXPECT_LE(day, "2024-03-31") << i;
  }
}

struct StatsFailure {
  const char* Name;
  std::vector<std::string> Args;
  std::string Prepare;
  std::string StdErr;
};

class StatsFailureTest : public EngineCommandTest,
                         public testing::WithParamInterface<StatsFailure> {};

TEST_P(StatsFailureTest, ShowsTheEnginesLoggedError) {
  if (!GetParam().Prepare.empty())
    Sql(fDb, GetParam().Prepare);
  const ProcessResult result = Admin(GetParam().Args);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.StdOut, "");
  EXPECT_EQ(result.StdErr, GetParam().StdErr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatsFailureTest,
    testing::Values(StatsFailure{"alerts_of_user_zero",
                                 {"stats", "alerts", "0"},
                                 "",
                                 "zorbadmin: Invalid parameter, expected user_int\n"},
                    StatsFailure{"helpdesk_of_department_zero",
                                 {"stats", "helpdesk", "5", "0", "2024-01-01"},
                                 "",
                                 "zorbadmin: Invalid parameter, expected department_int\n"},
                    StatsFailure{
                        "view_missing",
                        {"stats", "helpdesk", "1", "2", "2024-01-01"},
                        "drop view PRAGMA_HELPDESK_STATS",
                        "zorbadmin: Unable to locate required PRAGMA_HELPDESK_STATS view\n"},
                    StatsFailure{"pragma_with_a_bad_parameter",
                                 {"pragma", "main_alert_counts", "x"},
                                 "",
                                 "zorbadmin: Invalid parameter, expected user_int\n"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(EngineCommandTest, PragmaTableInfoIsTableInfo) {
  const TRows pragma =
      SameRowsInEveryFormat(fDir, {"-database:@db", "pragma", "TABLE_INFO", "PRIORITIES"});
  const TRows command = SameRowsInEveryFormat(fDir, {"-database:@db", "table-info", "PRIORITIES"});
  EXPECT_EQ(pragma, command);
  // The header and one row for each of the nine columns of PRIORITIES; without it, two equally
  // empty results would pass.
  EXPECT_EQ(pragma.size(), 10u);
}

TEST_F(EngineCommandTest, PragmaPrintsRefusalsAsRows) {
  Sql(fDb, "insert into CONTACTS (CREATED_BY) values (6)");
  const ProcessResult csv = Admin({"pragma", "delete_user", "6", "--format", "csv"});
  EXPECT_EQ(csv.ExitCode, 1);
  EXPECT_EQ(csv.StdErr, "zorbadmin: The engine answered false to delete_user\n");
  // The refusal is printed as a row although the exit code is 1. Its line break is CR LF here,
  // kept inside a quoted CSV field, where can-delete-user prints a plain line feed.
  EXPECT_EQ(ParseCsv(csv.StdOut), (TRows{{"ITEM"},
                                         {"Unable to delete the requested User. \r\n"
                                          "This user created or modified at least one contact."}}));
  const ProcessResult free = Admin({"pragma", "delete_user", "5"});
  EXPECT_EQ(free.ExitCode, 0) << free.StdErr;
  // User 5 has nothing that refers to them, so there is no message row and just the header and its
  // dashes are left.
  EXPECT_EQ(free.StdOut, "ITEM\n----\n");
}

TEST_F(EngineCommandTest, PragmaStatisticsSucceedAlthoughTheEngineAnswersFalse) {
  Sql(fDb, Fixture("statistics_alerts.sql"));
  // SameRowsInEveryFormat expects exit code 0 from each run, and that is where success is checked.
  // A refused delete_user, by contrast, ends with 1.
  const TRows rows =
      SameRowsInEveryFormat(fDir, {"-database:@db", "pragma", "main_alert_counts", "1"});
  EXPECT_EQ(rows, Rows("select NAME, COUNT from PRAGMA_MAIN_ALERT_COUNTS", {"NAME", "COUNT"}));
}

}  // namespace
}  // namespace zorb::test
