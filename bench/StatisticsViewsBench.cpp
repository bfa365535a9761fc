// The three statistics queries as the engine's statistics commands run them
// (the view's stored text with a header of the caller's values, opened as a
// fetch-all query), on a generated database of 100,000 inquiries, 50,000
// tasks and 20,000 known issues over 200 users in 10 departments.
//
//   StatisticsViewsBench             the benchmarks
//   StatisticsViewsBench --explain   the query plan of each query instead
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Platform/DataAccess.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "bench/support/HelpdeskGenerator.h"

namespace zorb {
namespace {

using H = TStatisticsViewHeader;

// The generated database in a folder of its own, removed at exit.
class TGeneratedDatabase {
 public:
  TGeneratedDatabase() {
    std::string folder = (std::filesystem::temp_directory_path() / "zorb-stats-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    fFolder = folder;
    const std::string path = (fFolder / "helpdesk.db3").string();
    bench::GenerateHelpdeskDatabase(path);
    ConnectionManager().AddConnectionDef("stats_bench", "SQLite", {"database=" + path});
    fConnection.SetConnectionDefName("stats_bench");
    fConnection.Open();
  }
  ~TGeneratedDatabase() {
    fConnection.Close();
    std::filesystem::remove_all(fFolder);
  }

  TDBConnection& Connection() { return fConnection; }

  // The view's text as stored, with aHeader in place of its own.
  std::string Statement(const std::string& aView, const std::string& aHeader) {
    TDBQuery query(fConnection);
    query.Open("select SQL from sqlite_master where type = 'view' and name = '" + aView + "'");
    return H::Substitute(query.Fields(0).AsString(), aHeader).value();
  }

 private:
  std::filesystem::path fFolder;
  TDBConnection fConnection;
};

TGeneratedDatabase& Database() {
  static TGeneratedDatabase database;
  return database;
}

struct TStatisticsQuery {
  const char* fName;
  const char* fView;
  std::string fHeader;
};

const TStatisticsQuery kQueries[] = {
    {"MainAlertCounts", "PRAGMA_MAIN_ALERT_COUNTS", H::MainAlertCounts(1)},
    {"HelpdeskStats", "PRAGMA_HELPDESK_STATS", H::HelpdeskStats(1, 2, "2020-05-01")},
    {"CalendarCounts/Month", "PRAGMA_CALENDAR_COUNTS",
     H::CalendarCounts(1, 2, "2020-05-01", "2020-05-31")},
    {"CalendarCounts/ThreeYears", "PRAGMA_CALENDAR_COUNTS",
     H::CalendarCounts(1, 2, "2019-01-01", "2021-12-31")},
};

void BM_StatisticsQuery(benchmark::State& aState, const TStatisticsQuery& aQuery) {
  TGeneratedDatabase& database = Database();
  const std::string sql = database.Statement(aQuery.fView, aQuery.fHeader);
  int rows = 0;
  for (auto _ : aState) {
    TDBQuery query(database.Connection());
    query.Open(sql);
    rows = query.RecordCount();
    benchmark::DoNotOptimize(rows);
  }
  aState.counters["rows"] = rows;
}

void PrintPlans() {
  TGeneratedDatabase& database = Database();
  for (const TStatisticsQuery& q : kQueries) {
    std::cout << "== " << q.fName << "\n";
    TDBQuery plan(database.Connection());
    plan.Open("EXPLAIN QUERY PLAN " + database.Statement(q.fView, q.fHeader));
    for (; !plan.Eof(); plan.Next()) {
      std::cout << plan.FieldByName("id").AsString() << ' ' << plan.FieldByName("parent").AsString()
                << ' ' << plan.FieldByName("detail").AsString() << '\n';
    }
  }
}

}  // namespace
}  // namespace zorb

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--explain") == 0) {
      zorb::PrintPlans();
      return 0;
    }
  }
  for (const zorb::TStatisticsQuery& q : zorb::kQueries) {
    benchmark::RegisterBenchmark(q.fName, zorb::BM_StatisticsQuery, q)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
