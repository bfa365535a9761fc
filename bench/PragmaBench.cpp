// The engine's pragma commands on a generated helpdesk database (100,000
// inquiries, 50,000 tasks, 20,000 known issues, 200 users) whose CONTACTS
// table has 100,000 rows and five custom columns:
//  - "alter_field" and "remove_field", each one whole rebuild or column drop
//    with the view script, in one transaction;
//  - each statistics command through Pragma, beside the same assembled SQL
//    opened directly and the one schema read the command adds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "Platform/DataAccess.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omDBContact.h"
#include "Server/zorbdb/models/u_omDBPragmaCalendarCount.h"
#include "Server/zorbdb/models/u_omDBPragmaStatCount.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "tests/support/HelpdeskGenerator.h"

namespace zorb {
namespace {

using H = TStatisticsViewHeader;

constexpr int kContacts = 100000;
const char* const kCustomColumns[] = {"CUSTOM1", "CUSTOM2", "CUSTOM3", "CUSTOM4", "CUSTOM5"};

// Fills every contact's aColumn with a text of its own.
void FillColumn(TDBConnection& aConnection, const std::string& aColumn) {
  TDBCommand(aConnection)
      .Execute("UPDATE CONTACTS SET " + aColumn + " = '" + aColumn + " value ' || CONTACT_INT");
}

// The engine open on the generated database, in a folder removed at exit.
class TPragmaDatabase {
 public:
  TPragmaDatabase() {
    std::string folder = (std::filesystem::temp_directory_path() / "zorb-pragma-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
      throw std::runtime_error("cannot create a temporary folder");
    }
    fFolder = folder;
    const std::string path = (fFolder / "helpdesk.db3").string();
    test::THelpdeskVolume volume;
    volume.Contacts = kContacts;
    test::GenerateHelpdeskDatabase(path, test::kDefaultSeed, volume);
    TServerModel::GetSingleton().SetDatabaseName(path);
    TDBOServer& engine = TDBOServer::GetSingleton();
    for (const char* column : kCustomColumns) {
      TDBCommand(engine.FDConnection1())
          .Execute(std::string("ALTER TABLE CONTACTS ADD ") + column + " VARCHAR(50)");
      FillColumn(engine.FDConnection1(), column);
    }
  }
  ~TPragmaDatabase() {
    TomDBContact::ResetTemplate();
    TDBOServer::FreeSingleton();
    TServerModel::FreeSingleton();
    std::filesystem::remove_all(fFolder);
  }

  TDBOServer& Engine() { return TDBOServer::GetSingleton(); }

 private:
  std::filesystem::path fFolder;
};

TPragmaDatabase& Database() {
  static TPragmaDatabase database;
  return database;
}

void Require(bool aDone, const char* aWhat) {
  if (!aDone) {
    throw std::runtime_error(std::string(aWhat) + " failed");
  }
}

// Widens and narrows CUSTOM1 in turn, so that every run changes the table.
void BM_AlterField(benchmark::State& aState) {
  TDBOServer& engine = Database().Engine();
  int size = 100;
  for (auto _ : aState) {
    size = size == 100 ? 101 : 100;
    Require(engine.Pragma("alter_field", "contacts.CUSTOM1.TEXT." + std::to_string(size), nullptr),
            "alter_field");
  }
  aState.counters["rows"] = kContacts;
}
BENCHMARK(BM_AlterField)->Unit(benchmark::kMillisecond)->Iterations(5);

// Drops CUSTOM5 with its values; the column is added and filled again untimed.
void BM_RemoveField(benchmark::State& aState) {
  TDBOServer& engine = Database().Engine();
  for (auto _ : aState) {
    Require(engine.Pragma("remove_field", "contacts.CUSTOM5", nullptr), "remove_field");
    aState.PauseTiming();
    Require(engine.Pragma("add_field", "contacts.CUSTOM5.TEXT", nullptr), "add_field");
    FillColumn(engine.FDConnection1(), "CUSTOM5");
    aState.ResumeTiming();
  }
  aState.counters["rows"] = kContacts;
}
BENCHMARK(BM_RemoveField)->Unit(benchmark::kMillisecond)->Iterations(5);

struct TStatisticsCall {
  const char* Command;
  const char* Param;
  const char* View;
  std::string Header;  // the one the command puts before the view's marker
  TomObjectClass RowClass;
};

const TStatisticsCall& Call(int aIndex) {
  static const TStatisticsCall kCalls[] = {
      {"main_alert_counts", "1", "PRAGMA_MAIN_ALERT_COUNTS", H::MainAlertCounts(1),
       TomDBPragmaStatCount::ClassInfo()},
      {"helpdesk_stats", "1,2,2020-05-01", "PRAGMA_HELPDESK_STATS",
       H::HelpdeskStats(1, 2, "2020-05-01"), TomDBPragmaStatCount::ClassInfo()},
      {"calendar_counts", "1,2,2020-05-01,2020-05-31", "PRAGMA_CALENDAR_COUNTS",
       H::CalendarCounts(1, 2, "2020-05-01", "2020-05-31"), TomDBPragmaCalendarCount::ClassInfo()},
  };
  return kCalls[aIndex];
}

std::string SchemaRead(const char* aView) {
  return std::string("select SQL from sqlite_master where type = 'view' and name = '") + aView +
         "'";
}

// The command as a caller runs it: rows loaded into objects.
void BM_StatisticsPragma(benchmark::State& aState) {
  const TStatisticsCall& call = Call(static_cast<int>(aState.range(0)));
  TDBOServer& engine = Database().Engine();
  int rows = 0;
  for (auto _ : aState) {
    TomObjectSet result(call.RowClass);
    engine.Pragma(call.Command, call.Param, &result);
    rows = result.Count();
  }
  aState.SetLabel(call.Command);
  aState.counters["rows"] = rows;
}
BENCHMARK(BM_StatisticsPragma)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same assembled SQL opened directly (every row fetched, none loaded).
void BM_StatisticsDirectSql(benchmark::State& aState) {
  const TStatisticsCall& call = Call(static_cast<int>(aState.range(0)));
  TDBConnection& connection = Database().Engine().FDConnection1();
  TDBQuery view(connection);
  view.Open(SchemaRead(call.View));
  const std::string sql = H::Substitute(view.Fields(0).AsString(), call.Header).value();
  view.Close();
  int rows = 0;
  for (auto _ : aState) {
    TDBQuery query(connection);
    query.Open(sql);
    rows = query.RecordCount();
  }
  aState.SetLabel(call.Command);
  aState.counters["rows"] = rows;
}
BENCHMARK(BM_StatisticsDirectSql)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The one schema read the command adds to its query.
void BM_StatisticsSchemaRead(benchmark::State& aState) {
  const TStatisticsCall& call = Call(static_cast<int>(aState.range(0)));
  TDBConnection& connection = Database().Engine().FDConnection1();
  for (auto _ : aState) {
    TDBQuery query(connection);
    query.Open(SchemaRead(call.View));
    benchmark::DoNotOptimize(query.Fields(0).AsString());
  }
  aState.SetLabel(call.Command);
}
BENCHMARK(BM_StatisticsSchemaRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zorb

BENCHMARK_MAIN();
