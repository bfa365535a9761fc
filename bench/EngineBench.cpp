// The engine against the raw sqlite3 C API on the same file: a list query of
// 100,000 rows of 25 columns into objects, 1,000 inserts through Update, and
// the memory one loaded object costs. Its database files live in folders of
// their own in the system's temporary folder and are removed at the end, so
// it runs from any folder; when they cannot be made it says so and exits 1.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

#include "Platform/DateUtils.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/u_ServerModel.h"

#include "bench/support/HeapCounter.h"
#include "bench/support/UserListRatios.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

// The list benchmarks multiply their iterations by this to report rows per second, so the figure
// holds only while FillRows inserts exactly this many rows and both queries read the whole table.
constexpr int kRows = 100000;

// The position in this table is the column's position everywhere else: kCreate lists the columns
// in the same order, the constructor below picks property classes by index range, and
// GetProperty(10) in the insert benchmark must land on I1. Moving an entry means changing all of
// them together.
const TOmPropertyDef kDefs[25] = {{"ROW_INT", "", {pfReadOnly, pfPrimaryKey}},
                                  {"ROW_ID", "", {pfRecordGuid}},
                                  {"S1", "", {}},
                                  {"S2", "", {}},
                                  {"S3", "", {}},
                                  {"S4", "", {}},
                                  {"S5", "", {pfNullable}},
                                  {"S6", "", {pfNullable}},
                                  {"S7", "", {}},
                                  {"S8", "", {}},
                                  {"I1", "", {}},
                                  {"I2", "", {}},
                                  {"I3", "", {}},
                                  {"I4", "", {pfNullable}},
                                  {"I5", "", {}},
                                  {"I6", "", {}},
                                  {"D1", "", {}},
                                  {"D2", "", {}},
                                  {"D3", "", {pfNullable}},
                                  {"C1", "", {}},
                                  {"C2", "", {}},
                                  {"B1", "", {}},
                                  {"B2", "", {}},
                                  {"T1", "", {}},
                                  {"T2", "", {pfNullable}}};

class TomBenchRow : public TomRecord<TomBenchRow, "TomBenchRow">,
                    public IOmDbTable,
                    public IomDBObject,
                    public IomObjectIdentity {
 public:
  // Properties are created strictly in kDefs order, because that order gives each one its index.
  // Only two of the pointers are kept; the rest are reached through the parent passed as first
  // argument.
  TomBenchRow() {
    fInt = new TomIntegerProperty(this, &kDefs[0]);
    // Each new object starts with a GUID of its own, so inserted rows can be told apart by ROW_ID
    // before any integer key is known.
    fId = new TomGuidProperty(this, &kDefs[1], NewRecordGuid());
    for (int i = 2; i <= 9; ++i)
      new TomStringProperty(this, &kDefs[i]);
    for (int i = 10; i <= 15; ++i)
      new TomIntegerProperty(this, &kDefs[i]);
    for (int i = 16; i <= 18; ++i)
      new TomDoubleProperty(this, &kDefs[i]);
    for (int i = 19; i <= 20; ++i)
      new TomCurrencyProperty(this, &kDefs[i]);
    for (int i = 21; i <= 22; ++i)
      new TomBooleanProperty(this, &kDefs[i]);
    for (int i = 23; i <= 24; ++i)
      new TomDateTimeProperty(this, &kDefs[i]);
  }
  std::string GetTableName() const override { return "BENCH_ROWS"; }
  TOmProperty* GetPrimaryInt() const override { return fInt; }
  TOmProperty* GetObjectId() const override { return fId; }

  TomIntegerProperty* fInt;
  TomGuidProperty* fId;
};

// The same row as a plain struct, read by hand.
struct PlainRow {
  int RowInt;
  std::string RowId;
  std::string S[8];
  // sqlite3_column_text returns a null pointer for NULL, which a std::string cannot express, so
  // the flag keeps NULL and empty text apart.
  bool SNull[8];
  int I[6];
  // Belongs to I[3], read from column 13. sqlite3_column_int gives 0 for NULL, so the value alone
  // could not tell.
  bool I4Null;
  double D[3];
  bool D3Null;
  double C[2];
  bool B[2];
  // Dates stay as the text SQLite returns; the raw path does no date parsing.
  std::string T[2];
};

