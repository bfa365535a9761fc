// GET /v1/views/<VIEW> on a generated helpdesk: every served view with and
// without its rights, pages in the order asked for with their values typed
// as stored, and the refusals, which leave the database as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "RouteTestSupport.h"
#include "Server/appserver/ApiRights.h"
#include "Server/appserver/ViewRoutes.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb::server::test {
namespace {

using enum TUserSecurityFlag;

// What the generated helpdesk leaves empty: intake questions and contracts
// (among them units as reals).
constexpr const char* kPreparation = R"SQL(
insert into INTAKE_QUESTIONS (QUESTION_INT, QUESTION_CODE, QUESTION, ANSWER_TYPE, PRODUCT_INT)
  values (1, 'VERSION', 'Which version?', 0, 1), (2, 'SINCE', 'Since when?', 1, null);
insert into INTAKE_FORM_QUESTIONS (FORM_INT, QUESTION_INT) values (1, 1), (2, 1);
insert into CONTRACTS (CONTACT_INT, ACTIVE, START_DATE, END_DATE, UNITS_PURCHASED, UNITS_USED,
                       TYPE_INT)
  values (1, 1, '2020-01-01 00:00:00.000', '2021-01-01 00:00:00.000', 10.5, 2.25, 1),
         (1, 0, '2019-01-01 00:00:00.000', '2020-01-01 00:00:00.000', 5, 5, 2),
         (3, 1, '2021-03-01 00:00:00.000', null, 1, 0, 1);
)SQL";

// Adds rows to the generated helpdesk through Preparation() and hands requests to GetViewRows
// directly, with the caller chosen by the test.
class ViewRoutesTest : public RouteTest {
 protected:
  // EachViewTest expects rows from every served view, so a view over a table that the generator
  // leaves empty needs its rows here. The first contract also gives the balance 10.5 - 2.25 = 8.25
  // that a later test looks for.
  std::string Preparation() const override { return kPreparation; }
  THttpResponse Get(const std::string& aTarget, const TApiCaller& aCaller) {
    return GetViewRows(Request("GET", aTarget), aCaller);
  }
};

// Ties the served list to kHelpdeskViewNames: a view added there without being served fails here.
// The vectors are compared in order, so both lists must keep the same sequence.
TEST_F(ViewRoutesTest, ServesEveryViewButTheStatisticsViews) {
  std::vector<std::string> served;
  for (const TServedView& view : ServedViews())
    served.emplace_back(view.Name);
  std::vector<std::string> expected;
  for (const std::string_view name : kHelpdeskViewNames) {
    // The views with this prefix need parameters and are answered by /v1/statistics instead.
    if (!name.starts_with("PRAGMA_"))
      expected.emplace_back(name);
  }
  EXPECT_EQ(served, expected);
}

// The parameter is the served view itself, so a view added to ServedViews() gets its test without
// a change here.
class EachViewTest : public ViewRoutesTest, public testing::WithParamInterface<TServedView> {};

// Gives a caller exactly the rights the view lists, compares the page with a direct query, then
// takes the rights away one at a time.
TEST_P(EachViewTest, AnswersTheFirstRowsWithItsRightsAndRefusesWithoutEach) {
  const TServedView& view = GetParam();
  const std::string target = "/v1/views/" + std::string(view.Name) + "?limit=25";
  TApiCaller caller;
  // SetSecurityBit returns the changed flags, so each turn has to start from the result of the
  // last one.
  for (const TUserSecurityFlag right : view.Rights)
    caller.SecurityFlags =
        TUserUtils::SetSecurityBit(static_cast<int>(right), true, caller.SecurityFlags);
  const THttpResponse response = Get(target, caller);
  ASSERT_EQ(response.Status, 200) << response.Body;
  const nlohmann::json rows = Json(response);
  EXPECT_EQ(rows, Rows("select * from " + std::string(view.Name) + " limit 25"));
  // A view of 8 rows must give 8 and one of 300 must give 25, so neither a short nor an overlong
  // page passes.
  EXPECT_EQ(rows.size(), std::min<std::size_t>(25, std::stoul(Scalar("select count(*) from " +
                                                                     std::string(view.Name)))));
  EXPECT_FALSE(rows.empty()) << "the generated helpdesk fills every view";

  // Shows that all the rights are needed together: with two rights there are two refusals, each
  // naming the one that is missing.
  for (const TUserSecurityFlag missing : view.Rights) {
    TApiCaller without = caller;
    // Starts from the full flags of caller each time, so that exactly one right is missing and the
    // sentence can name only that one.
    without.SecurityFlags =
        TUserUtils::SetSecurityBit(static_cast<int>(missing), false, caller.SecurityFlags);
    const THttpResponse refused = Get(target, without);
    EXPECT_EQ(refused.Status, 403);
    EXPECT_EQ(Detail(refused), "This needs the right " + std::string(RightName(missing)));
  }
  EXPECT_EQ(Get(target, SuperUser()).Status, 200) << "a super user holds every right";
  EXPECT_EQ(Get(target, Supervisor()).Status, 403) << "a supervisor holds the rights given";
}

