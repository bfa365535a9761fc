// The engine's list query on PostgreSQL against raw libpq on the same
// database: the first 50 and the first 1,000 rows of CONTACTS, the engine
// into a TomObjectSet of TomDBContact, raw libpq (a prepared statement, text
// results) into std::vector of a plain struct with every column converted to
// the type the contact object keeps. The database is a PostgreSQL 15 cluster
// the program starts for itself (the tests' PgCluster, fsync off) with
// 10,000 contacts (bench/support/PgContacts).
//
// After the Google benchmarks it prints the medians of interleaved runs of
// both contenders, wall time and this process's CPU time, and their ratios
// (goal: the engine's wall time at most 1.5x raw libpq's).
// --ratios=N sets the number of interleaved runs (7; 0 skips the table).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/DataAccess.h"
#include "Platform/DateUtils.h"
#include "Server/zorbdb/HelpdeskSchema.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omDBContact.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "Shared/core/omDBEngine.h"
#include "bench/support/PgContacts.h"
#include "support/PgCluster.h"

namespace zorb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kContacts = 10000;

// One CONTACTS row as the contact object keeps it.
struct ContactRow {
  int ContactInt = 0;
  TGUID ContactId;
  std::string Name;
  std::string Company;
  std::string Title;
  std::string Address1;
  std::string Address2;
  std::string City;
  std::string State;
  std::string PostalCode;
  std::string Country;
  std::string Phone;
  std::string Fax;
  std::string Email;
  std::string Extension;
  int ProductInt = 0;
  int CategoryInt = 0;
  std::string FirstName;
  std::string LastName;
  TDateTime CreatedOn = 0;
  int CreatedBy = 0;
  TDateTime ModifiedOn = 0;
  int ModifiedBy = 0;
  std::string Notes;
  std::string ExternalId;
};

// The cluster, a database of its own with the helpdesk schema and the
// contacts, the engine on it and a raw libpq connection; for the program's
// life.
class TPgSetup {
 public:
  TPgSetup() {
    test::PgCluster& cluster = test::PgCluster::Shared();
    cluster.CreateDatabase("engine_bench");
    const std::string uri = cluster.Uri("engine_bench");
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
    TServerModel::GetSingleton().SetDatabaseName(uri);
    TServerModel::GetSingleton().SetPoolSize(1);
    TDBOServer& engine = TDBOServer::GetSingleton();
    PrepareHelpdeskSchema(engine.FDConnection1());
    bench::InsertPgContacts(engine.FDConnection1(), kContacts);
    fRaw = PQconnectdb(uri.c_str());
    if (PQstatus(fRaw) != CONNECTION_OK)
      throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(fRaw));
    for (const int rows : {50, 1000}) {
      const std::string name = "contacts_" + std::to_string(rows);
      const std::string sql = "SELECT * FROM CONTACTS LIMIT " + std::to_string(rows);
      PGresult* prepared = PQprepare(fRaw, name.c_str(), sql.c_str(), 0, nullptr);
      const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
      PQclear(prepared);
      if (!ok)
        throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(fRaw));
    }
  }
  ~TPgSetup() {
    PQfinish(fRaw);
    TDBOServer::FreeSingleton();
    TServerModel::FreeSingleton();
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  }

  PGconn* Raw() const { return fRaw; }

 private:
  PGconn* fRaw = nullptr;
};

TPgSetup& Setup() {
  static TPgSetup setup;
  return setup;
}

std::string Text(const PGresult* aResult, int aRow, int aColumn) {
  return std::string(PQgetvalue(aResult, aRow, aColumn),
                     static_cast<std::size_t>(PQgetlength(aResult, aRow, aColumn)));
}

int Int(const PGresult* aResult, int aRow, int aColumn) {
  return static_cast<int>(std::strtoll(PQgetvalue(aResult, aRow, aColumn), nullptr, 10));
}

TDateTime DateTime(const PGresult* aResult, int aRow, int aColumn) {
  TDateTime value = 0;
  if (!PQgetisnull(aResult, aRow, aColumn))
    TryISOTextToDateTime(PQgetvalue(aResult, aRow, aColumn), value);
  return value;
}