// The raw readers use "select *" and fixed column numbers, so this order is a contract: ROW_INT is
// 0, S1 is 2, I1 is 10, D1 is 16, C1 is 19, B1 is 21 and T1 is 23.
const char* kCreate =
    "create table BENCH_ROWS (ROW_INT integer primary key autoincrement, ROW_ID text, S1 text, "
    "S2 text, S3 text, S4 text, S5 text, S6 text, S7 text, S8 text, I1 integer, I2 integer, "
    "I3 integer, I4 integer, I5 integer, I6 integer, D1 real, D2 real, D3 real, C1 real, "
    "C2 real, B1 integer, B2 integer, T1 text, T2 text)";

// ROW_INT is left out so that SQLite assigns it. As a result parameter ?n fills the column with
// zero-based number n, and BindRow and the readers can share the same offsets.
const char* kInsertRaw =
    "insert into BENCH_ROWS (ROW_ID, S1, S2, S3, S4, S5, S6, S7, S8, I1, I2, I3, I4, I5, I6, D1, "
    "D2, D3, C1, C2, B1, B2, T1, T2) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24)";

// One engine on a scratch file for the whole program.
class BenchDatabase {
 public:
  // fDir is a member and so exists before this body runs. The file name is set before the engine
  // is asked for its connection, so that the tables are created in the scratch folder.
  BenchDatabase() {
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
    TServerModel::GetSingleton().SetDatabaseName(fDir.File("bench.db3"));
    TDBOServer& engine = TDBOServer::GetSingleton();
    TDBCommand command(engine.FDConnection1());
    command.Execute(kCreate);
    // "where 0" copies the columns without rows. SQLite carries over no primary key or index this
    // way, so a lookup in this table would scan it all without the index created next.
    command.Execute("create table INSERT_ROWS as select * from BENCH_ROWS where 0");
    // The reload after an insert finds the row by its record GUID.
    command.Execute("create index INSERT_ROWS_ID on INSERT_ROWS (ROW_ID)");
    FillRows(engine.FDConnection1().Handle());
  }
  // The body runs before fDir is destroyed, so the engine lets go of the file before its folder is
  // removed. Windows would refuse to delete a file that is still open.
  ~BenchDatabase() {
    TDBOServer::FreeSingleton();
    TServerModel::FreeSingleton();
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  }
  // The handle belongs to the engine's connection: callers borrow it and must not close it. Raw
  // and engine benchmarks therefore run on the same connection with the same settings.
  sqlite3* Handle() { return TDBOServer::GetSingleton().FDConnection1().Handle(); }

