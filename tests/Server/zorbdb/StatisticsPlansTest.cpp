// The statistics views' query plans in the states a helpdesk database is
// found in: without planner statistics, after ANALYZE, after PRAGMA optimize
// (which analyses the tables a connection's queries used), and with the
// statistics of a full-size helpdesk (tests/fixtures/helpdesk_statistics.sql).
// In every state each count reads its rows through the index named for it,
// and SQLite builds no automatic index and no Bloom filter: both cost a full
// scan of the counted table on every run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/HelpdeskFixture.h"
#include "support/HelpdeskGenerator.h"
#include "support/TestSupport.h"

#ifndef ZORB_FIXTURES_DIR
#error "ZORB_FIXTURES_DIR must name the tests/fixtures folder"
#endif

namespace zorb {
namespace {

using H = TStatisticsViewHeader;

enum class TStatisticsState { None, Analyzed, Optimized, FullSize };

const char* StateName(TStatisticsState aState) {
  switch (aState) {
    case TStatisticsState::None:
      return "NoStatistics";
    case TStatisticsState::Analyzed:
      return "Analyzed";
    case TStatisticsState::Optimized:
      return "Optimized";
    case TStatisticsState::FullSize:
      return "FullSizeStatistics";
  }
  return "?";
}

// How each part of a view's UNION ALL reaches its rows: the index it
// searches, or "SCAN <alias>" for the parts that count a whole small table
// (every e-mail message, every user online).
const std::vector<std::string> kAlertCountsAccess = {
    "IDX_TASKS_OWNER",              // TASKS
    "IDX_TASKS_OWNER",              // HOT_TASKS
    "IDX_KNOWN_ISSUES_OWNER",       // ISSUES
    "IDX_KNOWN_ISSUES_OWNER",       // HOT_ISSUES
    "IDX_HOTTIPS_OWNER",            // HOT_TIPS
    "IDX_INQUIRIES_ASSIGNED",       // INQUIRIES
    "IDX_INQUIRIES_ASSIGNED",       // HOT_INQUIRIES
    "IDX_RETURNS_OWNER",            // RETURNS
    "IDX_RETURNS_OWNER",            // HOT_RETURNS
    "SCAN E",                       // EMAIL
    "SCAN E",                       // HOT_EMAIL
    "IDX_INQUIRIES_STARTED",        // INQ_NEW
    "IDX_INQUIRIES_LAST_MODIFIED",  // INQ_CLOSED
};
const std::vector<std::string> kHelpdeskStatsAccess = {
    "IDX_INQUIRIES_ASSIGNED",       // USER_ASSIGNED
    "IDX_INQUIRIES_STARTED",        // USER_CREATED
    "IDX_INQUIRIES_LAST_MODIFIED",  // USER_FINISHED
    "IDX_INQUIRIES_ASSIGNED",       // DEPT_OPENED, both branches of its OR
    "IDX_INQUIRIES_ASSIGNED",       // DEPT_UNASSIGNED
    "IDX_INQUIRIES_STARTED",        // DEPT_STARTED
    "IDX_INQUIRIES_LAST_MODIFIED",  // DEPT_FINISHED
    "IDX_INQUIRIES_STATE",          // ALL_OPENED
    "IDX_INQUIRIES_ASSIGNED",       // ALL_UNASSIGNED
    "IDX_INQUIRIES_STARTED",        // ALL_STARTED
    "IDX_INQUIRIES_LAST_MODIFIED",  // ALL_FINISHED
    "IDX_USERS_DEPARTMENT",         // DEPT_ONLINE
    "SCAN U",                       // ALL_ONLINE
};
// Parts 1 to 12: tasks due, tasks without a due date, known issues,
// inquiries scheduled (state 3, state 4), inquiries due; first the user's
// and the department's own, then the department's users'.
const std::vector<std::string> kCalendarCountsAccess = {
    "IDX_TASKS_OWNER",     "IDX_TASKS_OWNER",     "IDX_KNOWN_ISSUES_OWNER",
    "IDX_INQUIRIES_STATE", "IDX_INQUIRIES_STATE", "IDX_INQUIRIES_ASSIGNED",
    "IDX_TASKS_OWNER",     "IDX_TASKS_OWNER",     "IDX_KNOWN_ISSUES_OWNER",
    "IDX_INQUIRIES_STATE", "IDX_INQUIRIES_STATE", "IDX_INQUIRIES_ASSIGNED"};

struct TPlannedQuery {
  const char* Name;
  const char* View;
  // Empty: "SELECT * FROM <View>"; else the header the statistics command puts in.
  std::string Header;
  const std::vector<std::string>* Access;
};

const TPlannedQuery kQueries[] = {
    {"AlertCountsView", "PRAGMA_MAIN_ALERT_COUNTS", "", &kAlertCountsAccess},
    {"AlertCountsCommand", "PRAGMA_MAIN_ALERT_COUNTS", H::MainAlertCounts(7), &kAlertCountsAccess},
    {"HelpdeskStatsView", "PRAGMA_HELPDESK_STATS", "", &kHelpdeskStatsAccess},
    {"HelpdeskStatsCommand", "PRAGMA_HELPDESK_STATS", H::HelpdeskStats(7, 1, "2021-12-01"),
     &kHelpdeskStatsAccess},
    {"CalendarCountsView", "PRAGMA_CALENDAR_COUNTS", "", &kCalendarCountsAccess},
    {"CalendarCountsCommand", "PRAGMA_CALENDAR_COUNTS",
     H::CalendarCounts(7, 1, "2021-12-01", "2021-12-31"), &kCalendarCountsAccess},
};

struct TPlanCase {
  TStatisticsState State;
  const TPlannedQuery* Query;
};

void PrintTo(const TPlanCase& aCase, std::ostream* aOut) {
  *aOut << StateName(aCase.State) << '/' << aCase.Query->Name;
}

// One step of EXPLAIN QUERY PLAN.
struct TPlanStep {
  int Id;
  int Parent;
  std::string Detail;
};

using TDatabase = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

TDatabase OpenDatabase(const std::string& aPath) {
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(aPath.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  TDatabase db(raw, &sqlite3_close);
  EXPECT_EQ(opened, SQLITE_OK) << aPath;
  return db;
}

void Exec(sqlite3* aDb, const std::string& aSQL) {
  char* error = nullptr;
  if (sqlite3_exec(aDb, aSQL.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << (error ? error : "") << "\n" << aSQL;
  }
  sqlite3_free(error);
}

// Every row's columns as text.
std::vector<std::vector<std::string>> Rows(sqlite3* aDb, const std::string& aSQL) {
  sqlite3_stmt* raw = nullptr;
  std::vector<std::vector<std::string>> rows;
  if (sqlite3_prepare_v2(aDb, aSQL.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(aDb) << "\n" << aSQL;
    return rows;
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt.get(), i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
  }
  return rows;
}

// Puts the statistics of a full-size helpdesk in place of aDb's own and has
// the planner load them. ANALYZE of the schema table alone creates
// sqlite_stat1; its second run loads the rows put in.
void UseFullSizeStatistics(sqlite3* aDb) {
  Exec(aDb, "ANALYZE sqlite_schema");
  Exec(aDb, "DELETE FROM sqlite_stat1");
  Exec(aDb, test::ReadFile(
                (std::filesystem::path(ZORB_FIXTURES_DIR) / "helpdesk_statistics.sql").string()));
  Exec(aDb, "ANALYZE sqlite_schema");
}

class StatisticsPlansTest : public testing::TestWithParam<TPlanCase> {
 protected:
  // A twentieth of GenerateHelpdesk's volume, generated once for the suite.
  static void SetUpTestSuite() {
    fGenerated = new test::TempDir();
    test::THelpdeskVolume volume;
    volume.Inquiries = 5000;
    volume.Tasks = 2500;
    volume.KnownIssues = 1000;
    volume.HotTips = 100;
    volume.Returns = 250;
    volume.EmailMessages = 250;
    volume.Contacts = 500;
    test::GenerateHelpdeskDatabase(fGenerated->File("helpdesk.db3"), test::kDefaultSeed, volume);
  }
  static void TearDownTestSuite() {
    delete fGenerated;
    fGenerated = nullptr;
  }

  void SetUp() override {
    const std::string path = fDir.File("helpdesk.db3");
    std::filesystem::copy_file(fGenerated->File("helpdesk.db3"), path);
    fDb = OpenDatabase(path);
    switch (GetParam().State) {
      case TStatisticsState::None:
        break;
      case TStatisticsState::Analyzed:
        Exec(fDb.get(), "ANALYZE");
        break;
      case TStatisticsState::Optimized:
        // What a connection leaves behind that runs PRAGMA optimize at its
        // close after running the views.
        for (const char* view :
             {"PRAGMA_MAIN_ALERT_COUNTS", "PRAGMA_HELPDESK_STATS", "PRAGMA_CALENDAR_COUNTS"}) {
          Rows(fDb.get(), std::string("SELECT * FROM ") + view);
        }
        Exec(fDb.get(), "PRAGMA optimize");
        ASSERT_FALSE(Rows(fDb.get(), "SELECT * FROM sqlite_stat1").empty());
        break;
      case TStatisticsState::FullSize:
        UseFullSizeStatistics(fDb.get());
        break;
    }
  }

  std::string QueryText(const TPlannedQuery& aQuery) {
    if (aQuery.Header.empty()) {
      return std::string("SELECT * FROM ") + aQuery.View;
    }
    const auto stored = Rows(
        fDb.get(), std::string("SELECT sql FROM sqlite_master WHERE name = '") + aQuery.View + "'");
    return H::Substitute(stored.at(0).at(0), aQuery.Header).value();
  }

  std::vector<TPlanStep> Plan(const std::string& aSQL) {
    std::vector<TPlanStep> steps;
    for (const auto& row : Rows(fDb.get(), "EXPLAIN QUERY PLAN " + aSQL)) {
      steps.push_back({std::stoi(row.at(0)), std::stoi(row.at(1)), row.at(3)});
    }
    return steps;
  }

  static test::TempDir* fGenerated;
  test::TempDir fDir;
  TDatabase fDb{nullptr, &sqlite3_close};
};

test::TempDir* StatisticsPlansTest::fGenerated = nullptr;

// "SEARCH I USING COVERING INDEX IDX_X (A=?)" gives "IDX_X"; a step without
// an index gives its first two words ("SCAN E").
std::string AccessOf(const std::string& aDetail) {
  const std::size_t index = aDetail.find(" INDEX ");
  if (index != std::string::npos) {
    const std::size_t name = index + 7;
    return aDetail.substr(name, aDetail.find(' ', name) - name);
  }
  return aDetail.substr(0, aDetail.find(' ', aDetail.find(' ') + 1));
}

bool IsSubquery(const std::string& aDetail) {
  for (const char* prefix :
       {"LIST SUBQUERY", "SCALAR SUBQUERY", "CORRELATED", "MATERIALIZE", "CO-ROUTINE"}) {
    if (aDetail.starts_with(prefix)) {
      return true;
    }
  }
  return false;
}

// The accesses of the counted table in the subtree of aStep, leaving out the
// subqueries that read PARAMS, DEPTUSERS and DEPARTMENTS.
void CollectAccess(const std::vector<TPlanStep>& aPlan, int aStep, std::set<std::string>& aOut) {
  for (const TPlanStep& step : aPlan) {
    if (step.Parent != aStep || IsSubquery(step.Detail)) {
      continue;
    }
    if (step.Detail.starts_with("SEARCH ") || step.Detail.starts_with("SCAN ")) {
      aOut.insert(AccessOf(step.Detail));
    }
    CollectAccess(aPlan, step.Id, aOut);
  }
}

std::string PlanText(const std::vector<TPlanStep>& aPlan) {
  std::string text;
  for (const TPlanStep& step : aPlan) {
    text += std::to_string(step.Id) + ' ' + std::to_string(step.Parent) + ' ' + step.Detail + '\n';
  }
  return text;
}

TEST_P(StatisticsPlansTest, EveryCountReadsThroughItsIndex) {
  const TPlannedQuery& query = *GetParam().Query;
  const std::vector<TPlanStep> plan = Plan(QueryText(query));
  SCOPED_TRACE(PlanText(plan));
  for (const TPlanStep& step : plan) {
    EXPECT_EQ(step.Detail.find("AUTOMATIC"), std::string::npos) << step.Detail;
    EXPECT_EQ(step.Detail.find("BLOOM FILTER"), std::string::npos) << step.Detail;
  }
  int compound = -1;
  for (const TPlanStep& step : plan) {
    if (step.Detail == "COMPOUND QUERY") {
      compound = step.Id;
    }
  }
  ASSERT_NE(compound, -1);
  std::vector<std::set<std::string>> parts;
  for (const TPlanStep& step : plan) {
    if (step.Parent == compound) {
      CollectAccess(plan, step.Id, parts.emplace_back());
    }
  }
  ASSERT_EQ(parts.size(), query.Access->size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i], std::set<std::string>{query.Access->at(i)}) << "part " << i + 1;
  }
}

std::vector<TPlanCase> AllCases() {
  std::vector<TPlanCase> cases;
  for (const TStatisticsState state : {TStatisticsState::None, TStatisticsState::Analyzed,
                                       TStatisticsState::Optimized, TStatisticsState::FullSize}) {
    for (const TPlannedQuery& query : kQueries) {
      cases.push_back({state, &query});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStateAndView, StatisticsPlansTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<TPlanCase>& aInfo) {
                           return std::string(StateName(aInfo.param.State)) + "_" +
                                  aInfo.param.Query->Name;
                         });

// The full-size statistics name every index of the tables the statistics
// views count, and no other: a new or renamed index there needs its row.
TEST(FullSizeStatisticsTest, CoverEveryIndexOfTheCountedTables) {
  test::TempDir dir;
  const std::string path = dir.File("helpdesk.db3");
  test::CreateHelpdeskDatabase(path);
  const TDatabase db = OpenDatabase(path);
  UseFullSizeStatistics(db.get());
  const char* const kCounted =
      "('USERS', 'DEPARTMENTS', 'INQUIRIES', 'TASKS', 'KNOWN_ISSUES', 'HOTTIPS', 'RETURNS', "
      "'EMAIL_MESSAGES')";
  EXPECT_EQ(Rows(db.get(), std::string("SELECT name FROM sqlite_master WHERE type = 'index' "
                                       "AND sql IS NOT NULL AND tbl_name IN ") +
                               kCounted + " ORDER BY name"),
            Rows(db.get(), std::string("SELECT idx FROM sqlite_stat1 WHERE idx IS NOT NULL "
                                       "AND tbl IN ") +
                               kCounted + " ORDER BY idx"));
  EXPECT_EQ(Rows(db.get(),
                 "SELECT idx FROM sqlite_stat1 WHERE idx IS NOT NULL AND idx NOT IN "
                 "(SELECT name FROM sqlite_master WHERE type = 'index')"),
            std::vector<std::vector<std::string>>{});
}

}  // namespace
}  // namespace zorb
