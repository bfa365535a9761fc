// The three statistics views: the parameter header they are stored with, the
// counts for their default parameters, and the counts for other parameters
// once the header is replaced the way the engine's statistics commands do.
// The data fixtures (tests/fixtures/views/statistics_*.sql) say row by row
// what each counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Server/zorbdb/ViewsFixture.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb {
namespace {

using test::Cell;
using test::Row;
using H = TStatisticsViewHeader;

// Each test loads just the statistics data it needs on top of the people, so the expected counts
// are fixed numbers. Views compute their rows when queried, so data loaded after InstallViews is
// still counted.
class StatisticsViewsTest : public test::ViewsFixture {
 protected:
  void SetUp() override {
    ViewsFixture::SetUp();
    Load("people.sql");
    InstallViews();
  }

  // The view's stored text with its header replaced by aHeader, run.
  std::vector<Row> WithHeader(const std::string& aView, const std::string& aHeader) {
    // A missing marker is recorded as a failure naming the view, and the empty result then fails
    // the caller's comparison as well. ASSERT_TRUE cannot be used here because it needs a function
    // that returns void.
    const std::optional<std::string> sql = H::Substitute(StoredSql(aView), aHeader);
    EXPECT_TRUE(sql.has_value()) << aView;
    return sql ? Select(*sql).Rows : std::vector<Row>{};
  }

