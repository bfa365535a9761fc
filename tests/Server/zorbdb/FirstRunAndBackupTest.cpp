/*
 * Checks that the engine creates the first administrator exactly once and that its backups are
 * complete copies. The first-run tests call InitializeDatabase and then read USERS, on each engine
 * or on SQLite alone. The backup tests use SQLite, call PerformBackup in a working folder of their
 * own and open the result over a separate connection, so the copy is judged without the engine.
 * They depend on process-wide state, such as the current directory. A backup's name holds the
 * minute, so the tests allow for the clock moving on during a call.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "support/HelpdeskFixture.h"
#include "support/SQLiteFaults.h"

namespace zorb {
namespace {

namespace fs = std::filesystem;

// On SQLite alone (TEST_F), or on each engine.
using FirstRunTest = test::HelpdeskEngineFixture;
using FirstRunOnEachEngineTest = test::OnEachEngine<test::HelpdeskEngineFixture>;
INSTANTIATE_TEST_SUITE_P(Engines, FirstRunOnEachEngineTest, test::kEachEngine,
                         test::EngineTestName);

TEST_P(FirstRunOnEachEngineTest, CreatesTheAdministratorWithEveryRightOnce) {
  // Cleared first, so that the check below proves InitializeDatabase sets the global pointer.
  DBEngine = nullptr;
  fEngine->InitializeDatabase("Initial#1");
  EXPECT_EQ(DBEngine, fEngine);
  // The second call finds a user and must change nothing: there is still one row, and "other" does
  // not become its password.
  fEngine->InitializeDatabase("other");
  TomObjectSet users(TomDBUser::ClassInfo());
  fEngine->Query(&users, nullptr, {}, -1);
  ASSERT_EQ(users.Count(), 1);
  // The cast holds because the set was created for TomDBUser's class.
  auto* admin = static_cast<TomDBUser*>(users.GetObject(0));
  EXPECT_EQ(admin->OperId()->Value(), "admin");
  EXPECT_TRUE(admin->IsSupervisor()->Value());
  EXPECT_TRUE(admin->UserActive()->Value());
  // Supervisor and super user are separate flags, and the first administrator gets only the
  // former.
  EXPECT_FALSE(admin->IsSuperUser()->Value());
  EXPECT_TRUE(admin->ValidPassword("Initial#1"));
  EXPECT_FALSE(admin->ValidPassword("other"));
  EXPECT_EQ(admin->SecurityFlags()->Value(), "/////////////wMAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  EXPECT_GT(admin->UserInt()->Value(), 0);
}

// Any row in USERS stops the creation, not just one called admin: 'someone' is there, no admin is,
// and none is added.
TEST_P(FirstRunOnEachEngineTest, ADatabaseWithAnyUserIsLeftAlone) {
  Sql("insert into USERS (OPERID) values ('someone')");
  fEngine->InitializeDatabase("pw");
  EXPECT_EQ(Joined("select OPERID from USERS"), "someone");
}

// The row must not outlive the failed call, or the next call would find a user and never create a
// usable administrator.
TEST_F(FirstRunTest, AnAdministratorThatCannotBeReadBackIsNotLeftBehind) {
  {
    // Lives in an inner scope, so that USERS can be read again for the counts below.
    test::ReadDenied denied(fEngine->FDConnection1().Handle(), "USERS");
    EXPECT_THROW(fEngine->InitializeDatabase("pw"), EDatabaseError);
  }
  EXPECT_EQ(Scalar("select count(*) from USERS"), "0");
  fEngine->InitializeDatabase("pw");  // a later call tries again
  EXPECT_EQ(Scalar("select count(*) from USERS"), "1");
}

// Looking for a user and inserting one must act as a single step: if two threads both saw an empty
// table, the count would be 2. Twenty rounds give the threads more chances to collide.
TEST_P(FirstRunOnEachEngineTest, FirstRunsOnSeveralThreadsAtOnceMakeOneAdministrator) {
  for (int round = 0; round < 20; ++round) {
    Sql("delete from USERS");
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        ++ready;
        // Holds each thread until all four have started, so the calls overlap instead of running
        // one after another.
        while (ready < 4)
          std::this_thread::yield();
        fEngine->InitializeDatabase("pw");
      });
    }
    // Joined before the assertion, since leaving the test with a running thread would end the
    // process; the threads also use this round's ready by reference.
    for (auto& thread : threads)
      thread.join();
    ASSERT_EQ(Scalar("select count(*) from USERS"), "1") << "round " << round;
  }
}

TEST_P(FirstRunOnEachEngineTest, AMissingUsersTableFailsWithTheDatabasesErrorAndCreatesNothing) {
  Sql("drop table USERS");
  try {
    fEngine->InitializeDatabase("pw");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(),
                 OnPostgreSQL() ? "relation \"users\" does not exist" : "no such table: USERS");
  }
  // PostgreSQL folds an unquoted name to lower case, so its catalog is asked for 'users', while
  // SQLite keeps the name as it was written.
  EXPECT_EQ(Scalar(OnPostgreSQL()
                       ? "select count(*) from information_schema.tables where table_name = 'users'"
                       : "select count(*) from sqlite_master where name = 'USERS'"),
            "0");
}

// Backups land in ./backups: run each test in a folder of its own.
class BackupTest : public FirstRunTest {
 protected:
  // The folder "work" keeps the backups apart from whatever else lies in the fixture's directory.
  void SetUp() override {
    FirstRunTest::SetUp();
    fSavedCwd = fs::current_path();
    fs::create_directory(fDir.Path() / "work");
    fs::current_path(fDir.Path() / "work");
  }
  void TearDown() override {
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(fSavedCwd);
    FirstRunTest::TearDown();
  }

  // The paths are relative to the current directory and come in no particular order; a missing
  // folder gives an empty list.
  std::vector<fs::path> Backups() {
    std::vector<fs::path> files;
    if (fs::is_directory("backups")) {
      for (const auto& entry : fs::directory_iterator("backups"))
        files.push_back(entry.path());
    }
    return files;
  }

  // Returns the first value of aSQL, read over a connection of its own. A file that cannot be
  // opened, a statement that fails or a result without rows gives an empty string, which the
  // callers' comparisons then report.
  static std::string QueryFile(const fs::path& aPath, const std::string& aSQL) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(aPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, aSQL.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        // Copied at once, because SQLite's text pointer is no longer valid after the statement is
        // finalized.
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      }
      sqlite3_finalize(stmt);
    }
    // Needed even when opening failed, since SQLite may still have allocated a handle.
    sqlite3_close(db);
    return result;
  }

  // The refusal of a backup whose name aFile holds already.
  static std::string ExistsMessage(const fs::path& aFile) {
    // Made absolute and normalized, so "./backups/x.db3" and "backups/x.db3" give the same
    // message.
    return "The backup file " + fs::absolute(aFile).lexically_normal().string() +
           " exists already: one backup per minute is kept under that name, so the next one can "
           "be taken in the next minute";
  }

  // The local time as the backup names it, yyyymmdd_hhnn.
  static std::string Stamp() {
    // 9:30 on 1 January 2026 gives 20260101_0930. The zero padding makes the names sort by time.
    const TDateParts now = DecodeDateTime(Now());
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d", now.Year, now.Month, now.Day,
                  now.Hour, now.Minute);
    return text;
  }

  fs::path fSavedCwd;
};

TEST_F(BackupTest, WritesATimeStampedCopyAndRefusesASecondInTheSameMinute) {
  fEngine->InitializeDatabase("pw");
  // Taken before and after the call, because the minute may turn in between; the name must match
  // one of the two.
  const std::string before = Stamp();
  const std::string written = fEngine->PerformBackup();
  const std::string after = Stamp();
  auto files = Backups();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(written, "./backups/" + files[0].filename().string());
  const std::string name = files[0].filename().string();
  EXPECT_TRUE(name == "HelpdeskBackup_" + before + ".db3" ||
              name == "HelpdeskBackup_" + after + ".db3")
      << name;
  EXPECT_EQ(QueryFile(files[0], "pragma integrity_check"), "ok");
  EXPECT_EQ(QueryFile(files[0], "select OPERID from USERS"), "admin");

  const std::string contents = test::ReadFile(files[0]);
  // Retry until two calls fall into one minute; the refusal names the newest.
  std::string refusal;
  // Usually the first attempt is refused. If the minute has turned since the first backup, that
  // attempt writes a second file and the next one meets its name.
  for (int attempt = 0; attempt < 2 && refusal.empty(); ++attempt) {
    try {
      fEngine->PerformBackup();
    } catch (const EDatabaseError& e) {
      refusal = e.what();
    }
  }
  files = Backups();
  // Sorted by name is sorted by time: the last file is the one refused, and the first is the
  // original backup, whose bytes must not have changed.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(refusal, ExistsMessage(files.back()));
  EXPECT_EQ(test::ReadFile(files[0]), contents);
  fEngine->InitializeDatabase("pw");  // the engine is still usable
}

// The engine's files go through a VFS that can fail the backup's writes.
class FailingBackupTest : public BackupTest {
 protected:
  void SetUp() override {
    // Before the base class opens the database, since only connections opened after the VFS go
    // through it; TearDown removes it last for the same reason.
    fFiles = std::make_unique<test::TFaultVfs>();
    BackupTest::SetUp();
  }
  void TearDown() override {
    BackupTest::TearDown();
    fFiles.reset();
  }

  std::unique_ptr<test::TFaultVfs> fFiles;
};

// A disk that fills up while the copy is written: the failed backup leaves no
// file behind, so the folder holds only complete backups and a retry in the
// same minute gets the name.
TEST_F(FailingBackupTest, LeavesNothingAndARetryInTheSameMinuteSucceeds) {
  fEngine->InitializeDatabase("pw");
  // The second write fails with a full disk, and so does every later one, so the copy breaks off
  // after it has begun.
  fFiles->Arm({test::TFileOp::Write, 2, test::TFailure::DiskFull, true, "HelpdeskBackup_"});
  EXPECT_THROW(fEngine->PerformBackup(), EDatabaseError);
  // Shows that the injected fault was reached, and not that the backup failed for some other
  // reason.
  EXPECT_GT(fFiles->Failures(), 0);
  // The fault is persistent, so the retry would fail too if it stayed armed.
  fFiles->Disarm();
  EXPECT_TRUE(Backups().empty());

  fEngine->PerformBackup();
  const auto files = Backups();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(QueryFile(files[0], "pragma integrity_check"), "ok");
  EXPECT_EQ(QueryFile(files[0], "select OPERID from USERS"), "admin");
}

// A name taken by a file that was there before is SQLite's to refuse; the
// failed backup must not remove that file.
TEST_F(BackupTest, AFileThatHoldsTheNameIsLeftAlone) {
  fs::create_directory("backups");
  const std::string name = "backups/HelpdeskBackup_" + Stamp() + ".db3";
  test::WriteFile(name, "someone else's");
  try {
    fEngine->PerformBackup();
  } catch (const EDatabaseError& e) {
    // refused, unless the minute turned meanwhile
    EXPECT_EQ(e.what(), ExistsMessage(name));
  }
  // Holds whether the backup was refused or went to the next minute's name.
  EXPECT_EQ(test::ReadFile(name), "someone else's");
}

TEST_F(BackupTest, AnUnusableBackupsFolderFailsAndChangesNothing) {
  // A plain file takes the folder's name, so the folder cannot be created.
  test::WriteFile("backups", "a file where the folder should be");
  EXPECT_THROW(fEngine->PerformBackup(), EDatabaseError);
  EXPECT_EQ(test::ReadFile("backups"), "a file where the folder should be");
  EXPECT_EQ(Scalar("pragma integrity_check"), "ok");
}

TEST_F(BackupTest, GoesToTheConfiguredFolderMadeWithItsParents) {
  // Neither "kept" nor "daily" exists yet, so the backup has to create both.
  const std::string folder = (fDir.Path() / "kept" / "daily").string();
  TServerModel::GetSingleton().SetBackupsFolder(folder);
  const std::string before = Stamp();
  const std::string written = fEngine->PerformBackup();
  const std::string after = Stamp();
  EXPECT_TRUE(written == folder + "/HelpdeskBackup_" + before + ".db3" ||
              written == folder + "/HelpdeskBackup_" + after + ".db3")
      << written;
  EXPECT_EQ(QueryFile(written, "pragma integrity_check"), "ok");
  EXPECT_TRUE(Backups().empty());
}

TEST_F(BackupTest, ABackupWhileOthersWriteIsCompleteAndConsistent) {
  // These rows are committed before the writers start and not touched again, so the copy must hold
  // exactly 200. USERS keeps growing, so for it only a lower bound can be checked.
  constexpr int kCommittedBefore = 200;
  for (int i = 0; i < kCommittedBefore; ++i) {
    Sql("insert into GLOBALSETTINGS (SETTING_NAME) values ('before " + std::to_string(i) + "')");
  }
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 2; ++t) {
    writers.emplace_back([&, t] {
      // The limit ends the loop even if stop is never set.
      for (int i = 0; !stop && i < 2000; ++i) {
        TomDBUser user;
        user.OperId()->SetValue("w" + std::to_string(t) + "_" + std::to_string(i));
        fEngine->Update(&user);
        // Counted after Update returns, so once written reaches 20 at least 20 users are stored
        // before the backup starts, and the copy must contain them.
        ++written;
      }
    });
  }
  while (written < 20)
    std::this_thread::yield();
  fEngine->PerformBackup();
  stop = true;
  for (auto& writer : writers)
    writer.join();

  const auto files = Backups();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(QueryFile(files[0], "pragma integrity_check"), "ok");
  EXPECT_EQ(QueryFile(files[0], "select count(*) from GLOBALSETTINGS"),
            std::to_string(kCommittedBefore));
  EXPECT_GE(std::stoi(QueryFile(files[0], "select count(*) from USERS")), 20);
}

}  // namespace
}  // namespace zorb
