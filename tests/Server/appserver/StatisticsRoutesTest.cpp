// GET /v1/statistics/* on a generated helpdesk: the answers equal what the
// real zorbadmin prints for "stats ... --format json" on the same file; bad
// parameters, SQL text among them, are refused naming the parameter and
// change nothing; the right SEC_VIEW_INQSTATS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RouteTestSupport.h"
#include "Server/appserver/StatisticsRoutes.h"

namespace zorb::server::test {
namespace {

using enum TUserSecurityFlag;

// GetStatistics is called as a plain function with the caller handed in, so a test chooses the
// rights itself and needs no login.
class StatisticsRoutesTest : public RouteTest {
 protected:
  THttpResponse Get(const std::string& aTarget, const TApiCaller& aCaller) {
    return GetStatistics(Request("GET", aTarget), aCaller);
  }
};

// Pairs a URL with the zorbadmin arguments that must give the same rows. The URL names its
// parameters in any order, while StatsArgs are positional: user, department, then the dates.
struct TSameAsZorbadminCase {
  const char* Name;
  const char* Target;
  std::vector<std::string> StatsArgs;  // after "stats"
  // Compared for equality with "the total is above 0", so a case marked false fails as soon as one
  // of its rows counts something.
  bool Counts = true;                  // some row counts more than 0
};

// gtest finds PrintTo by the argument's namespace, so it has to stay beside the struct; without it
// a failed case would be shown as raw bytes.
void PrintTo(const TSameAsZorbadminCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Target;
}

class SameAsZorbadminTest : public StatisticsRoutesTest,
                            public testing::WithParamInterface<TSameAsZorbadminCase> {};

// Asks the route and the command line tool the same question and compares the answers twice, then
// checks that the case really counted something.
TEST_P(SameAsZorbadminTest, AnswersTheRowsZorbadminPrints) {
  const TSameAsZorbadminCase& c = GetParam();
  // The caller holds this one right and no other, so the 200 also shows that it is enough.
  const THttpResponse response = Get(c.Target, CallerWith({SEC_VIEW_INQSTATS}));
  ASSERT_EQ(response.Status, 200) << response.Body;

  // The case helpdesk_day, for example, becomes "stats helpdesk 1 1 2020-05-01 --format json".
  std::vector<std::string> args = {"stats"};
  args.insert(args.end(), c.StatsArgs.begin(), c.StatsArgs.end());
  args.insert(args.end(), {"--format", "json"});
  const ProcessResult zorbadmin = Zorbadmin(args);
  ASSERT_EQ(zorbadmin.ExitCode, 0) << zorbadmin.StdErr;
  // The parsed comparison overlooks spacing and the order of keys; the comparison of the bodies
  // after it does not, so column order, number notation and the end of the text must agree too.
  EXPECT_EQ(Json(response), nlohmann::json::parse(zorbadmin.StdOut));
  EXPECT_EQ(response.Body, zorbadmin.StdOut) << "the same rows in the same notation";

  // Counted rows, not an empty answer that would equal an empty one.
  const nlohmann::json rows = Json(response);
  // Even the case that counts nothing must return rows; its zero has to come from rows that say 0.
  ASSERT_FALSE(rows.empty());
  std::int64_t total = 0;
  // The statistics name their number differently, COUNT or total, and a row without COUNT is taken
  // to have total: reading an absent key of a const json is undefined.
  for (const nlohmann::json& row : rows)
    total +=
        row.contains("COUNT") ? row["COUNT"].get<std::int64_t>() : row["total"].get<std::int64_t>();
  EXPECT_EQ(total > 0, c.Counts) << response.Body;
}

// Some targets differ from the arguments on purpose: user=07 must mean 7, %32 decodes to 2 and
// 2020%2D06%2D01 to 2020-06-01. User 0 and department 0 are accepted by the calendar, though the
// other two statistics refuse them. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameAsZorbadminTest,
    testing::Values(
        TSameAsZorbadminCase{
            "alerts_of_a_busy_user", "/v1/statistics/alerts?user=1", {"alerts", "1"}},
        TSameAsZorbadminCase{
            "alerts_of_another_user", "/v1/statistics/alerts?user=07", {"alerts", "7"}},
        TSameAsZorbadminCase{"helpdesk_day",
                             "/v1/statistics/helpdesk?date=2020-05-01&user=1&department=1",
                             {"helpdesk", "1", "1", "2020-05-01"}},
        TSameAsZorbadminCase{"helpdesk_other_department",
                             "/v1/statistics/helpdesk?user=3&department=2&date=2021-11-30",
                             {"helpdesk", "3", "2", "2021-11-30"}},
        TSameAsZorbadminCase{
            "calendar_of_a_user",
            "/v1/statistics/calendar?user=1&department=1&start=2020-01-01&end=2020-12-31",
            {"calendar", "1", "1", "2020-01-01", "2020-12-31"}},
        TSameAsZorbadminCase{
            "calendar_of_no_one",
            "/v1/statistics/calendar?user=0&department=0&start=2019-01-01&end=2021-12-31",
            {"calendar", "0", "0", "2019-01-01", "2021-12-31"},
            false},
        TSameAsZorbadminCase{
            "calendar_encoded",
            "/v1/statistics/calendar?user=%32&department=1&start=2020%2D06%2D01&end=2021-06-01",
            {"calendar", "2", "1", "2020-06-01", "2021-06-01"}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Runs one valid request for each kind of statistics past four callers, so that only the caller's
// rights can change the status.
TEST_F(StatisticsRoutesTest, NeedsTheRightToViewInquiryStatistics) {
  for (const char* target :
       {"/v1/statistics/alerts?user=1",
        "/v1/statistics/helpdesk?user=1&department=1&date=2020-05-01",
        "/v1/statistics/calendar?user=1&department=1&start=2020-05-01&end=2020-05-31"}) {
    // None of these rights stands in for the one needed, not even SEC_VIEW_ALL.
    const THttpResponse without =
        Get(target, CallerWith({SEC_TAB_CONTACTS, SEC_TAB_CURRENT, SEC_TAB_HISTORY, SEC_VIEW_ALL}));
    EXPECT_EQ(without.Status, 403) << target;
    EXPECT_EQ(Detail(without), "This needs the right SEC_VIEW_INQSTATS");
    EXPECT_EQ(Get(target, Supervisor()).Status, 403) << "a supervisor holds the rights given";
    EXPECT_EQ(Get(target, CallerWith({SEC_VIEW_INQSTATS})).Status, 200) << target;
    EXPECT_EQ(Get(target, SuperUser()).Status, 200) << target;
  }
}

// One refused request with the exact status and sentence expected.
struct TBadParameterCase {
  const char* Name;
  const char* Target;
  int Status;
  // Compared whole. A value quoted in it appears decoded, so %3B in the target is a semicolon
  // here.
  const char* Detail;
};

void PrintTo(const TBadParameterCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Target;
}

class BadParameterTest : public StatisticsRoutesTest,
                         public testing::WithParamInterface<TBadParameterCase> {};

// Takes the database's contents before and after the request, so a refusal that still let part of
// the parameter run as SQL would show as a difference.
TEST_P(BadParameterTest, IsRefusedNamingItAndChangesNothing) {
  const TBadParameterCase& c = GetParam();
  const std::string before = Contents();
  // The caller has the right, so a refusal can only be about the request and never a 403.
  const THttpResponse response = Get(c.Target, CallerWith({SEC_VIEW_INQSTATS}));
  EXPECT_EQ(response.Status, c.Status) << response.Body;
  EXPECT_EQ(Detail(response), c.Detail);
  EXPECT_EQ(Contents(), before);
}

// Each case breaks one rule. A plus decodes to a space and only the first equals sign parts name
// from value, so user=1+OR+1=1 is refused as "1 OR 1=1". 2020-02-30 has the right form but is no
// day of the calendar. The last case also lacks start and end, yet the answer names the unknown
// date: unknown names are reported before missing ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadParameterTest,
    testing::Values(
        TBadParameterCase{"unknown_statistics", "/v1/statistics/weekly?user=1", 404,
                          "There are no statistics weekly"},
        TBadParameterCase{"no_user", "/v1/statistics/alerts", 400, "user is missing"},
        TBadParameterCase{"empty_user", "/v1/statistics/alerts?user=", 400,
                          "user takes a whole number above 0, not \"\""},
        TBadParameterCase{"user_zero", "/v1/statistics/alerts?user=0", 400,
                          "user takes a whole number above 0, not \"0\""},
        TBadParameterCase{"user_word", "/v1/statistics/alerts?user=me", 400,
                          "user takes a whole number above 0, not \"me\""},
        TBadParameterCase{"sql_in_user", "/v1/statistics/alerts?user=1%3BDROP%20TABLE%20USERS", 400,
                          "user takes a whole number above 0, not \"1;DROP TABLE USERS\""},
        TBadParameterCase{"sql_or_in_user", "/v1/statistics/alerts?user=1+OR+1=1", 400,
                          "user takes a whole number above 0, not \"1 OR 1=1\""},
        TBadParameterCase{"user_twice", "/v1/statistics/alerts?user=1&user=2", 400,
                          "user is given twice"},
        TBadParameterCase{"unknown_parameter", "/v1/statistics/alerts?user=1&limit=5", 400,
                          "There is no parameter \"limit\" of /v1/statistics/alerts"},
        TBadParameterCase{"bad_escape", "/v1/statistics/alerts?user=1%2", 400,
                          "The query has a '%' that is not followed by two hexadecimal digits"},
        TBadParameterCase{"helpdesk_department_zero",
                          "/v1/statistics/helpdesk?user=1&department=0&date=2020-05-01", 400,
                          "department takes a whole number above 0, not \"0\""},
        TBadParameterCase{"sql_in_department",
                          "/v1/statistics/helpdesk?user=1&department=1)--&date=2020-05-01", 400,
                          "department takes a whole number above 0, not \"1)--\""},
        TBadParameterCase{"helpdesk_no_date", "/v1/statistics/helpdesk?user=1&department=1", 400,
                          "date is missing"},
        TBadParameterCase{"impossible_date",
                          "/v1/statistics/helpdesk?user=1&department=1&date=2020-02-30", 400,
                          "date takes a date written yyyy-mm-dd, not \"2020-02-30\""},
        TBadParameterCase{"date_in_another_form",
                          "/v1/statistics/helpdesk?user=1&department=1&date=01.05.2020", 400,
                          "date takes a date written yyyy-mm-dd, not \"01.05.2020\""},
        TBadParameterCase{
            "sql_in_date",
            "/v1/statistics/helpdesk?user=1&department=1&date=2020-05-01'%20OR%20'1'='1", 400,
            "date takes a date written yyyy-mm-dd, not \"2020-05-01' OR '1'='1\""},
        TBadParameterCase{
            "calendar_negative_user",
            "/v1/statistics/calendar?user=-1&department=0&start=2020-05-01&end=2020-05-31", 400,
            "user takes a whole number of 0 or more, not \"-1\""},
        TBadParameterCase{
            "calendar_negative_department",
            "/v1/statistics/calendar?user=0&department=-3&start=2020-05-01&end=2020-05-31", 400,
            "department takes a whole number of 0 or more, not \"-3\""},
        TBadParameterCase{"calendar_no_end",
                          "/v1/statistics/calendar?user=0&department=0&start=2020-05-01", 400,
                          "end is missing"},
        TBadParameterCase{"sql_in_end",
                          "/v1/statistics/calendar?user=0&department=0&start=2020-05-01&end="
                          "2020-05-31%27);DELETE%20FROM%20TASKS;--",
                          400,
                          "end takes a date written yyyy-mm-dd, not \"2020-05-31');DELETE FROM "
                          "TASKS;--\""},
        TBadParameterCase{"calendar_takes_no_date",
                          "/v1/statistics/calendar?user=0&department=0&date=2020-05-01", 400,
                          "There is no parameter \"date\" of /v1/statistics/calendar"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The target is valid and the caller a super user, which leaves the method as the only ground for
// refusing.
TEST_F(StatisticsRoutesTest, OnlyGetIsAllowed) {
  const THttpResponse response =
      GetStatistics(Request("POST", "/v1/statistics/alerts?user=1"), SuperUser());
  EXPECT_EQ(response.Status, 405);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces. The whole list is compared, so Allow must be the only header.
  EXPECT_EQ(response.Headers, (THttpHeaders{{"Allow", "GET"}}));
  EXPECT_EQ(Detail(response), "Statistics answer GET only, not POST");
}

// The request is faultless and the fault lies in the database, hence a 500 that names the view and
// the remedy instead of a 400 or an empty list.
TEST_F(StatisticsRoutesTest, AMissingViewIsAnErrorOfTheServerNotAnEmptyAnswer) {
  Sql("drop view PRAGMA_MAIN_ALERT_COUNTS");
  const THttpResponse response = Get("/v1/statistics/alerts?user=1", SuperUser());
  EXPECT_EQ(response.Status, 500);
  EXPECT_EQ(Detail(response),
            "The database's view PRAGMA_MAIN_ALERT_COUNTS is missing or has no parameter "
            "header; zorbadmin views installs the views again");
}

}  // namespace
}  // namespace zorb::server::test