  // The date comes from SQLite in local time and not from the C++ clock, so expected rows use the
  // same calendar day and text form as the database.
  std::string Today() {
    return std::get<std::string>(
        Select("SELECT DATE('NOW', 'localtime')").Rows.at(0).at(0).Value());
  }
};

// ---- The header ----

class StatisticsViewTextTest : public StatisticsViewsTest,
                               public testing::WithParamInterface<const char*> {};

// Replacing the header cuts the stored text at the marker, so the marker's place is part of the
// contract. All table definitions must stand before it: one placed after it would survive the cut
// and follow a header that already has its own WITH clause.
TEST_P(StatisticsViewTextTest, StoredTextHasItsMarkerOnceAtTheStartOfALine) {
  const std::string view = GetParam();
  const std::string stored = StoredSql(view);
  const std::string marker(H::kEndParamsMarker);
  const std::size_t at = stored.find(marker);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(stored.find(marker, at + 1), std::string::npos) << "the marker occurs once";
  // The two characters before the marker must be the line break, so the marker begins its own line
  // and, as an SQL comment, runs to the end of it.
  EXPECT_EQ(stored.substr(at - 2, 2), "\r\n") << "the marker starts a line";
  const std::string head = "CREATE VIEW " + view + " AS\r\nWITH PARAMS AS (SELECT ";
  EXPECT_EQ(stored.substr(0, head.size()), head);
  // The main query follows the header's WITH clause and defines no table of its own.
  const std::string main = stored.substr(stored.find("\r\n", at) + 2);
  EXPECT_EQ(main.find("WITH"), std::string::npos);
  EXPECT_EQ(main.find(" AS ("), std::string::npos);
}

// The view name doubles as the test's suffix, which works because it holds only letters and
// underscores.
INSTANTIATE_TEST_SUITE_P(EveryStatisticsView, StatisticsViewTextTest,
                         testing::Values("PRAGMA_MAIN_ALERT_COUNTS", "PRAGMA_HELPDESK_STATS",
                                         "PRAGMA_CALENDAR_COUNTS"),
                         [](const testing::TestParamInfo<const char*>& aInfo) {
                           return std::string(aInfo.param);
                         });

// The two longer headers end in a blank and the alert header does not, and these comparisons hold
// the text to that. A quote inside a date is doubled, so it's becomes 'it''s', and the department
// number is written both into PARAMS and into the DEPTUSERS filter.
TEST(StatisticsViewHeaderTest, HeadersWriteNumbersAsIntegersAndDatesAsLiterals) {
  EXPECT_EQ(H::MainAlertCounts(7), "WITH PARAMS as (SELECT 7 AS USER_INT)");
  EXPECT_EQ(H::HelpdeskStats(5, 2, "2024-01-01"),
            "WITH PARAMS AS (SELECT 5 AS USER_INT,2 AS DEPT_INT,'2024-01-01' AS SELECT_DATE), "
            "DEPTUSERS AS (SELECT * FROM USERS WHERE USERS.DEPARTMENT_INT = 2) ");
  EXPECT_EQ(H::CalendarCounts(0, 0, "2024-01-01", "it's"),
            "WITH PARAMS AS (SELECT 0 AS USER_INT,0 AS DEPT_INT,'2024-01-01' AS START_DATE,"
            "'it''s' AS END_DATE), "
            "DEPTUSERS AS (SELECT * FROM USERS WHERE USERS.DEPARTMENT_INT = 0) ");
}

// In the first case "WITH X" and its line break give way to "HEAD ", while the second marker stays
// as ordinary text. A blank after the dashes or lower-case letters mean no marker, and the result
// is then nullopt, not the unchanged text.
TEST(StatisticsViewHeaderTest, SubstituteKeepsTheTextFromTheFirstMarkerOn) {
  EXPECT_EQ(H::Substitute("WITH X\r\n--ENDPARAMS rest\r\nSELECT 1 --ENDPARAMS", "HEAD "),
            "HEAD --ENDPARAMS rest\r\nSELECT 1 --ENDPARAMS");
  EXPECT_EQ(H::Substitute("SELECT 1 -- ENDPARAMS", "HEAD "), std::nullopt);
  EXPECT_EQ(H::Substitute("select 1 --endparams", "HEAD "), std::nullopt) << "case-sensitive";
}

// Had the quote ended the literal, the UNION ALL would have added a fourteenth row. Instead the
// whole text is one date that matches no day, so USER_CREATED is 0, where the plain 2024-03-05
// gives 1 for the same user and department.
TEST_F(StatisticsViewsTest, ADateCannotChangeTheQuery) {
  Load("statistics_helpdesk.sql");
  const std::vector<Row> counts =
      WithHeader("PRAGMA_HELPDESK_STATS",
                 H::HelpdeskStats(1, 2, "2024-03-05' UNION ALL SELECT 'INJECTED', 99 --"));
  ASSERT_EQ(counts.size(), 13u);
  EXPECT_EQ(counts[1], (Row{"USER_CREATED", 0}));
}

// The plans of these queries, with and without planner statistics, are in
// StatisticsPlansTest.

// ---- PRAGMA_MAIN_ALERT_COUNTS ----

std::vector<Row> AlertCounts(int aTasks, int aHotTasks, int aIssues, int aHotIssues, int aHotTips,
                             int aInquiries, int aHotInquiries, int aReturns, int aHotReturns,
                             int aEmail, int aHotEmail, int aNew, int aClosed) {
  // The parameters follow the order of the view's rows, and comparing vectors checks that order
  // too. AlertCounts(2, 1, 3, ...) expects TASKS 2, HOT_TASKS 1 and ISSUES 3 as the first three
  // rows.
  return {{"TASKS", aTasks},
          {"HOT_TASKS", aHotTasks},
          {"ISSUES", aIssues},
          {"HOT_ISSUES", aHotIssues},
          {"HOT_TIPS", aHotTips},
          {"INQUIRIES", aInquiries},
          {"HOT_INQUIRIES", aHotInquiries},
          {"RETURNS", aReturns},
          {"HOT_RETURNS", aHotReturns},
          {"EMAIL", aEmail},
          {"HOT_EMAIL", aHotEmail},
          {"INQ_NEW", aNew},
          {"INQ_CLOSED", aClosed}};
}

// The view is queried directly, so its stored header supplies the user. The column names are
// checked as well as the counts.
TEST_F(StatisticsViewsTest, AlertCountsOfTheDefaultUser) {
  Load("statistics_alerts.sql");
  const test::Result result = Select("SELECT * FROM PRAGMA_MAIN_ALERT_COUNTS");
  EXPECT_EQ(result.Columns, (std::vector<std::string>{"NAME", "COUNT"}));
  EXPECT_EQ(result.Rows, AlertCounts(2, 1, 3, 1, 1, 3, 2, 2, 1, 2, 3, 1, 2));
}

// EMAIL and HOT_EMAIL stay at 2 and 3 for each user tried with this data, while the counts of
// tasks, issues and returns change with the user.
TEST_F(StatisticsViewsTest, AlertCountsOfAnotherUserThroughAReplacedHeader) {
  Load("statistics_alerts.sql");
  EXPECT_EQ(WithHeader("PRAGMA_MAIN_ALERT_COUNTS", H::MainAlertCounts(2)),
            AlertCounts(1, 1, 1, 1, 1, 1, 1, 0, 0, 2, 3, 1, 0));
}

// Every counter tied to the user drops to zero but keeps its row; the two mail counters remain.
// HOT_EMAIL being larger than EMAIL shows that it is not a subset of it.
TEST_F(StatisticsViewsTest, AUserWithNothingStillGetsAllThirteenRows) {
  Load("statistics_alerts.sql");
  EXPECT_EQ(WithHeader("PRAGMA_MAIN_ALERT_COUNTS", H::MainAlertCounts(6)),
            AlertCounts(0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0));
}

// No statistics data is loaded here, only the people from SetUp, and the view must still return
// its thirteen rows.
TEST_F(StatisticsViewsTest, AnEmptyDatabaseGivesEveryCounterZero) {
  EXPECT_EQ(Select("SELECT * FROM PRAGMA_MAIN_ALERT_COUNTS").Rows,
            AlertCounts(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

// ---- PRAGMA_HELPDESK_STATS ----

std::vector<Row> HelpdeskCounts(int aUserAssigned, int aUserCreated, int aUserFinished,
                                int aDeptOpened, int aDeptUnassigned, int aDeptStarted,
                                int aDeptFinished, int aAllOpened, int aAllUnassigned,
                                int aAllStarted, int aAllFinished, int aDeptOnline,
                                int aAllOnline) {
  // The order is three counts for the user, four for the department, four under ALL, then the two
  // online counts. As with AlertCounts, a row out of place fails the comparison.
  return {{"USER_ASSIGNED", aUserAssigned},
          {"USER_CREATED", aUserCreated},
          {"USER_FINISHED", aUserFinished},
          {"DEPT_OPENED", aDeptOpened},
          {"DEPT_UNASSIGNED", aDeptUnassigned},
          {"DEPT_STARTED", aDeptStarted},
          {"DEPT_FINISHED", aDeptFinished},
          {"ALL_OPENED", aAllOpened},
          {"ALL_UNASSIGNED", aAllUnassigned},
          {"ALL_STARTED", aAllStarted},
          {"ALL_FINISHED", aAllFinished},
          {"DEPT_ONLINE", aDeptOnline},
          {"ALL_ONLINE", aAllOnline}};
}

// The parameters come from the stored header, so a change to its defaults changes these numbers.
TEST_F(StatisticsViewsTest, HelpdeskStatsForTheDefaultUserDepartmentAndDay) {
  Load("statistics_helpdesk.sql");
  const test::Result result = Select("SELECT * FROM PRAGMA_HELPDESK_STATS");
  EXPECT_EQ(result.Columns, (std::vector<std::string>{"NAME", "COUNT"}));
  // 2020-05-01: only inquiry 117 was started (by bob) that day.
  EXPECT_EQ(result.Rows, HelpdeskCounts(1, 0, 0, 3, 2, 1, 0, 7, 2, 1, 0, 1, 3));
}

// Compared with the default parameters, the opened, unassigned and online counts stay the same,
// while the created, started and finished ones rise.
TEST_F(StatisticsViewsTest, HelpdeskStatsForAnotherDay) {
  Load("statistics_helpdesk.sql");
  // Inquiry 104, assigned to the three-user department, counts once in
  // DEPT_OPENED; DEPT_FINISHED counts finished inquiries (114, 113), not the
  // unfinished 115.
  EXPECT_EQ(WithHeader("PRAGMA_HELPDESK_STATS", H::HelpdeskStats(1, 2, "2024-03-05")),
            HelpdeskCounts(1, 1, 1, 3, 2, 2, 2, 7, 2, 2, 2, 1, 3));
}

// ALL_STARTED and ALL_FINISHED are 1 and 1 here but 2 and 2 for department 2 on the same day. In
// these expectations they move with the department's own counts, whereas ALL_OPENED stays at 7.
TEST_F(StatisticsViewsTest, HelpdeskStatsForAnotherUserAndDepartment) {
  Load("statistics_helpdesk.sql");
  EXPECT_EQ(WithHeader("PRAGMA_HELPDESK_STATS", H::HelpdeskStats(4, 3, "2024-03-05")),
            HelpdeskCounts(2, 1, 1, 2, 0, 1, 1, 7, 2, 1, 1, 2, 3));
}

// Department 5 has no users, so DEPTUSERS is empty, yet its inquiry must appear in DEPT_OPENED and
// DEPT_UNASSIGNED. Those counts therefore cannot rest on the department's users alone.
TEST_F(StatisticsViewsTest, AnInquiryOfADepartmentWithoutUsersStillCounts) {
  Load("statistics_helpdesk.sql");
  EXPECT_EQ(WithHeader("PRAGMA_HELPDESK_STATS", H::HelpdeskStats(6, 5, "2024-03-05")),
            HelpdeskCounts(0, 0, 0, 1, 1, 0, 0, 7, 2, 0, 0, 0, 3));
}

// ---- PRAGMA_CALENDAR_COUNTS ----

TEST_F(StatisticsViewsTest, CalendarCountsForTheDefaultPeriod) {
  Load("statistics_calendar.sql");
  // Rows for tasks without a due date carry the current day, so the expected list needs it
  // alongside the fixed dates.
  const std::string today = Today();
  const test::Result result = Select("SELECT * FROM PRAGMA_CALENDAR_COUNTS");
  EXPECT_EQ(result.Columns, (std::vector<std::string>{"recdate", "total", "type", "Is_user"}));
  // User 1 and department 0 from 2008-01-01 to 2020-05-15; department 2's users.
  EXPECT_EQ(
      result.Rows,
      (std::vector<Row>{
          {"2019-07-01", 1, 0, 1}, {today, 1, 0, 1}, {"2019-07-01", 1, 0, 0}, {today, 1, 0, 0}}));
}

TEST_F(StatisticsViewsTest, CalendarCountsForAMonth) {
  Load("statistics_calendar.sql");
  const std::string today = Today();
  // The columns are date, total, type and Is_user, and the rows are compared in order, part by
  // part. Both ends of the period are included. Task 201 appears under the user and again under
  // the department's users, so adding the totals of both groups would count it twice.
  EXPECT_EQ(
      WithHeader("PRAGMA_CALENDAR_COUNTS", H::CalendarCounts(1, 2, "2024-03-01", "2024-03-31")),
      (std::vector<Row>{
          // The user's and the department's own.
          {"2024-03-10", 1, 0, 1},  // 1: task 201
          {"2024-03-10", 1, 0, 1},  // 1: task 202, another time of that day
          {"2024-03-12", 1, 0, 1},  // 1: task 203
          {today, 1, 0, 1},         // 2: task 206
          {"2024-03-20", 1, 1, 1},  // 3: issue 302
          {"2024-03-31", 1, 1, 1},  // 3: issue 301, on the end date
          {"2024-03-05", 1, 2, 1},  // 4: inquiry 401
          {"2024-03-07", 1, 2, 1},  // 4: inquiry 403
          {"2024-03-20", 1, 3, 1},  // 5: inquiry 407
          {"2024-03-31", 1, 4, 1},  // 6: inquiry 405, on the end date
          // The department's users'.
          {"2024-03-01", 1, 0, 0},  // 7: task 209, on the start date
          {"2024-03-10", 1, 0, 0},  // 7: task 201
          {"2024-03-10", 1, 0, 0},  // 7: task 202
          {today, 1, 0, 0},         // 8: task 206
          {"2024-03-31", 1, 1, 0},  // 9: issue 301
          {"2024-03-05", 1, 2, 0},  // 10: inquiry 401, once
          {"2024-03-05", 1, 2, 0},  // 10: inquiry 406
          {"2024-03-06", 1, 3, 0},  // 11: inquiry 402
          {"2024-03-20", 1, 3, 0},  // 11: inquiry 407
          {"2024-03-08", 1, 4, 0},  // 12: inquiry 402
          {"2024-03-31", 1, 4, 0},  // 12: inquiry 405
      }));
}

// The two task parts dated today return a row with total 0 when they find nothing. The issue and
// inquiry parts return no row at all in that case, which leaves four rows in the list.
TEST_F(StatisticsViewsTest, CalendarPartsWithoutDueDatesGiveARowOfZeroToday) {
  Load("statistics_calendar.sql");
  const std::string today = Today();
  EXPECT_EQ(
      WithHeader("PRAGMA_CALENDAR_COUNTS", H::CalendarCounts(4, 3, "2024-03-01", "2024-03-31")),
      (std::vector<Row>{{"2024-03-15", 1, 0, 1},  // 1: task 207
                        {today, 0, 0, 1},         // 2: nothing
                        {"2024-03-15", 1, 0, 0},  // 7: task 207
                        {today, 0, 0, 0}}));      // 8: nothing
}

TEST_F(StatisticsViewsTest, CalendarOfTwoTimesOnOneDayAndWhatFallsInTheGroup) {
  Load("statistics_calendar.sql");
  // Three tasks due at one stored value are one row; two values of the same
  // day are two rows.
  Sql("INSERT INTO TASKS (OWNER_TYPE, OWNER_INT, COMPLETE, DUEDATE) VALUES "
      "(0, 1, 0, '2024-03-10 09:00:00.000'), (0, 1, 0, '2024-03-10 09:00:00.000')");
  // The loaded data already gives two rows for this day. The two inserted tasks share the stored
  // time of one of them, which makes 1 + 2 = 3, while the other time keeps its row of 1.
  const std::vector<Row> rows =
      WithHeader("PRAGMA_CALENDAR_COUNTS", H::CalendarCounts(1, 0, "2024-03-10", "2024-03-11"));
  // The remaining parts of the view may add rows of their own, so only the first two are checked,
  // and they must exist before they are indexed.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{"2024-03-10", 3, 0, 1}));
  EXPECT_EQ(rows[1], (Row{"2024-03-10", 1, 0, 1}));
}

}  // namespace
}  // namespace zorb
