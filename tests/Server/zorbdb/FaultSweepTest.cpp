// Every fault point of the engine's writes: each read, write, sync and
// truncate of the files (failing once, or from then on, with an I/O error or a
// full disk) and each SQLite allocation (failing once, or from then on) is
// failed in turn during an insert, an update, a delete, the first
// administrator and a backup. Afterwards the database must pass its integrity
// check, a write reported done must be there, a write reported failed must
// have left nothing, and the engine's next operation must succeed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Exceptions.h"
#include "Server/zorbdb/EngineRecords.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "support/HelpdeskFixture.h"
#include "support/SQLiteFaults.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

namespace fs = std::filesystem;

using test::TFailingAllocator;
using test::TFailure;
using test::TFaultVfs;
using test::TFileFault;
using test::TFileOp;
using test::TomWidget;

// One way of failing: a file operation or an allocation, once or from then on.
struct FaultKind {
  bool Memory = false;
  TFileOp Op = TFileOp::Read;
  TFailure Failure = TFailure::IOError;
  bool Persistent = false;

  std::string Name() const {
    return std::string(Memory ? "Allocation" : test::FileOpName(Op)) +
           (Memory ? "" : std::string("/") + test::FailureName(Failure)) +
           (Persistent ? "/from then on" : "/once");
  }
};

// The kinds are swept in three groups, one test each, so that no test runs long.
enum class FaultGroup { Files, AllocationOnce, AllocationFromThenOn };

std::vector<FaultKind> FaultKinds(FaultGroup aGroup) {
  std::vector<FaultKind> kinds;
  if (aGroup != FaultGroup::Files) {
    kinds.push_back(
        {true, TFileOp::Read, TFailure::IOError, aGroup == FaultGroup::AllocationFromThenOn});
    return kinds;
  }
  for (TFileOp op : test::kFileOps) {
    for (TFailure failure : {TFailure::IOError, TFailure::DiskFull}) {
      for (bool persistent : {false, true}) {
        kinds.push_back({false, op, failure, persistent});
      }
    }
  }
  return kinds;
}

std::string GroupName(const testing::TestParamInfo<FaultGroup>& aInfo) {
  switch (aInfo.param) {
    case FaultGroup::Files:
      return "Files";
    case FaultGroup::AllocationOnce:
      return "AllocationOnce";
    case FaultGroup::AllocationFromThenOn:
      return "AllocationFromThenOn";
  }
  return "Unknown";
}

class FaultSweepTest : public testing::TestWithParam<FaultGroup> {
 protected:
  void SetUp() override {
    // Before any connection: the allocator restarts SQLite, and only
    // connections opened after the VFS go through it.
    fMemory = std::make_unique<TFailingAllocator>();
    fFiles = std::make_unique<TFaultVfs>();
    fSavedCwd = fs::current_path();
    fs::current_path(fDir.Path());  // backups go to ./backups

    const std::string path = fDir.File("sweep.db3");
    PrepareDatabase(path);
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
    TServerModel::GetSingleton().SetDatabaseName(path);
    fEngine = &TDBOServer::GetSingleton();
    Sql(test::EngineSchema());
  }

  // The tables besides the engine tests' own; few, since a backup's number of
  // allocations grows with the schema.
  virtual void PrepareDatabase(const std::string&) {}

  void TearDown() override {
    TDBOServer::FreeSingleton();
    TServerModel::FreeSingleton();
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
    fs::current_path(fSavedCwd);
    fFiles.reset();
    fMemory.reset();
  }

  void Sql(const std::string& aSQL) { TDBCommand(fEngine->FDConnection1()).Execute(aSQL); }

  std::string Scalar(const std::string& aSQL) {
    TDBQuery query(fEngine->FDConnection1());
    query.Open(aSQL);
    return query.Fields(0).AsString();
  }

