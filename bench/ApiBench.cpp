// The client API against the engine in-process, in one run: GET 50 contacts
// and PATCH one contact from 1, 8 and 64 clients at once, through the real
// zorbdb process on a temporary Unix socket (each client one keep-alive
// connection, logged in once), and the same work through the engine in this
// process (a list Query of 50 contacts; Query, change and Update of one).
// Both serve copies of one generated helpdesk database.
//
// Beside them the API on PostgreSQL: zorbdb processes with pools of 1, 2 and
// 4 connections (`pool_size`) on one database of a PostgreSQL 15 cluster the
// program starts for itself (the tests' PgCluster, fsync off), which holds
// as many contacts (bench/support/PgContacts) and the same bench user.
//
// After the runs it prints requests per second and p50/p99 latency of each,
// the API's share of the in-process throughput at 8 clients (goal: at least
// 0.5) and the API's p99/p50 at 64 clients (goal: at most 10).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Platform/DataAccess.h"
#include "Server/appserver/ZorbdbProcess.h"
#include "Server/zorbdb/HelpdeskSchema.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omDBContact.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "Shared/core/omDBEngine.h"
#include "bench/support/PgContacts.h"
#include "support/HelpdeskGenerator.h"
#include "support/HttpTestClient.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

namespace {

using namespace zorb;
using Clock = std::chrono::steady_clock;

constexpr const char* kLogin = "apibench";
constexpr const char* kPassword = "api bench password";
constexpr int kListSize = 50;
// Contacts 1..kEditedContacts are changed, one per client.
constexpr int kEditedContacts = 64;
constexpr int kContacts = 10000;
// The connection pools of the PostgreSQL servers.
constexpr int kPoolSizes[] = {1, 2, 4};

// The latencies of one benchmark's last run, every client's together.
struct TRunSamples {
  std::vector<double> Micros;
  Clock::time_point Start = Clock::time_point::max();
  Clock::time_point End = Clock::time_point::min();
};

class TSampleStore {
 public:
  void Clear(const std::string& aKey) {
    const std::lock_guard guard(fMutex);
    fRuns[aKey] = {};
  }
  void Add(const std::string& aKey, const std::vector<double>& aMicros, Clock::time_point aStart,
           Clock::time_point aEnd) {
    const std::lock_guard guard(fMutex);
    TRunSamples& run = fRuns[aKey];
    run.Micros.insert(run.Micros.end(), aMicros.begin(), aMicros.end());
    run.Start = std::min(run.Start, aStart);
    run.End = std::max(run.End, aEnd);
  }
  const std::map<std::string, TRunSamples>& Runs() const { return fRuns; }

 private:
  std::mutex fMutex;
  std::map<std::string, TRunSamples> fRuns;
};

TSampleStore& Samples() {
  static TSampleStore store;
  return store;
}

// One client's timing of its requests in a run.
class TClientTimer {
 public:
  TClientTimer(benchmark::State& aState, std::string aKey) : fKey(std::move(aKey)) {
    if (aState.thread_index() == 0)
      Samples().Clear(fKey);
    fMicros.reserve(1 << 16);
  }
  template <typename Work>
  void Time(Work&& aWork) {
    const Clock::time_point start = Clock::now();
    if (fMicros.empty())
      fStart = start;
    aWork();
    fEnd = Clock::now();
    fMicros.push_back(std::chrono::duration<double, std::micro>(fEnd - start).count());
  }
  ~TClientTimer() {
    if (!fMicros.empty())
      Samples().Add(fKey, fMicros, fStart, fEnd);
  }