 private:
  // One transaction surrounds all inserts; without it SQLite would commit 100,000 times. The reset
  // after each step is required before parameters can be bound again.
  static void FillRows(sqlite3* aHandle) {
    sqlite3_exec(aHandle, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(aHandle, kInsertRaw, -1, &stmt, nullptr);
    for (int row = 0; row < kRows; ++row) {
      BindRow(stmt, row);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    sqlite3_exec(aHandle, "commit", nullptr, nullptr, nullptr);
  }

  test::TempDir fDir;  // in the system's temporary folder, removed at the end

 public:
  // Binds all 24 parameters and never a NULL, which the raw readers count on where they build
  // strings without a check. Row 3 gets S1 "text 24" to S8 "text 31", I1 to I6 as 3 to 8, D1 to D3
  // as 1.5, 2.5 and 3.5, both currencies 3.75, B1 true and B2 false.
  static void BindRow(sqlite3_stmt* aStmt, int aRow) {
    const std::string guid = GuidToText(NewRecordGuid());
    sqlite3_bind_text(aStmt, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
    for (int i = 0; i < 8; ++i) {
      const std::string text = "text " + std::to_string(aRow * 8 + i);
      // SQLITE_TRANSIENT makes SQLite copy the text, since this string is gone before the caller
      // steps the statement. The date literal below lives for the whole program and needs no copy.
      sqlite3_bind_text(aStmt, 2 + i, text.c_str(), -1, SQLITE_TRANSIENT);
    }
    for (int i = 0; i < 6; ++i)
      sqlite3_bind_int(aStmt, 10 + i, aRow + i);
    for (int i = 0; i < 3; ++i)
      sqlite3_bind_double(aStmt, 16 + i, aRow * 0.5 + i);
    for (int i = 0; i < 2; ++i)
      sqlite3_bind_double(aStmt, 19 + i, aRow * 1.25);
    for (int i = 0; i < 2; ++i)
      sqlite3_bind_int(aStmt, 21 + i, (aRow + i) % 2);
    for (int i = 0; i < 2; ++i) {
      sqlite3_bind_text(aStmt, 23 + i, "2024-03-05 14:30:15.250", -1, SQLITE_STATIC);
    }
  }
};

// Built on the first call, so an exception from the setup surfaces inside the try block in main.
// Each benchmark calls this before its timed loop to keep the fill out of the measurement.
BenchDatabase& Database() {
  static BenchDatabase database;
  return database;
}

void BM_QueryListThroughEngine(benchmark::State& aState) {
  Database();
  for (auto _ : aState) {
    // The set lives inside the loop, so its destruction is timed along with the load, as is that
    // of the vector in the raw version.
    TomObjectSet set(TomBenchRow::ClassInfo());
    TDBOServer::GetSingleton().Query(&set, nullptr, {}, -1);
    benchmark::DoNotOptimize(set.Count());
  }
  aState.SetItemsProcessed(aState.iterations() * kRows);
}
BENCHMARK(BM_QueryListThroughEngine)->Unit(benchmark::kMillisecond);

void BM_QueryListRawIntoStructs(benchmark::State& aState) {
  sqlite3* handle = Database().Handle();
  for (auto _ : aState) {
    std::vector<PlainRow> rows;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(handle, "select * from BENCH_ROWS", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      PlainRow& row = rows.emplace_back();
      row.RowInt = sqlite3_column_int(stmt, 0);
      // The pointer from SQLite is valid only until the next step, so the text has to be copied
      // into the row.
      row.RowId = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      for (int i = 0; i < 8; ++i) {
        const auto* text = sqlite3_column_text(stmt, 2 + i);
        row.SNull[i] = text == nullptr;
        row.S[i] = text ? reinterpret_cast<const char*>(text) : "";
      }
      for (int i = 0; i < 6; ++i)
        row.I[i] = sqlite3_column_int(stmt, 10 + i);
      row.I4Null = sqlite3_column_type(stmt, 13) == SQLITE_NULL;
      for (int i = 0; i < 3; ++i)
        row.D[i] = sqlite3_column_double(stmt, 16 + i);
      row.D3Null = sqlite3_column_type(stmt, 18) == SQLITE_NULL;
      for (int i = 0; i < 2; ++i)
        row.C[i] = sqlite3_column_double(stmt, 19 + i);
      for (int i = 0; i < 2; ++i)
        row.B[i] = sqlite3_column_int(stmt, 21 + i) != 0;
      for (int i = 0; i < 2; ++i) {
        row.T[i] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 23 + i));
      }
    }
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(rows.size());
  }
  aState.SetItemsProcessed(aState.iterations() * kRows);
}
BENCHMARK(BM_QueryListRawIntoStructs)->Unit(benchmark::kMillisecond);

constexpr int kInserts = 1000;

// Same columns, other table: inserts leave BENCH_ROWS at kRows rows, whatever order the benchmarks
// run in.
class TomInsertRow : public TomRecord<TomInsertRow, "TomInsertRow", TomBenchRow> {
 public:
  std::string GetTableName() const override { return "INSERT_ROWS"; }
};

void BM_InsertThroughUpdate(benchmark::State& aState) {
  Database();
  for (auto _ : aState) {
    for (int row = 0; row < kInserts; ++row) {
      TomInsertRow object;
      // The casts are unchecked and must agree with the index ranges in the TomBenchRow
      // constructor: 2 is text, 10 an integer, 23 a date with time.
      static_cast<TomStringProperty*>(object.GetProperty(2))
          ->SetValue("text " + std::to_string(row));
      static_cast<TomIntegerProperty*>(object.GetProperty(10))->SetValue(row);
      static_cast<TomDateTimeProperty*>(object.GetProperty(23))->SetValue(Now());
      TDBOServer::GetSingleton().Update(&object);
    }
  }
  aState.SetItemsProcessed(aState.iterations() * kInserts);
}
// Nothing deletes the inserted rows, so the table grows with each iteration. The fixed count
// limits a run to 3,000 rows instead of letting the library choose.
BENCHMARK(BM_InsertThroughUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsertRawPrepared(benchmark::State& aState) {
  sqlite3* handle = Database().Handle();
  for (auto _ : aState) {
    sqlite3_stmt* stmt = nullptr;
    // Apart from the table name this must stay the same as kInsertRaw, because BindRow fills both
    // by parameter number.
    sqlite3_prepare_v2(handle,
                       "insert into INSERT_ROWS (ROW_ID, S1, S2, S3, S4, S5, S6, S7, S8, I1, I2, "
                       "I3, I4, I5, I6, D1, D2, D3, C1, C2, B1, B2, T1, T2) values (?1, ?2, ?3, "
                       "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, "
                       "?19, ?20, ?21, ?22, ?23, ?24)",
                       -1, &stmt, nullptr);
    // No transaction is opened here, so in SQLite's autocommit mode each step carries the cost of
    // its own commit.
    for (int row = 0; row < kInserts; ++row) {
      BenchDatabase::BindRow(stmt, row);
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
  }
  aState.SetItemsProcessed(aState.iterations() * kInserts);
}
BENCHMARK(BM_InsertRawPrepared)->Unit(benchmark::kMillisecond)->Iterations(3);

// Heap bytes and blocks that one loaded object keeps, against the plain struct.
void BM_MemoryPerLoadedObject(benchmark::State& aState) {
  Database();
  constexpr int kSample = 1000;
  const std::string sql = "select * from BENCH_ROWS limit " + std::to_string(kSample);
  double objectBytes = 0, objectBlocks = 0, structBytes = 0, structBlocks = 0;
  for (auto _ : aState) {
    long long bytes = bench::HeapCount().Bytes, blocks = bench::HeapCount().Blocks;
    auto set = std::make_unique<TomObjectSet>(TomBenchRow::ClassInfo());
    TDBOServer::GetSingleton().Query(set.get(), std::make_shared<TomSimpleCriteria>("1=1"), {},
                                     kSample);
    // Read while the set is still alive; a growth of 2,500,000 bytes over 1,000 objects would give
    // 2,500 each. The set's own storage is spread over the sample too.
    objectBytes = static_cast<double>(bench::HeapCount().Bytes - bytes) / kSample;
    objectBlocks = static_cast<double>(bench::HeapCount().Blocks - blocks) / kSample;
    set.reset();

    // A new baseline, taken after the objects are released so that their memory does not enter the
    // struct figures.
    bytes = bench::HeapCount().Bytes;
    blocks = bench::HeapCount().Blocks;
    std::vector<PlainRow> rows;
    // Reserving up front keeps spare capacity from vector growth out of the bytes per struct.
    rows.reserve(kSample);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(Database().Handle(), sql.c_str(), -1, &stmt, nullptr);
    // Only the strings are filled, since the numbers and flags sit inside the struct and take no
    // heap of their own.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      PlainRow& row = rows.emplace_back();
      row.RowId = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      for (int i = 0; i < 8; ++i) {
        row.S[i] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2 + i));
      }
      for (int i = 0; i < 2; ++i) {
        row.T[i] = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 23 + i));
      }
    }
    sqlite3_finalize(stmt);
    structBytes = static_cast<double>(bench::HeapCount().Bytes - bytes) / kSample;
    structBlocks = static_cast<double>(bench::HeapCount().Blocks - blocks) / kSample;
  }
  aState.counters["object_bytes"] = objectBytes;
  aState.counters["object_blocks"] = objectBlocks;
  aState.counters["struct_bytes"] = structBytes;
  aState.counters["struct_blocks"] = structBlocks;
}
BENCHMARK(BM_MemoryPerLoadedObject)->Iterations(1);

}  // namespace
}  // namespace zorb

// The load-cost tables first (--ratios=N runs, 0 to skip; --users=N rows, for
// a profile of a smaller load), then the benchmarks.
int main(int argc, char** argv) {
  int runs = 7;
  int users = 100000;
  int kept = 1;
  // The program's own options are taken out and the others moved down, so the benchmark library
  // sees only what is left. With "--ratios=0 --benchmark_filter=X" the filter ends up in argv[1]
  // and kept is 2.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--ratios=", 0) == 0) {
      runs = std::stoi(arg.substr(9));
    } else if (arg.rfind("--users=", 0) == 0) {
      users = std::stoi(arg.substr(8));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  // Scratch files that cannot be made or opened end the program with a
  // message, from whatever folder it was started.
  try {
    // With runs at 0 the tables are skipped; a false result ends the program before any benchmark
    // starts.
    if (runs > 0 && !zorb::bench::RunUserListRatios(runs, users)) {
      std::fprintf(stderr, "EngineBench: a contender read another number of users\n");
      return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "EngineBench: %s\n", e.what());
    return 1;
  }
  return 0;
}