std::vector<ContactRow> LoadRaw(PGconn* aConnection, int aRows) {
  const std::string name = "contacts_" + std::to_string(aRows);
  PGresult* result = PQexecPrepared(aConnection, name.c_str(), 0, nullptr, nullptr, nullptr, 0);
  if (PQresultStatus(result) != PGRES_TUPLES_OK) {
    PQclear(result);
    throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(aConnection));
  }
  std::vector<ContactRow> rows;
  const int count = PQntuples(result);
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    ContactRow& r = rows.emplace_back();
    r.ContactInt = Int(result, i, 0);
    r.ContactId = StringToGUID(Text(result, i, 1));
    r.Name = Text(result, i, 2);
    r.Company = Text(result, i, 3);
    r.Title = Text(result, i, 4);
    r.Address1 = Text(result, i, 5);
    r.Address2 = Text(result, i, 6);
    r.City = Text(result, i, 7);
    r.State = Text(result, i, 8);
    r.PostalCode = Text(result, i, 9);
    r.Country = Text(result, i, 10);
    r.Phone = Text(result, i, 11);
    r.Fax = Text(result, i, 12);
    r.Email = Text(result, i, 13);
    r.Extension = Text(result, i, 14);
    r.ProductInt = Int(result, i, 15);
    r.CategoryInt = Int(result, i, 16);
    r.FirstName = Text(result, i, 17);
    r.LastName = Text(result, i, 18);
    r.CreatedOn = DateTime(result, i, 19);
    r.CreatedBy = Int(result, i, 20);
    r.ModifiedOn = DateTime(result, i, 21);
    r.ModifiedBy = Int(result, i, 22);
    r.Notes = Text(result, i, 23);
    r.ExternalId = Text(result, i, 24);
  }
  PQclear(result);
  return rows;
}

int LoadEngine(int aRows) {
  TomObjectSet contacts(TomDBContact::ClassInfo());
  DBEngine->Query(&contacts, nullptr, {}, aRows);
  return contacts.Count();
}

void BM_RawLibpq(benchmark::State& aState) {
  PGconn* connection = Setup().Raw();
  const int rows = static_cast<int>(aState.range(0));
  for (auto _ : aState) {
    const std::vector<ContactRow> loaded = LoadRaw(connection, rows);
    benchmark::DoNotOptimize(loaded.data());
    if (static_cast<int>(loaded.size()) != rows) {
      aState.SkipWithError("raw libpq read too few rows");
      break;
    }
  }
  aState.SetItemsProcessed(aState.iterations() * rows);
}

void BM_Engine(benchmark::State& aState) {
  Setup();
  const int rows = static_cast<int>(aState.range(0));
  for (auto _ : aState) {
    if (LoadEngine(rows) != rows) {
      aState.SkipWithError("the engine read too few rows");
      break;
    }
  }
  aState.SetItemsProcessed(aState.iterations() * rows);
}

BENCHMARK(BM_RawLibpq)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Engine)->Arg(50)->Arg(1000)->Unit(benchmark::kMicrosecond);

struct TTimes {
  double Wall = 0;  // us per query
  double Cpu = 0;   // us per query, this process only (not PostgreSQL's backend)
};

double CpuMicros() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

template <typename Work>
TTimes TimePerQuery(int aRepeats, Work&& aWork) {
  const Clock::time_point start = Clock::now();
  const double cpuStart = CpuMicros();
  for (int i = 0; i < aRepeats; ++i)
    aWork();
  return {std::chrono::duration<double, std::micro>(Clock::now() - start).count() / aRepeats,
          (CpuMicros() - cpuStart) / aRepeats};
}

double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues[aValues.size() / 2];
}

// Interleaved runs, the order of the two contenders alternating, so that a
// change of the machine's load falls on both.
void PrintRatios(int aRuns) {
  std::printf(
      "\nList query of CONTACTS on PostgreSQL (medians of %d interleaved runs, us per "
      "query; cpu: this process only)\n%-6s %12s %12s %8s %12s %12s %8s\n",
      aRuns, "rows", "raw wall", "engine wall", "ratio", "raw cpu", "engine cpu", "ratio");
  for (const int rows : {50, 1000}) {
    const int repeats = rows == 50 ? 200 : 20;
    std::vector<double> rawWall;
    std::vector<double> rawCpu;
    std::vector<double> engineWall;
    std::vector<double> engineCpu;
    const auto runRaw = [&] {
      const TTimes t = TimePerQuery(repeats, [&] { LoadRaw(Setup().Raw(), rows); });
      rawWall.push_back(t.Wall);
      rawCpu.push_back(t.Cpu);
    };
    const auto runEngine = [&] {
      const TTimes t = TimePerQuery(repeats, [&] { LoadEngine(rows); });
      engineWall.push_back(t.Wall);
      engineCpu.push_back(t.Cpu);
    };
    for (int run = 0; run < aRuns; ++run) {
      if (run % 2 == 0) {
        runRaw();
        runEngine();
      } else {
        runEngine();
        runRaw();
      }
    }
    const double wallRatio = Median(engineWall) / Median(rawWall);
    const double cpuRatio = Median(engineCpu) / Median(rawCpu);
    std::printf("%-6d %12.1f %12.1f %7.2fx %12.1f %12.1f %7.2fx  (goal wall <= 1.5x: %s)\n", rows,
                Median(rawWall), Median(engineWall), wallRatio, Median(rawCpu), Median(engineCpu),
                cpuRatio, wallRatio <= 1.5 ? "met" : "missed");
  }
}

}  // namespace
}  // namespace zorb

int main(int argc, char** argv) {
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--ratios=", 9) == 0) {
      runs = std::atoi(argv[i] + 9);
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // The cluster is started from the main thread (it stops when its starter ends).
  zorb::Setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (runs > 0)
    zorb::PrintRatios(runs);
  return 0;
}
