// The three statistics views on a generated helpdesk database (100,000
// inquiries, 50,000 tasks, 20,000 known issues, 5,000 e-mails, 200 users in
// 10 departments), in the two states a database is found in: without planner
// statistics, and after ANALYZE (which PRAGMA optimize, the sqlite3 shell or
// an administrator leaves behind). Each view is run as "SELECT *" (its
// default parameters) and as the engine's statistics commands run it (its
// stored text with a header of other values: the busiest user of the largest
// department, that department, recent dates), opened as a fetch-all query.
//
//   StatisticsViewsBench             the table, then the Google benchmarks
//   StatisticsViewsBench --runs=N    N interleaved runs for the table (9; 0 skips it)
//   StatisticsViewsBench --explain   the query plan of each query in both states instead
//
// The table gives each query as a multiple of one full scan of INQUIRIES on
// the same connection: "SELECT COUNT(*) FROM INQUIRIES NOT INDEXED WHERE
// INQUIRY_STATE < 5", the count ALL_OPENED makes, read from the table rows
// instead of its index. Medians of interleaved runs, in CPU time and in wall
// time.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/DataAccess.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "tests/support/HelpdeskGenerator.h"

namespace zorb {
namespace {

using H = TStatisticsViewHeader;

constexpr const char* kFullScan =
    "SELECT COUNT(*) FROM INQUIRIES NOT INDEXED WHERE INQUIRY_STATE < 5";

// One generated database, copied: "none" as generated, "analyzed" after ANALYZE.
class TGeneratedDatabases {
 public:
  TGeneratedDatabases() {
    std::string folder = (std::filesystem::temp_directory_path() / "zorb-stats-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    fFolder = folder;
    const std::string none = (fFolder / "none.db3").string();
    const std::string analyzed = (fFolder / "analyzed.db3").string();
    test::GenerateHelpdeskDatabase(none);
    std::filesystem::copy_file(none, analyzed);
    Open(fNone, "stats_bench_none", none);
    Open(fAnalyzed, "stats_bench_analyzed", analyzed);
    TDBCommand(fAnalyzed).Execute("ANALYZE");
  }
  ~TGeneratedDatabases() {
    fNone.Close();
    fAnalyzed.Close();
    std::filesystem::remove_all(fFolder);
  }

  TDBConnection& Connection(bool aAnalyzed) { return aAnalyzed ? fAnalyzed : fNone; }

 private:
  static void Open(TDBConnection& aConnection, const std::string& aName, const std::string& aPath) {
    ConnectionManager().AddConnectionDef(aName, "SQLite", {"database=" + aPath});
    aConnection.SetConnectionDefName(aName);
    aConnection.Open();
  }

  std::filesystem::path fFolder;
  TDBConnection fNone;
  TDBConnection fAnalyzed;
};

TGeneratedDatabases& Databases() {
  static TGeneratedDatabases databases;
  return databases;
}

// The view's stored text with aHeader in place of its own.
std::string WithHeader(TDBConnection& aConnection, const std::string& aView,
                       const std::string& aHeader) {
  TDBQuery query(aConnection);
  query.Open("select SQL from sqlite_master where type = 'view' and name = '" + aView + "'");
  return H::Substitute(query.Fields(0).AsString(), aHeader).value();
}

std::int64_t FirstInteger(TDBConnection& aConnection, const std::string& aSQL) {
  TDBQuery query(aConnection);
  query.Open(aSQL);
  return query.Fields(0).AsLargeInt();
}

struct TStatisticsQuery {
  std::string fName;
  std::string fSQL;
};

// The queries, the same text on both connections (the data is the same).
std::vector<TStatisticsQuery> Queries() {
  TDBConnection& c = Databases().Connection(false);
  // The largest department is the first (the generator sizes them by rank).
  const std::int64_t dept = 1;
  const std::int64_t user = FirstInteger(
      c,
      "SELECT I.ASSIGNED_USERDEPT_INT FROM INQUIRIES I JOIN USERS U "
      "ON U.USER_INT = I.ASSIGNED_USERDEPT_INT WHERE I.ASSIGNED_TYPE = 0 AND U.DEPARTMENT_INT = " +
          std::to_string(dept) + " GROUP BY 1 ORDER BY COUNT(*) DESC LIMIT 1");
  const std::string lastYear = std::to_string(test::kLastGeneratedYear);
  const std::string firstOfThree = std::to_string(test::kLastGeneratedYear - 2);
  return {
      {"MainAlertCounts/view", "SELECT * FROM PRAGMA_MAIN_ALERT_COUNTS"},
      {"MainAlertCounts/busiest",
       WithHeader(c, "PRAGMA_MAIN_ALERT_COUNTS", H::MainAlertCounts(user))},
      {"HelpdeskStats/view", "SELECT * FROM PRAGMA_HELPDESK_STATS"},
      {"HelpdeskStats/busiest",
       WithHeader(c, "PRAGMA_HELPDESK_STATS", H::HelpdeskStats(user, dept, lastYear + "-12-01"))},
      {"CalendarCounts/view", "SELECT * FROM PRAGMA_CALENDAR_COUNTS"},
      {"CalendarCounts/month",
       WithHeader(c, "PRAGMA_CALENDAR_COUNTS",
                  H::CalendarCounts(user, dept, lastYear + "-12-01", lastYear + "-12-31"))},
      {"CalendarCounts/threeYears",
       WithHeader(c, "PRAGMA_CALENDAR_COUNTS",
                  H::CalendarCounts(user, dept, firstOfThree + "-01-01", lastYear + "-12-31"))},
  };
}

const char* StateName(bool aAnalyzed) {
  return aAnalyzed ? "after ANALYZE" : "no statistics";
}

int RunOnce(TDBConnection& aConnection, const std::string& aSQL) {
  TDBQuery query(aConnection);
  query.Open(aSQL);
  return query.RecordCount();
}

// One timed run: wall time, and the process's CPU time (the program runs one
// thread), which other load on the machine disturbs less.
struct TSample {
  double WallMs = 0;
  double CpuMs = 0;
};

double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

TSample Timed(TDBConnection& aConnection, const std::string& aSQL) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = CpuMilliseconds();
  benchmark::DoNotOptimize(RunOnce(aConnection, aSQL));
  return {
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count(),
      CpuMilliseconds() - cpu};
}

double Median(const std::vector<TSample>& aSamples, double TSample::*aField) {
  std::vector<double> values;
  for (const TSample& sample : aSamples) {
    values.push_back(sample.*aField);
  }
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each run times the full scan and every query on both connections in turn.
// For each state: the CPU time and the wall time as multiples of the full
// scan's, then the CPU milliseconds.
void PrintScanTable(const std::vector<TStatisticsQuery>& aQueries, int aRuns) {
  std::vector<TSample> scans[2];
  std::vector<std::vector<TSample>> samples[2];
  for (const bool analyzed : {false, true}) {
    samples[analyzed].resize(aQueries.size());
  }
  for (int run = 0; run < aRuns; ++run) {
    for (const bool analyzed : {false, true}) {
      TDBConnection& c = Databases().Connection(analyzed);
      scans[analyzed].push_back(Timed(c, kFullScan));
      for (std::size_t q = 0; q < aQueries.size(); ++q) {
        samples[analyzed][q].push_back(Timed(c, aQueries[q].fSQL));
      }
    }
  }
  std::printf(
      "\nStatistics views in full scans of INQUIRIES (medians of %d interleaved runs; cpu and "
      "wall ratios, cpu ms)\n",
      aRuns);
  std::printf("%-26s | %-26s | %-26s\n", "", "no statistics", "after ANALYZE");
  std::printf("%-26s | %7s %7s %10s | %7s %7s %10s\n", "query", "cpu", "wall", "cpu ms", "cpu",
              "wall", "cpu ms");
  const auto row = [&](const char* aName, const std::vector<TSample>* aOf) {
    std::printf("%-26s |", aName);
    for (const bool analyzed : {false, true}) {
      const std::vector<TSample>& of = aOf[analyzed];
      std::printf(" %7.3f %7.3f %10.2f %s",
                  Median(of, &TSample::CpuMs) / Median(scans[analyzed], &TSample::CpuMs),
                  Median(of, &TSample::WallMs) / Median(scans[analyzed], &TSample::WallMs),
                  Median(of, &TSample::CpuMs), analyzed ? "\n" : "|");
    }
  };
  row("full scan of INQUIRIES", scans);
  for (std::size_t q = 0; q < aQueries.size(); ++q) {
    const std::vector<TSample> of[2] = {samples[0][q], samples[1][q]};
    row(aQueries[q].fName.c_str(), of);
  }
  std::printf("\n");
}

void PrintPlans(const std::vector<TStatisticsQuery>& aQueries) {
  for (const bool analyzed : {false, true}) {
    for (const TStatisticsQuery& q : aQueries) {
      std::cout << "== " << q.fName << ", " << StateName(analyzed) << "\n";
      TDBQuery plan(Databases().Connection(analyzed));
      plan.Open("EXPLAIN QUERY PLAN " + q.fSQL);
      for (; !plan.Eof(); plan.Next()) {
        std::cout << plan.FieldByName("id").AsString() << ' '
                  << plan.FieldByName("parent").AsString() << ' '
                  << plan.FieldByName("detail").AsString() << '\n';
      }
    }
  }
}

void BM_Query(benchmark::State& aState, bool aAnalyzed, const std::string& aSQL) {
  TDBConnection& c = Databases().Connection(aAnalyzed);
  int rows = 0;
  for (auto _ : aState) {
    rows = RunOnce(c, aSQL);
    benchmark::DoNotOptimize(rows);
  }
  aState.counters["rows"] = rows;
}

}  // namespace
}  // namespace zorb

int main(int argc, char** argv) {
  int runs = 9;
  bool explain = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--explain") {
      explain = true;
    } else if (arg.rfind("--runs=", 0) == 0) {
      runs = std::stoi(arg.substr(7));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  try {
    const std::vector<zorb::TStatisticsQuery> queries = zorb::Queries();
    if (explain) {
      zorb::PrintPlans(queries);
      return 0;
    }
    if (runs > 0) {
      zorb::PrintScanTable(queries, runs);
    }
    for (const bool analyzed : {false, true}) {
      const std::string state = analyzed ? "analyzed/" : "none/";
      benchmark::RegisterBenchmark((state + "FullScanOfInquiries").c_str(), zorb::BM_Query,
                                   analyzed, std::string(zorb::kFullScan))
          ->Unit(benchmark::kMillisecond);
      for (const zorb::TStatisticsQuery& q : queries) {
        benchmark::RegisterBenchmark((state + q.fName).c_str(), zorb::BM_Query, analyzed, q.fSQL)
            ->Unit(benchmark::kMillisecond);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "StatisticsViewsBench: %s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