 private:
  std::string fKey;
  std::vector<double> fMicros;
  Clock::time_point fStart;
  Clock::time_point fEnd;
};

std::string Key(const std::string& aSide, const char* aWork, int aClients) {
  return aSide + " " + aWork + " " + std::to_string(aClients);
}

std::string PgSide(int aPoolSize) {
  return "API PG " + std::to_string(aPoolSize);
}

// The generated helpdesk, one copy served by zorbdb and one opened by the
// engine here, and the server process; for the program's life.
class TBenchSetup {
 public:
  TBenchSetup() {
    const std::string generated = fFolder.File("generated.db3");
    test::THelpdeskVolume volume;
    volume.Departments = 4;
    volume.Users = 20;
    volume.Inquiries = 2000;
    volume.Tasks = 1000;
    volume.KnownIssues = 200;
    volume.HotTips = 50;
    volume.Returns = 100;
    volume.EmailMessages = 100;
    volume.Contacts = kContacts;
    test::GenerateHelpdeskDatabase(generated, test::kDefaultSeed, volume);
    OpenEngine(generated);
    FillRecordGuids();
    AddBenchUser();
    CloseEngine();
    std::filesystem::copy_file(generated, fFolder.File("api.db3"));
    std::filesystem::copy_file(generated, fFolder.File("engine.db3"));
    std::ofstream(fFolder.File("zorbdb.conf")) << "[backup]\ntime =\n";
    fServer = std::make_unique<test::TZorbdbProcess>(test::TZorbdbStart{
        {"-database:" + fFolder.File("api.db3"), "-config:" + fFolder.File("zorbdb.conf")},
        fFolder.Path() / "run",
        fFolder.Path(),
        {},
        false,
        false});
    if (!fServer->WaitReady())
      throw std::runtime_error("zorbdb did not start: " + fServer->StdErr());
    StartPgServers();
    OpenEngine(fFolder.File("engine.db3"));
  }
  ~TBenchSetup() {
    CloseEngine();
    fServer->Stop(SIGTERM);
    for (const auto& server : fPgServers)
      server->Stop(SIGTERM);
  }

  std::string Socket() const { return fServer->ApiSocket(); }
  // The socket of the PostgreSQL server whose pool has aPoolSize connections.
  std::string PgSocket(int aPoolSize) const {
    for (std::size_t i = 0; i < std::size(kPoolSizes); ++i) {
      if (kPoolSizes[i] == aPoolSize)
        return fPgServers[i]->ApiSocket();
    }
    throw std::invalid_argument("no server with a pool of " + std::to_string(aPoolSize));
  }

 private:
  static void OpenEngine(const std::string& aPath) {
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
    TServerModel::GetSingleton().SetDatabaseName(aPath);
    TServerModel::GetSingleton().SetPoolSize(1);
    TDBOServer::GetSingleton();
  }
  // The PostgreSQL database, prepared and filled through the engine here,
  // then one server per pool size on it.
  void StartPgServers() {
    test::PgCluster& cluster = test::PgCluster::Shared();
    cluster.CreateDatabase("api_bench");
    const std::string uri = cluster.Uri("api_bench");
    OpenEngine(uri);
    PrepareHelpdeskSchema(TDBOServer::GetSingleton().FDConnection1());
    bench::InsertPgContacts(TDBOServer::GetSingleton().FDConnection1(), kContacts);
    AddBenchUser();
    CloseEngine();
    for (const int pool : kPoolSizes) {
      const std::string name = "pg" + std::to_string(pool);
      std::ofstream(fFolder.File(name + ".conf"))
          << "[database]\npath = " << uri << "\npool_size = " << pool << "\n[backup]\ntime =\n";
      auto& server = fPgServers.emplace_back(std::make_unique<test::TZorbdbProcess>(
          test::TZorbdbStart{{"-config:" + fFolder.File(name + ".conf")},
                             fFolder.Path() / ("run-" + name),
                             fFolder.Path(),
                             {},
                             false,
                             false}));
      if (!server->WaitReady())
        throw std::runtime_error("zorbdb on PostgreSQL did not start: " + server->StdErr());
    }
  }
  static void CloseEngine() {
    TDBOServer::FreeSingleton();
    TServerModel::FreeSingleton();
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  }
  // The generator leaves the record GUIDs of contacts and users empty; the
  // engine loads no such row.
  static void FillRecordGuids() {
    TDBCommand command(TDBOServer::GetSingleton().FDConnection1());
    command.Execute(
        "UPDATE CONTACTS SET CONTACT_ID = printf('{%08X-0000-4000-8000-%012X}', CONTACT_INT, "
        "CONTACT_INT) WHERE CONTACT_ID IS NULL; "
        "UPDATE USERS SET USER_ID = printf('{%08X-0001-4000-8000-%012X}', USER_INT, USER_INT) "
        "WHERE USER_ID IS NULL;");
  }
  // A super user with a password both sides know (the built-in pepper).
  static void AddBenchUser() {
    TomDBUser user;
    user.OperId()->SetValue(kLogin);
    user.OpName()->SetValue("API bench");
    user.SetPassword(kPassword);
    user.IsSupervisor()->SetValue(true);
    user.IsSuperUser()->SetValue(true);
    user.UserActive()->SetValue(true);
    user.SecurityFlags()->SetValue(TUserUtils::AllSecurityBits());
    DBEngine->Update(&user);
  }

