// The statistics pragmas against small views of the same shape as the
// helpdesk's: a parameter header, the "--ENDPARAMS" marker, a query that reads
// the parameters only from PARAMS and DEPTUSERS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/DateUtils.h"
#include "Platform/TextConversions.h"
#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/models/u_omDBPragmaCalendarCount.h"
#include "Server/zorbdb/models/u_omDBPragmaStatCount.h"
#include "Server/zorbdb/models/u_omStringItem.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/SqlTrace.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::ExpectFailure;
using test::LogCapture;
using test::SqlTrace;
using Lines = std::vector<std::string>;

// The stored header names user 1, who owns no task in SetUp, so a count of 2 for user 7 can come
// only from a replaced header. The second row returns USER_INT itself, which makes the value that
// reached PARAMS visible in the result.
const std::string kAlertView =
    "CREATE VIEW PRAGMA_MAIN_ALERT_COUNTS AS\r\n"
    "WITH PARAMS as (SELECT 1 AS USER_INT)\r\n"
    "--ENDPARAMS\r\n"
    "SELECT 'TASKS' AS NAME, (SELECT COUNT(*) FROM TASKS, PARAMS WHERE TASKS.OWNER_TYPE = 0 AND "
    "TASKS.OWNER_INT = PARAMS.USER_INT) AS COUNT\r\n"
    "UNION ALL SELECT 'USER_INT', USER_INT FROM PARAMS";

// SELECT_DATE comes back in the NAME column of the fourth row, so a test can compare the date text
// as the query saw it. The stored values 1 and 2020-05-01 differ from what the tests pass, so a
// header left in place would show.
const std::string kHelpdeskView =
    "CREATE VIEW PRAGMA_HELPDESK_STATS AS\r\n"
    "WITH PARAMS AS (SELECT 1 AS USER_INT,2 AS DEPT_INT,'2020-05-01' AS SELECT_DATE), "
    "DEPTUSERS AS (SELECT * FROM USERS WHERE USERS.DEPARTMENT_INT = 2)\r\n"
    "--ENDPARAMS\r\n"
    "SELECT 'USER_INT' AS NAME, USER_INT AS COUNT FROM PARAMS\r\n"
    "UNION ALL SELECT 'DEPT_INT', DEPT_INT FROM PARAMS\r\n"
    "UNION ALL SELECT 'DEPT_USERS', COUNT(*) FROM DEPTUSERS\r\n"
    "UNION ALL SELECT SELECT_DATE, 0 FROM PARAMS";

// The first row carries the start date with USER_INT as its total, the second the end date with
// the number of DEPTUSERS rows. Between them the two rows expose each of the four parameters and
// the department filter.
const std::string kCalendarView =
    "CREATE VIEW PRAGMA_CALENDAR_COUNTS AS\r\n"
    "WITH PARAMS AS (SELECT 1 AS USER_INT,0 AS DEPT_INT,'2008-01-01' AS START_DATE,'2020-05-15' "
    "AS END_DATE), DEPTUSERS AS (SELECT * FROM USERS WHERE USERS.DEPARTMENT_INT = 2)\r\n"
    "--ENDPARAMS\r\n"
    "SELECT START_DATE AS recdate, USER_INT AS total, DEPT_INT AS type, 1 AS Is_user FROM "
    "PARAMS\r\n"
    "UNION ALL SELECT END_DATE, (SELECT COUNT(*) FROM DEPTUSERS), DEPT_INT, 0 FROM PARAMS";

// "NAME=COUNT" of each row.
Lines Counts(const TomObjectSet& aSet) {
  // The cast below is unchecked, so aSet must hold TomDBPragmaStatCount objects; sets of calendar
  // rows are read field by field in their own tests. Rows keep the order of the set, so comparing
  // the result also checks the order of the view's rows.
  Lines rows;
  for (TOmObject* object : aSet) {
    const auto* row = static_cast<TomDBPragmaStatCount*>(object);
    rows.push_back(row->Name()->Value() + "=" + std::to_string(row->Count()->Value()));
  }
  return rows;
}