  // aSQL's first value as another connection sees it: what is on the disk.
  static std::string ScalarOfFile(const std::string& aPath, const std::string& aSQL) {
    sqlite3* db = nullptr;
    std::string result = "(cannot open)";
    if (sqlite3_open_v2(aPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, aSQL.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        result = std::string("(error: ") + sqlite3_errmsg(db) + ")";
      } else if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(stmt, 0);
        result = text ? reinterpret_cast<const char*>(text) : "";
      } else {
        result = std::string("(error: ") + sqlite3_errmsg(db) + ")";
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
  }

  void Watch(const FaultKind& aKind) {
    if (aKind.Memory) {
      fMemory->Watch();
    } else {
      fFiles->Watch();
    }
  }
  void Arm(const FaultKind& aKind, int aNth) {
    if (aKind.Memory) {
      fMemory->Arm(aNth, aKind.Persistent);
    } else {
      fFiles->Arm(TFileFault(aKind.Op, aNth, aKind.Failure, aKind.Persistent));
    }
  }
  void Disarm() {
    fMemory->Disarm();
    fFiles->Disarm();
  }
  int Calls(const FaultKind& aKind) const {
    return aKind.Memory ? fMemory->Count() : fFiles->Count(aKind.Op);
  }
  int Failures(const FaultKind& aKind) const {
    return aKind.Memory ? fMemory->Failures() : fFiles->Failures();
  }

  // Runs aRun once per fault point of every kind of the test's group: aPrepare before each run,
  // aCheck after it with whether aRun reported success. A clean run of each
  // kind finds how many calls there are to fail. Returns the number of runs
  // in which a fault was injected.
  int Sweep(const std::string& aName, const std::function<void()>& aPrepare,
            const std::function<void()>& aRun, const std::function<void(bool)>& aCheck) {
    int points = 0;
    std::string counts;
    // Every run prepares its statements afresh, so that each allocation and
    // read of preparing is failed too, not only those of the first run; the
    // check after a fault then runs on the statements kept meanwhile.
    const auto prepare = [&] {
      aPrepare();
      fEngine->FDConnection1().FinalizeKeptStatements();
    };
    for (const FaultKind& kind : FaultKinds(GetParam())) {
      prepare();
      Watch(kind);
      aRun();
      const int calls = Calls(kind);
      aCheck(true);
      int kindPoints = 0;
      for (int nth = 1; nth <= calls; ++nth) {
        SCOPED_TRACE(aName + ": " + kind.Name() + " #" + std::to_string(nth));
        prepare();
        Arm(kind, nth);
        bool done = true;
        std::string error;
        try {
          aRun();
        } catch (const Exception& e) {
          done = false;
          error = e.Message();
        }
        const int failures = Failures(kind);
        Disarm();
        if (failures == 0) {
          // This run made fewer calls; nothing was injected.
          EXPECT_TRUE(done) << error;
        } else {
          ++kindPoints;
        }
        aCheck(done);
        EXPECT_EQ(Scalar("pragma integrity_check"), "ok");
        EXPECT_EQ(ScalarOfFile(fDir.File("sweep.db3"), "pragma integrity_check"), "ok");
        if (HasFatalFailure() || testing::Test::HasFailure()) {
          ADD_FAILURE() << "stopping the sweep at " << kind.Name() << " #" << nth << " (" << error
                        << ")";
          return points + kindPoints;
        }
      }
      points += kindPoints;
      counts += "  " + kind.Name() + ": " + std::to_string(kindPoints) + "\n";
    }
    std::cout << aName << " (" << GroupName({GetParam(), 0}) << "): " << points << " fault points\n"
              << counts;
    RecordProperty("FaultPoints", points);
    return points;
  }

  // The engine's next operation after a fault: a write and a read.
  void NextOperationSucceeds() {
    TomWidget marker;
    marker.fName->SetValue("marker");
    EXPECT_NO_THROW(fEngine->Update(&marker));
    EXPECT_GT(marker.fInt->Value(), 0);
    EXPECT_NO_THROW(fEngine->Count(&marker, nullptr));
  }

  std::string RowsWithGuid(const TGUID& aGuid) {
    return Scalar("select count(*) from WIDGETS where WIDGET_ID = '" + GuidToText(aGuid) + "'");
  }

  test::TempDir fDir{fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                  : fs::temp_directory_path()};
  std::unique_ptr<TFailingAllocator> fMemory;
  std::unique_ptr<TFaultVfs> fFiles;
  fs::path fSavedCwd;
  TDBOServer* fEngine = nullptr;
};

TEST_P(FaultSweepTest, Insert) {
  std::unique_ptr<TomWidget> widget;
  int round = 0;
  const int points = Sweep(
      "Insert",
      [&] {
        widget = std::make_unique<TomWidget>();
        widget->fName->SetValue("insert " + std::to_string(++round));
        widget->fSize->SetValue(round);
        widget->fPrice->SetValue(Currency::FromRaw(12345));
      },
      [&] { fEngine->Update(widget.get()); },
      [&](bool aDone) {
        NextOperationSucceeds();
        EXPECT_EQ(RowsWithGuid(widget->fId->Value()), aDone ? "1" : "0");
        if (aDone) {
          EXPECT_EQ(Scalar("select WIDGET_INT from WIDGETS where WIDGET_ID = '" +
                           GuidToText(widget->fId->Value()) + "'"),
                    std::to_string(widget->fInt->Value()));
          EXPECT_FALSE(widget->fName->IsDirty());
        } else {
          EXPECT_EQ(widget->fInt->Value(), 0);  // still new: a retry inserts it
          EXPECT_TRUE(widget->fName->IsDirty());
        }
      });
  EXPECT_GT(points, 0);
}

TEST_P(FaultSweepTest, Update) {
  TomWidget stored;
  stored.fName->SetValue("before");
  stored.fSize->SetValue(1);
  fEngine->Update(&stored);
  const std::string key = std::to_string(stored.fInt->Value());
  std::unique_ptr<TomWidget> widget;
  int round = 0;
  const int points = Sweep(
      "Update",
      [&] {
        Sql("update WIDGETS set NAME = 'before', SIZE = 1 where WIDGET_INT = " + key);
        widget = std::make_unique<TomWidget>();
        fEngine->Query(widget.get(), std::int64_t{stored.fInt->Value()});
        widget->fName->SetValue("after " + std::to_string(++round));
        widget->fSize->SetValue(round + 1);
      },
      [&] { fEngine->Update(widget.get()); },
      [&](bool aDone) {
        NextOperationSucceeds();
        EXPECT_EQ(Scalar("select NAME || '/' || SIZE from WIDGETS where WIDGET_INT = " + key),
                  aDone ? "after " + std::to_string(round) + "/" + std::to_string(round + 1)
                        : std::string("before/1"));
        EXPECT_EQ(ScalarOfFile(fDir.File("sweep.db3"),
                               "select NAME from WIDGETS where WIDGET_INT = " + key),
                  aDone ? "after " + std::to_string(round) : std::string("before"));
      });
  EXPECT_GT(points, 0);
}

TEST_P(FaultSweepTest, Delete) {
  std::unique_ptr<TomWidget> widget;
  const int points = Sweep(
      "Delete",
      [&] {
        widget = std::make_unique<TomWidget>();
        widget->fName->SetValue("doomed");
        fEngine->Update(widget.get());
      },
      [&] { fEngine->Delete(widget.get()); },
      [&](bool aDone) {
        NextOperationSucceeds();
        EXPECT_EQ(RowsWithGuid(widget->fId->Value()), aDone ? "0" : "1");
        EXPECT_EQ(ScalarOfFile(fDir.File("sweep.db3"),
                               "select count(*) from WIDGETS where WIDGET_ID = '" +
                                   GuidToText(widget->fId->Value()) + "'"),
                  aDone ? "0" : "1");
      });
  EXPECT_GT(points, 0);
}

class FirstRunSweepTest : public FaultSweepTest {
 protected:
  void PrepareDatabase(const std::string& aPath) override { test::CreateHelpdeskDatabase(aPath); }
};

TEST_P(FirstRunSweepTest, FirstAdministrator) {
  const int points = Sweep(
      "FirstAdministrator", [&] { Sql("delete from USERS"); },
      [&] { fEngine->InitializeDatabase("Initial#1"); },
      [&](bool aDone) {
        NextOperationSucceeds();
        EXPECT_EQ(Scalar("select count(*) from USERS"), aDone ? "1" : "0");
        EXPECT_EQ(ScalarOfFile(fDir.File("sweep.db3"), "select count(*) from USERS"),
                  aDone ? "1" : "0");
        if (aDone) {
          TomDBUser admin;
          fEngine->Query(&admin, std::make_shared<TomSimpleCriteria>("OPERID = 'admin'"));
          EXPECT_TRUE(admin.ValidPassword("Initial#1"));
        } else {
          fEngine->InitializeDatabase("Initial#1");  // a later call tries again
          EXPECT_EQ(Scalar("select count(*) from USERS"), "1");
        }
      });
  EXPECT_GT(points, 0);
}

TEST_P(FaultSweepTest, Backup) {
  for (int i = 0; i < 20; ++i) {
    TomWidget widget;
    widget.fName->SetValue("row " + std::to_string(i));
    fEngine->Update(&widget);
  }
  auto backups = [] {
    std::vector<fs::path> files;
    if (fs::is_directory("backups")) {
      for (const auto& entry : fs::directory_iterator("backups"))
        files.push_back(entry.path());
    }
    return files;
  };
  auto expectOneCompleteBackup = [&] {
    const auto files = backups();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(ScalarOfFile(files[0].string(), "pragma integrity_check"), "ok");
    EXPECT_EQ(ScalarOfFile(files[0].string(), "select count(*) from WIDGETS"),
              Scalar("select count(*) from WIDGETS"));
  };
  const int points = Sweep(
      "Backup", [&] { fs::remove_all("backups"); }, [&] { fEngine->PerformBackup(); },
      [&](bool aDone) {
        if (aDone) {
          expectOneCompleteBackup();
        } else {
          // Nothing but complete backups in the folder, and the name is free
          // again for a retry in the same minute.
          EXPECT_EQ(backups().size(), 0u);
          EXPECT_NO_THROW(fEngine->PerformBackup());
          expectOneCompleteBackup();
        }
        NextOperationSucceeds();
      });
  EXPECT_GT(points, 0);
}

const auto kGroups = testing::Values(FaultGroup::Files, FaultGroup::AllocationOnce,
                                     FaultGroup::AllocationFromThenOn);
INSTANTIATE_TEST_SUITE_P(Sweeps, FaultSweepTest, kGroups, GroupName);
INSTANTIATE_TEST_SUITE_P(Sweeps, FirstRunSweepTest, kGroups, GroupName);

}  // namespace
}  // namespace zorb