  test::TempDir fFolder;
  std::unique_ptr<test::TZorbdbProcess> fServer;
  std::vector<std::unique_ptr<test::TZorbdbProcess>> fPgServers;
};

TBenchSetup& Setup() {
  static TBenchSetup setup;
  return setup;
}

// One API client: its own connection and its own session.
class TApiClient {
 public:
  explicit TApiClient(const std::string& aSocket) : fClient(test::THttpTestClient::Unix(aSocket)) {
    const test::THttpAnswer login = fClient.Request(
        "POST", "/v1/sessions", nlohmann::json{{"login", kLogin}, {"password", kPassword}}.dump(),
        {{"Content-Type", "application/json"}});
    if (login.Status == 201)
      fAuthorization = "Bearer " + nlohmann::json::parse(login.Body).value("token", "");
    else
      fProblem = "POST /v1/sessions answered " + std::to_string(login.Status);
  }
  ~TApiClient() {
    if (!fAuthorization.empty())
      fClient.Request("DELETE", "/v1/sessions/current", "", {{"Authorization", fAuthorization}});
  }

  const std::string& Problem() const { return fProblem; }
  int Get(const std::string& aTarget) {
    return fClient.Request("GET", aTarget, "", {{"Authorization", fAuthorization}}).Status;
  }
  int Patch(const std::string& aTarget, const std::string& aBody) {
    return fClient
        .Request("PATCH", aTarget, aBody,
                 {{"Authorization", fAuthorization}, {"Content-Type", "application/json"}})
        .Status;
  }

 private:
  test::THttpTestClient fClient;
  std::string fAuthorization;
  std::string fProblem;
};

// Skips a run whose client could not log in; every thread still enters
// the loop, where the benchmark library's threads meet.
bool SkippedFor(benchmark::State& aState, const TApiClient& aClient) {
  if (aClient.Problem().empty())
    return false;
  aState.SkipWithError(aClient.Problem().c_str());
  for (auto _ : aState) {
  }
  return true;
}

void RunApiGet(benchmark::State& aState, const std::string& aSocket, const std::string& aSide) {
  TApiClient client(aSocket);
  if (SkippedFor(aState, client))
    return;
  const std::string target = "/v1/contacts?limit=" + std::to_string(kListSize);
  TClientTimer timer(aState, Key(aSide, "GET 50 contacts", aState.threads()));
  for (auto _ : aState) {
    int status = 0;
    timer.Time([&] { status = client.Get(target); });
    if (status != 200) {
      aState.SkipWithError(("GET /v1/contacts answered " + std::to_string(status)).c_str());
      break;
    }
  }
  aState.SetItemsProcessed(aState.iterations());
}

void RunApiPatch(benchmark::State& aState, const std::string& aSocket, const std::string& aSide) {
  TApiClient client(aSocket);
  if (SkippedFor(aState, client))
    return;
  const std::string target = "/v1/contacts/" + std::to_string(aState.thread_index() + 1);
  TClientTimer timer(aState, Key(aSide, "PATCH 1 contact", aState.threads()));
  std::int64_t n = 0;
  for (auto _ : aState) {
    const std::string body = nlohmann::json{{"CITY", "City " + std::to_string(++n)}}.dump();
    int status = 0;
    timer.Time([&] { status = client.Patch(target, body); });
    if (status != 200) {
      aState.SkipWithError(("PATCH " + target + " answered " + std::to_string(status)).c_str());
      break;
    }
  }
  aState.SetItemsProcessed(aState.iterations());
}

void BM_ApiGetContacts(benchmark::State& aState) {
  RunApiGet(aState, Setup().Socket(), "API");
}

void BM_ApiPatchContact(benchmark::State& aState) {
  RunApiPatch(aState, Setup().Socket(), "API");
}

// The argument is the server's pool size.
void BM_PgApiGetContacts(benchmark::State& aState) {
  const int pool = static_cast<int>(aState.range(0));
  RunApiGet(aState, Setup().PgSocket(pool), PgSide(pool));
}

void BM_PgApiPatchContact(benchmark::State& aState) {
  const int pool = static_cast<int>(aState.range(0));
  RunApiPatch(aState, Setup().PgSocket(pool), PgSide(pool));
}

void BM_EngineGetContacts(benchmark::State& aState) {
  Setup();
  TClientTimer timer(aState, Key("engine", "GET 50 contacts", aState.threads()));
  for (auto _ : aState) {
    timer.Time([] {
      TomObjectSet contacts(TomDBContact::ClassInfo());
      DBEngine->Query(&contacts, nullptr, {}, kListSize);
      benchmark::DoNotOptimize(contacts.Count());
    });
  }
  aState.SetItemsProcessed(aState.iterations());
}

void BM_EnginePatchContact(benchmark::State& aState) {
  Setup();
  const int key = aState.thread_index() + 1;
  TClientTimer timer(aState, Key("engine", "PATCH 1 contact", aState.threads()));
  std::int64_t n = 0;
  for (auto _ : aState) {
    const std::string city = "City " + std::to_string(++n);
    timer.Time([&] {
      TomDBContact contact;
      DBEngine->Query(&contact, key);
      contact.City()->SetValue(city);
      DBEngine->Update(&contact);
    });
  }
  aState.SetItemsProcessed(aState.iterations());
}

static_assert(kEditedContacts >= 64, "every client changes a contact of its own");

#define ZORB_API_BENCH(name) \
  BENCHMARK(name)->Threads(1)->Threads(8)->Threads(64)->UseRealTime()->MinTime(2.0)
ZORB_API_BENCH(BM_ApiGetContacts);
ZORB_API_BENCH(BM_EngineGetContacts);
ZORB_API_BENCH(BM_PgApiGetContacts)->Arg(1)->Arg(2)->Arg(4);
ZORB_API_BENCH(BM_ApiPatchContact);
ZORB_API_BENCH(BM_EnginePatchContact);
ZORB_API_BENCH(BM_PgApiPatchContact)->Arg(1)->Arg(2)->Arg(4);

struct TFigures {
  double PerSecond = 0;
  double P50 = 0;
  double P99 = 0;
};

TFigures FiguresOf(const TRunSamples& aRun) {
  TFigures figures;
  std::vector<double> micros = aRun.Micros;
  if (micros.empty())
    return figures;
  std::sort(micros.begin(), micros.end());
  const auto at = [&micros](double aQuantile) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(aQuantile * micros.size()))];
  };
  figures.P50 = at(0.50);
  figures.P99 = at(0.99);
  const double seconds = std::chrono::duration<double>(aRun.End - aRun.Start).count();
  figures.PerSecond = seconds > 0 ? micros.size() / seconds : 0;
  return figures;
}