class StatisticsPragmaTest : public test::HelpdeskEngineFixture {
 protected:
  void SetUp() override {
    HelpdeskEngineFixture::SetUp();
    Sql(kAlertView + ";\n" + kHelpdeskView + ";\n" + kCalendarView);
    // Department 2 has two users and department 3 has one, so the DEPTUSERS count tells which
    // department the filter used.
    Sql("INSERT INTO USERS (USER_INT, DEPARTMENT_INT) VALUES (5, 2), (6, 2), (7, 3)");
    // User 7 owns three tasks, but one has OWNER_TYPE 1 and falls outside the view's condition,
    // which leaves TASKS=2. The task of user 5 would raise the count if the owner were ignored.
    Sql("INSERT INTO TASKS (OWNER_TYPE, OWNER_INT) VALUES (0, 7), (0, 7), (1, 7), (0, 5)");
  }
};

TEST_F(StatisticsPragmaTest, AlertCountsRunTheViewWithTheCallersUser) {
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  LogCapture log;
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_FALSE(fEngine->Pragma("main_alert_counts", "7", &rows));
  EXPECT_EQ(Counts(rows), (Lines{"TASKS=2", "USER_INT=7"}));
  // Exactly two statements are expected: the lookup of the view's text, then that text with
  // everything before the marker replaced. The view itself is not selected from, since its own
  // header would fix the user at 1.
  EXPECT_EQ(trace.Statements(),
            (Lines{"select SQL from sqlite_master where type = 'view' and name = "
                   "'PRAGMA_MAIN_ALERT_COUNTS'",
                   "WITH PARAMS as (SELECT 7 AS USER_INT)" +
                       kAlertView.substr(kAlertView.find("--ENDPARAMS"))}));
  EXPECT_EQ(log.ErrorLines(), Lines{});
  // Filling a row from the query must not mark it as changed.
  EXPECT_FALSE(rows.GetObject(0)->IsDirty());
}

// DEPT_USERS=2 counts users 5 and 6. The date is the third piece of the parameter and comes back
// as the name of the last row, with the constant 0 as its count.
TEST_F(StatisticsPragmaTest, HelpdeskStatsTakeUserDepartmentAndDay) {
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  EXPECT_FALSE(fEngine->Pragma("HELPDESK_STATS", "5,2,2024-01-01", &rows));
  EXPECT_EQ(Counts(rows), (Lines{"USER_INT=5", "DEPT_INT=2", "DEPT_USERS=2", "2024-01-01=0"}));
}

// Zero is accepted for both numbers here, whereas helpdesk_stats refuses it for either one. It
// reaches the query as a plain 0: the first row's total is USER_INT and its type is DEPT_INT.
TEST_F(StatisticsPragmaTest, CalendarCountsAcceptZeroForUserAndDepartment) {
  TomObjectSet rows(TomDBPragmaCalendarCount::ClassInfo());
  LogCapture log;
  EXPECT_FALSE(fEngine->Pragma("calendar_counts", "0,0,2024-01-01,2024-02-01", &rows));
  EXPECT_EQ(log.ErrorLines(), Lines{});
  ASSERT_EQ(rows.Count(), 2);
  const auto* first = static_cast<TomDBPragmaCalendarCount*>(rows.GetObject(0));
  const auto* second = static_cast<TomDBPragmaCalendarCount*>(rows.GetObject(1));
  EXPECT_EQ(first->RecDate()->Value(), EncodeDate(2024, 1, 1));
  EXPECT_EQ(first->Total()->Value(), 0);
  EXPECT_EQ(first->ItemType()->Value(), 0);
  EXPECT_TRUE(first->IsUser()->Value());
  EXPECT_EQ(second->RecDate()->Value(), EncodeDate(2024, 2, 1));
  EXPECT_FALSE(second->IsUser()->Value());
}