// gtest calls ServedViews() while it registers the tests, before any fixture or database exists,
// so the list must not depend on either.
INSTANTIATE_TEST_SUITE_P(Views, EachViewTest,
                         testing::ValuesIn(ServedViews().begin(), ServedViews().end()),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The view is named in lower case and the column as -due%44ATE, which decodes to -dueDATE. Both
// must find their upper-case names, and the leading minus must turn into desc.
TEST_F(ViewRoutesTest, APageInTheOrderAskedForWithValuesTypedAsStored) {
  const TApiCaller caller = CallerWith({SEC_VIEW_TASKS});
  const THttpResponse response =
      Get("/v1/views/tasks_grid?order=-due%44ATE&limit=7&offset=3", caller);
  ASSERT_EQ(response.Status, 200) << response.Body;
  const nlohmann::json rows = Json(response);
  EXPECT_EQ(rows, Rows("select * from TASKS_GRID order by DUEDATE desc limit 7 offset 3"));
  // Stops the test here if the page is short, since the checks below read rows[0].
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_TRUE(rows[0]["TASK_INT"].is_number_integer());
  EXPECT_TRUE(rows[0]["NAME"].is_string());
  EXPECT_TRUE(rows[0]["DUEDATE"].is_string()) << "date-times as the text stored";

  // Columns come in the view's order.
  const auto ordered = nlohmann::ordered_json::parse(response.Body);
  const nlohmann::json columns = Rows("select name from pragma_table_info('TASKS_GRID')");
  // Equal sizes keep the index into columns within range in the loop below.
  ASSERT_EQ(ordered[0].size(), columns.size());
  std::size_t i = 0;
  for (const auto& [key, value] : ordered[0].items())
    EXPECT_EQ(key, columns[i++]["name"]);
}

// The request names no limit, so the hundred rows are the route's own default.
TEST_F(ViewRoutesTest, NullsAreNullAndTheDefaultPageHoldsAHundredRows) {
  const TApiCaller caller = CallerWith({SEC_TAB_CONTACTS});
  const nlohmann::json rows = Json(Get("/v1/views/CONTACTS_GRID?order=CONTACT_INT", caller));
  ASSERT_EQ(rows.size(), 100u);
  EXPECT_EQ(rows, Rows("select * from CONTACTS_GRID order by CONTACT_INT limit 100"));
  // The preparation gives contracts to contacts 1 and 3 only, so other contacts on the page have
  // nothing to fill these columns.
  const bool someNull = std::any_of(rows.begin(), rows.end(), [](const nlohmann::json& aRow) {
    return aRow["CONTRACT_ACTIVE"].is_null();
  });
  EXPECT_TRUE(someNull) << "a contact without a contract has null contract columns";
  // 8.25 is what remains of contact 1's active contract, 10.5 bought less 2.25 used. All three
  // numbers are exact in binary, so comparing with == is sound.
  const auto contract = std::find_if(rows.begin(), rows.end(), [](const nlohmann::json& aRow) {
    return aRow["CONTRACT_BALANCE"] == 8.25;
  });
  // Must come before the iterator is used: without a match it would point past the last row.
  ASSERT_NE(contract, rows.end());
  EXPECT_TRUE((*contract)["CONTRACT_BALANCE"].is_number_float()) << "units are reals";
}

// ORDER is a word of SQL itself, so the column works only if its name is quoted in the statement.
// The view's SQL runs after the column is added, so that the grid can include it.
TEST_F(ViewRoutesTest, OrdersByACustomColumnNamedByAKeyword) {
  Sql("alter table CONTACTS add column \"ORDER\" INTEGER; update CONTACTS set \"ORDER\" = "
      "(CONTACT_INT * 7) % 11;" +
      THelpdeskDatabaseViewSource::Contacts_Grid());
  const THttpResponse response =
      Get("/v1/views/CONTACTS_GRID?order=-order&limit=20", CallerWith({SEC_TAB_CONTACTS}));
  ASSERT_EQ(response.Status, 200) << response.Body;
  const nlohmann::json rows = Json(response);
  ASSERT_EQ(rows.size(), 20u);
  // The values run from 0 to 10. Contact 3 gets 21 % 11 = 10, as does every eleventh after it (14,
  // 25 and so on), so in descending order the first twenty rows all hold 10.
  EXPECT_EQ(rows[0]["ORDER"], 10);
  EXPECT_EQ(rows[19]["ORDER"], 10) << "more than twenty contacts have the largest value";
}

// JSON text has to be UTF-8, so one bad byte in a name must neither fail the whole page nor reach
// the client as it is.
TEST_F(ViewRoutesTest, TextThatIsNoUtf8IsAnsweredWithReplacementCharacters) {
  // The cast keeps the bytes and only calls them text: A, then FF, which never occurs in UTF-8,
  // then B.
  Sql("update CONTACTS set CONTACT_NAME = cast(X'41FF42' as text) where CONTACT_INT = 1");
  const THttpResponse response =
      Get("/v1/views/CONTACTS_GRID?order=CONTACT_INT&limit=1", CallerWith({SEC_TAB_CONTACTS}));
  ASSERT_EQ(response.Status, 200) << response.Body;
  // EF BF BD is the replacement character U+FFFD. The literal is split because a B directly after
  // \xBD would be read as one more hexadecimal digit.
  EXPECT_EQ(Json(response)[0]["CONTACT_NAME"],
            "A\xEF\xBF\xBD"
            "B");
}

// Carries the method as well, since some cases are refused for it while their target is valid.
struct TRefusalCase {
  const char* Name;
  const char* Method;
  const char* Target;
  int Status;
  const char* DetailBegins;  // the list parameters' sentences are their reader's
};

void PrintTo(const TRefusalCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Method << " " << aCase.Target;
}

class ViewRefusalTest : public ViewRoutesTest, public testing::WithParamInterface<TRefusalCase> {};

// Calls GetViewRows itself, as Get would fix the method. The super user holds every right, so no
// refusal here is about rights.
TEST_P(ViewRefusalTest, RefusesAndChangesNothing) {
  const TRefusalCase& c = GetParam();
  const std::string before = Contents();
  const THttpResponse response = GetViewRows(Request(c.Method, c.Target), SuperUser());
  EXPECT_EQ(response.Status, c.Status) << response.Body;
  // Only the beginning is compared, so the wording that follows, such as the range of a limit, may
  // change freely.
  EXPECT_TRUE(Detail(response).starts_with(c.DetailBegins)) << response.Body;
  EXPECT_EQ(Contents(), before);
}

// An unknown view is a 404, a bad parameter of a known view a 400. The view's name is quoted as
// sent, with its %20, while the order is decoded before it is looked up. An order must equal a
// column's name, so quotes or an expression around a real column are refused as well. A statistics
// view is recognised in lower case and answered with the route that serves it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewRefusalTest,
    testing::Values(
        TRefusalCase{"unknown_view", "GET", "/v1/views/NO_SUCH_VIEW", 404,
                     "There is no view NO_SUCH_VIEW"},
        TRefusalCase{"table_not_view", "GET", "/v1/views/USERS", 404, "There is no view USERS"},
        TRefusalCase{"sql_in_view_name", "GET", "/v1/views/TASKS_GRID;DROP%20TABLE%20TASKS", 404,
                     "There is no view TASKS_GRID;DROP%20TABLE%20TASKS"},
        TRefusalCase{"statistics_view", "GET", "/v1/views/pragma_helpdesk_stats", 404,
                     "PRAGMA_HELPDESK_STATS needs parameters: /v1/statistics/helpdesk runs it "
                     "with them"},
        TRefusalCase{"alerts_view", "GET", "/v1/views/PRAGMA_MAIN_ALERT_COUNTS", 404,
                     "PRAGMA_MAIN_ALERT_COUNTS needs parameters: /v1/statistics/alerts runs it "
                     "with them"},
        TRefusalCase{"unknown_column", "GET", "/v1/views/TASKS_GRID?order=NOPE", 400,
                     "There is no column NOPE in TASKS_GRID"},
        TRefusalCase{"sql_in_order", "GET",
                     "/v1/views/TASKS_GRID?order=TASK_INT%3BDROP%20TABLE%20TASKS", 400,
                     "There is no column TASK_INT;DROP TABLE TASKS in TASKS_GRID"},
        TRefusalCase{"quoted_order", "GET", "/v1/views/TASKS_GRID?order=%22TASK_INT%22", 400,
                     "There is no column \"TASK_INT\" in TASKS_GRID"},
        TRefusalCase{"order_by_expression", "GET",
                     "/v1/views/TASKS_GRID?order=(select%20count(*)%20from%20USERS)", 400,
                     "There is no column (select count(*) from USERS) in TASKS_GRID"},
        TRefusalCase{"a_filter", "GET", "/v1/views/TASKS_GRID?NAME=x", 400,
                     "A view takes limit, offset and order only, not NAME"},
        TRefusalCase{"sql_in_limit", "GET", "/v1/views/TASKS_GRID?limit=1%3BDELETE%20FROM%20TASKS",
                     400, "limit takes a whole number"},
        TRefusalCase{"limit_zero", "GET", "/v1/views/TASKS_GRID?limit=0", 400,
                     "limit takes a whole number"},
        TRefusalCase{"limit_too_large", "GET", "/v1/views/TASKS_GRID?limit=10001", 400,
                     "limit takes a whole number"},
        TRefusalCase{"sql_in_offset", "GET", "/v1/views/TASKS_GRID?offset=0%20OR%201=1", 400,
                     "offset takes a whole number"},
        TRefusalCase{"negative_offset", "GET", "/v1/views/TASKS_GRID?offset=-1", 400,
                     "offset takes a whole number"},
        TRefusalCase{"post", "POST", "/v1/views/TASKS_GRID", 405,
                     "A view answers GET only, not POST"},
        TRefusalCase{"delete", "DELETE", "/v1/views/TASKS_GRID", 405,
                     "A view answers GET only, not DELETE"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The refusal cases compare status and sentence only; this one covers the Allow header that HTTP
// requires with a 405.
TEST_F(ViewRoutesTest, AnsweredNotAllowedWithTheMethodsAllowed) {
  const THttpResponse response = GetViewRows(Request("PUT", "/v1/views/TASKS_GRID"), SuperUser());
  ASSERT_EQ(response.Status, 405);
  EXPECT_EQ(response.Headers, (THttpHeaders{{"Allow", "GET"}}));
}

// Paging on until nothing is left is no error: the answer stays a 200 with an empty array, neither
// null nor a 404.
TEST_F(ViewRoutesTest, AnOffsetPastTheEndIsAnEmptyPage) {
  const THttpResponse response =
      Get("/v1/views/RETURNS_GRID?offset=1000000", CallerWith({SEC_FEA_RMA}));
  ASSERT_EQ(response.Status, 200);
  EXPECT_EQ(response.Body, "[]");
}

}  // namespace
}  // namespace zorb::server::test