void PrintSummary() {
  const auto& runs = Samples().Runs();
  std::printf("\n%-8s %-16s %7s %12s %10s %10s\n", "side", "work", "clients", "requests/s",
              "p50 us", "p99 us");
  std::vector<std::string> sides = {"API", "engine"};
  for (const int pool : kPoolSizes)
    sides.push_back(PgSide(pool));
  for (const char* work : {"GET 50 contacts", "PATCH 1 contact"}) {
    for (const std::string& side : sides) {
      for (const int clients : {1, 8, 64}) {
        const auto run = runs.find(Key(side, work, clients));
        if (run == runs.end())
          continue;
        const TFigures f = FiguresOf(run->second);
        std::printf("%-8s %-16s %7d %12.0f %10.1f %10.1f\n", side.c_str(), work, clients,
                    f.PerSecond, f.P50, f.P99);
      }
    }
  }
  std::printf("\n");
  for (const char* work : {"GET 50 contacts", "PATCH 1 contact"}) {
    const auto api8 = runs.find(Key("API", work, 8));
    const auto engine8 = runs.find(Key("engine", work, 8));
    if (api8 == runs.end() || engine8 == runs.end()) {
      std::printf("%s: no API figures (the API did not answer it)\n", work);
      continue;
    }
    const double ratio = FiguresOf(api8->second).PerSecond / FiguresOf(engine8->second).PerSecond;
    std::printf("%s at 8 clients: API / in-process throughput %.2f (goal >= 0.5: %s)\n", work,
                ratio, ratio >= 0.5 ? "met" : "missed");
    const auto api64 = runs.find(Key("API", work, 64));
    if (api64 != runs.end()) {
      const TFigures f = FiguresOf(api64->second);
      const double spread = f.P50 > 0 ? f.P99 / f.P50 : 0;
      std::printf("%s at 64 clients: API p99 / p50 %.1f (goal <= 10: %s)\n", work, spread,
                  spread <= 10 ? "met" : "missed");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  // The PostgreSQL cluster is started from the main thread (it stops when
  // its starter ends).
  Setup();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