// The department is written in two places of the header. With PARAMS alone replaced, the type
// would be 3 but the total would still be 2, the users of the stored department 2.
TEST_F(StatisticsPragmaTest, ADepartmentReachesBothParamsAndDeptUsers) {
  TomObjectSet rows(TomDBPragmaCalendarCount::ClassInfo());
  EXPECT_FALSE(fEngine->Pragma("calendar_counts", "5,3,2024-01-01,2024-02-01", &rows));
  ASSERT_EQ(rows.Count(), 2);
  const auto* second = static_cast<TomDBPragmaCalendarCount*>(rows.GetObject(1));
  EXPECT_EQ(second->Total()->Value(), 1);     // users of department 3
  EXPECT_EQ(second->ItemType()->Value(), 3);  // DEPT_INT
}

// The date has quotes and a second statement in it but no comma, because a comma would split it
// into a further piece and the call would be refused for its piece count. The text must come back
// unchanged as a row name, and the three users from SetUp must still be there.
TEST_F(StatisticsPragmaTest, ADateIsALiteralWhateverItHolds) {
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  const std::string date = "2024-01'01'); DELETE FROM USERS; --";
  EXPECT_FALSE(fEngine->Pragma("helpdesk_stats", "5,2," + date, &rows));
  ASSERT_EQ(rows.Count(), 4);
  EXPECT_EQ(static_cast<TomDBPragmaStatCount*>(rows.GetObject(3))->Name()->Value(), date);
  EXPECT_EQ(Scalar("select count(*) from USERS"), "3");
}

// The text is fetched from the database for each call, so a view replaced between two calls takes
// effect at once: 7 * 2 gives ONLY=14. The new view ends its lines with a bare line feed, which
// the search for the marker has to accept as well. The result set is not cleared between calls.
TEST_F(StatisticsPragmaTest, TheViewIsReadAnewOnEveryCall) {
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  EXPECT_FALSE(fEngine->Pragma("main_alert_counts", "7", &rows));
  Sql("DROP VIEW PRAGMA_MAIN_ALERT_COUNTS; CREATE VIEW PRAGMA_MAIN_ALERT_COUNTS AS WITH PARAMS "
      "as (SELECT 1 AS USER_INT)\n--ENDPARAMS\nSELECT 'ONLY' AS NAME, USER_INT * 2 AS COUNT FROM "
      "PARAMS");
  EXPECT_FALSE(fEngine->Pragma("main_alert_counts", "7", &rows));
  EXPECT_EQ(Counts(rows), (Lines{"TASKS=2", "USER_INT=7", "ONLY=14"}));  // appended
}

// Name becomes the suffix of the generated test name, so it must be unique and hold only letters,
// digits and underscores. Param is a std::string because one case builds its value at run time.
struct RefusedCase {
  const char* Name;
  const char* Command;
  std::string Param;
  const char* Message;
};

class StatisticsParameterTest : public StatisticsPragmaTest,
                                public testing::WithParamInterface<RefusedCase> {};

// The empty trace shows that the parameter is checked before the view is even looked up. The
// calendar cases can use the same row class as the others because no row is ever loaded.
TEST_P(StatisticsParameterTest, LogsTheFailedCheckAndRunsNothing) {
  const RefusedCase& c = GetParam();
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  LogCapture log;
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_FALSE(fEngine->Pragma(c.Command, c.Param, &rows));
  EXPECT_EQ(log.ErrorLines(), Lines{c.Message});
  EXPECT_EQ(trace.Statements(), Lines{});
  EXPECT_EQ(rows.Count(), 0);
}

// The alert and helpdesk commands share this message, since both need a user above zero; the
// calendar command has its own "or zero" texts.
constexpr const char* kUser = "Invalid parameter, expected user_int";
// Reported when the number of comma-separated pieces is wrong, before any single piece is judged.
constexpr const char* kStatsPieces =
    "Invalid parameter, expected user_int,department_int,reporting_date";
constexpr const char* kDepartment = "Invalid parameter, expected department_int";
constexpr const char* kCalendarPieces =
    "Invalid parameter, expected user_int,department_int,start_date,end_date";
constexpr const char* kUserOrZero = "Invalid parameter, expected user_int or zero";
constexpr const char* kDepartmentOrZero = "Invalid parameter, expected department_int or zero";

// Each case expects exactly one message, so the order of the checks matters: the piece count comes
// first, then the user, then the department. An empty helpdesk parameter therefore reports the
// pieces and not the user, while ",2,2024-01-01" has three pieces and reports the user. The alert
// command does not split, so "7,2" is one bad number. Signs, blanks, hexadecimal forms and a run
// of 100000 digits are refused too.
INSTANTIATE_TEST_SUITE_P(
    Parameters, StatisticsParameterTest,
    testing::Values(
        RefusedCase{"alert_zero", "main_alert_counts", "0", kUser},
        RefusedCase{"alert_letters", "main_alert_counts", "x", kUser},
        RefusedCase{"alert_negative", "main_alert_counts", "-7", kUser},
        RefusedCase{"alert_empty", "main_alert_counts", "", kUser},
        RefusedCase{"alert_not_split", "main_alert_counts", "7,2", kUser},
        RefusedCase{"alert_statement", "main_alert_counts", "7) AS USER_INT; DROP TABLE USERS;--",
                    kUser},
        RefusedCase{"alert_subquery", "main_alert_counts", "(SELECT 7)", kUser},
        RefusedCase{"alert_dollar_hex", "main_alert_counts", "$7", kUser},
        RefusedCase{"alert_c_hex", "main_alert_counts", "0x10", kUser},
        RefusedCase{"alert_blank", "main_alert_counts", " 7", kUser},
        RefusedCase{"alert_long", "main_alert_counts", std::string(100000, '7'), kUser},
        RefusedCase{"alert_non_ascii", "main_alert_counts", "\xD9\xA7", kUser},
        RefusedCase{"stats_two_pieces", "helpdesk_stats", "5,2", kStatsPieces},
        RefusedCase{"stats_four_pieces", "helpdesk_stats", "5,2,2024-01-01,x", kStatsPieces},
        RefusedCase{"stats_empty", "helpdesk_stats", "", kStatsPieces},
        RefusedCase{"stats_user_zero", "helpdesk_stats", "0,2,2024-01-01", kUser},
        RefusedCase{"stats_user_empty", "helpdesk_stats", ",2,2024-01-01", kUser},
        RefusedCase{"stats_department_zero", "helpdesk_stats", "5,0,2024-01-01", kDepartment},
        RefusedCase{"stats_department_comment", "helpdesk_stats", "5,2--,2024-01-01", kDepartment},
        RefusedCase{"stats_department_expression", "helpdesk_stats", "5,2 OR 1=1,2024-01-01",
                    kDepartment},
        RefusedCase{"calendar_three_pieces", "calendar_counts", "0,0,2024-01-01", kCalendarPieces},
        RefusedCase{"calendar_user_negative", "calendar_counts", "-1,0,2024-01-01,2024-02-01",
                    kUserOrZero},
        RefusedCase{"calendar_user_text", "calendar_counts", "me,0,2024-01-01,2024-02-01",
                    kUserOrZero},
        RefusedCase{"calendar_department_negative", "calendar_counts", "0,-2,2024-01-01,2024-02-01",
                    kDepartmentOrZero},
        RefusedCase{"calendar_department_semicolon", "calendar_counts",
                    "0,2;,2024-01-01,2024-02-01", kDepartmentOrZero}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// A missing view is logged under its full upper-case name and leaves the set empty; the caller
// gets no exception.
TEST_F(StatisticsPragmaTest, AMissingViewIsLogged) {
  Sql("DROP VIEW PRAGMA_HELPDESK_STATS");
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  LogCapture log;
  EXPECT_FALSE(fEngine->Pragma("helpdesk_stats", "5,2,2024-01-01", &rows));
  EXPECT_EQ(log.ErrorLines(), Lines{"Unable to locate required PRAGMA_HELPDESK_STATS view"});
  EXPECT_EQ(rows.Count(), 0);
}

// The replacement view has the marker in lower case only, which does not count because the search
// is case-sensitive. The single traced statement is the lookup; the view's query is not run.
TEST_F(StatisticsPragmaTest, AViewWithoutTheMarkerIsLogged) {
  Sql("DROP VIEW PRAGMA_CALENDAR_COUNTS; CREATE VIEW PRAGMA_CALENDAR_COUNTS AS SELECT "
      "'2024-01-01' AS recdate, 1 AS total, 0 AS type, 1 AS Is_user -- --endparams");
  TomObjectSet rows(TomDBPragmaCalendarCount::ClassInfo());
  LogCapture log;
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_FALSE(fEngine->Pragma("calendar_counts", "0,0,2024-01-01,2024-02-01", &rows));
  EXPECT_EQ(log.ErrorLines(), Lines{"Unable to find --ENDPARAMS in view"});
  EXPECT_EQ(trace.Statements().size(), 1u);
  EXPECT_EQ(rows.Count(), 0);
}

// Here the marker is present but no query follows it, so the rewritten text is a WITH clause with
// nothing to select. The database's error reaches the caller as an exception, unlike the missing
// view or marker, which are logged. The second call shows that the failed one leaves the engine
// usable.
TEST_F(StatisticsPragmaTest, AViewThatDoesNotContinueTheHeaderRaisesTheSqlError) {
  Sql("DROP VIEW PRAGMA_MAIN_ALERT_COUNTS; CREATE VIEW PRAGMA_MAIN_ALERT_COUNTS AS SELECT 1 AS "
      "NAME, 2 AS COUNT\n--ENDPARAMS\n");
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  EXPECT_THROW(fEngine->Pragma("main_alert_counts", "7", &rows), EDatabaseError);
  EXPECT_EQ(rows.Count(), 0);
  EXPECT_FALSE(fEngine->Pragma("helpdesk_stats", "5,2,2024-01-01", &rows));  // lock free
  EXPECT_EQ(rows.Count(), 4);
}

// The view returns NAME and COUNT, so a row class that asks for an ID column fails while the rows
// are being loaded. A null result set raises an error naming the command as the caller wrote it.
TEST_F(StatisticsPragmaTest, AResultClassLackingAColumnRaisesTheLayersError) {
  TomObjectSet rows(TomStringItem::ClassInfo());
  ExpectFailure<EDatabaseError>([&] { fEngine->Pragma("main_alert_counts", "7", &rows); },
                                "Field 'ID' not found");
  ExpectFailure([&] { fEngine->Pragma("main_alert_counts", "7", nullptr); },
                "The pragma command \"main_alert_counts\" needs a result set");
}

// The helpdesk's own statistics views, installed by the view script, with the
// data fixtures that say what each counts.
class StatisticsOnHelpdeskViewsTest : public test::HelpdeskEngineFixture {
 protected:
  void SetUp() override {
    HelpdeskEngineFixture::SetUp();
    for (const char* fixture :
         {"people", "statistics_alerts", "statistics_helpdesk", "statistics_calendar"}) {
      Sql(test::ReadFile(std::string(ZORB_FIXTURES_DIR) + "/views/" + fixture + ".sql"));
    }
    Sql(THelpdeskDatabaseViewSource::All_Views());
  }

  // Every row of aSQL run directly on the connection, its columns joined by "|".
  Lines Direct(const std::string& aSQL) {
    // The separator depends on the column index, so an empty first column still keeps its place in
    // the joined text.
    TDBQuery query(fEngine->FDConnection1());
    query.Open(aSQL);
    Lines rows;
    for (; !query.Eof(); query.Next()) {
      std::string row;
      for (int c = 0; c < query.FieldCount(); ++c) {
        row += (c ? "|" : "") + query.Fields(c).AsString();
      }
      rows.push_back(row);
    }
    return rows;
  }

  // The view's stored text with aHeader in place of its own, run directly.
  Lines WithHeader(const std::string& aView, const std::string& aHeader) {
    return Direct(*TStatisticsViewHeader::Substitute(
        Scalar("select sql from sqlite_master where name = '" + aView + "'"), aHeader));
  }

  // Values are joined in the order of the object's properties, so a match with Direct also
  // requires that order to be the view's column order.
  static Lines Rows(const TomObjectSet& aSet) {
    Lines rows;
    for (TOmObject* object : aSet) {
      std::string row;
      for (const TOmProperty* property : *object) {
        row += (row.empty() ? "" : "|") + property->ToString();
      }
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(StatisticsOnHelpdeskViewsTest, AlertCountsAreTheViewsRowsForTheUser) {
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  EXPECT_FALSE(fEngine->Pragma("main_alert_counts", "1", &rows));
  EXPECT_EQ(Rows(rows),
            WithHeader("PRAGMA_MAIN_ALERT_COUNTS", TStatisticsViewHeader::MainAlertCounts(1)));
  EXPECT_EQ(rows.Count(), 13);
}

TEST_F(StatisticsOnHelpdeskViewsTest, AUserWithNothingStillGetsEveryCounter) {
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  EXPECT_FALSE(fEngine->Pragma("main_alert_counts", "6", &rows));
  Lines names;
  // Only the names are compared, as some counters need not be zero for this user. Cutting at the
  // equals sign turns "TASKS=0" into "TASKS".
  for (const std::string& row : Counts(rows)) {
    names.push_back(row.substr(0, row.find('=')));
  }
  EXPECT_EQ(names, (Lines{"TASKS", "HOT_TASKS", "ISSUES", "HOT_ISSUES", "HOT_TIPS", "INQUIRIES",
                          "HOT_INQUIRIES", "RETURNS", "HOT_RETURNS", "EMAIL", "HOT_EMAIL",
                          "INQ_NEW", "INQ_CLOSED"}));
}

TEST_F(StatisticsOnHelpdeskViewsTest, HelpdeskStatsAreTheViewsRowsForUserDepartmentAndDay) {
  TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
  EXPECT_FALSE(fEngine->Pragma("helpdesk_stats", "1,2,2024-03-05", &rows));
  EXPECT_EQ(Rows(rows), WithHeader("PRAGMA_HELPDESK_STATS",
                                   TStatisticsViewHeader::HelpdeskStats(1, 2, "2024-03-05")));
  EXPECT_EQ(rows.Count(), 13);
}

// The row class holds the date as a date value and Is_user as a boolean, so each row is written
// back in the view's own form, such as "2024-03-10|1|0|1", before it is compared.
TEST_F(StatisticsOnHelpdeskViewsTest, CalendarCountsAreTheViewsRowsForThePeriod) {
  TomObjectSet rows(TomDBPragmaCalendarCount::ClassInfo());
  EXPECT_FALSE(fEngine->Pragma("calendar_counts", "1,2,2024-03-01,2024-03-31", &rows));
  const Lines direct = WithHeader("PRAGMA_CALENDAR_COUNTS", TStatisticsViewHeader::CalendarCounts(
                                                                1, 2, "2024-03-01", "2024-03-31"));
  // The sizes must agree before the loop, which uses the index of one list to read the other.
  ASSERT_EQ(rows.Count(), static_cast<int>(direct.size()));
  for (int i = 0; i < rows.Count(); ++i) {
    const auto* row = static_cast<TomDBPragmaCalendarCount*>(rows.GetObject(i));
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", row->RecDate()->Value()) + "|" +
                  std::to_string(row->Total()->Value()) + "|" +
                  std::to_string(row->ItemType()->Value()) + "|" +
                  (row->IsUser()->Value() ? "1" : "0"),
              direct[static_cast<std::size_t>(i)]);
  }
}

// The two lookups use all lower and all upper case, so the registry has to ignore case. A row that
// was never loaded already has its four properties, with a null date, and all four are read-only.
TEST(StatisticsRowClassesTest, AreRecordClassesAHostFindsByName) {
  EXPECT_EQ(ObjectRegistry()->GetObjectClass("tomdbpragmastatcount"),
            TomDBPragmaStatCount::ClassInfo());
  EXPECT_EQ(ObjectRegistry()->GetObjectClass("TOMDBPRAGMACALENDARCOUNT"),
            TomDBPragmaCalendarCount::ClassInfo());
  const TomDBPragmaCalendarCount row;
  EXPECT_EQ(row.PropertiesCount(), 4);
  EXPECT_TRUE(row.RecDate()->IsNull());
  for (const TOmProperty* property : row) {
    EXPECT_TRUE(property->IsReadOnly()) << property->FieldName();
  }
}

}  // namespace
}  // namespace zorb
