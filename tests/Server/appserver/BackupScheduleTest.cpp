// The daily backup on a clock the tests move: when it is due, how many
// backups the folder keeps, and that a failed one leaves the schedule going.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "Server/appserver/BackupSchedule.h"
#include "Server/appserver/EngineHost.h"
#include "support/TestSupport.h"

namespace zorb::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The local time aYear-aMonth-aDay aHour:aMinute.
TSystemTime Local(int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond = 0) {
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0, so June 2024 is stored as 124 and 5.
  parts.tm_year = aYear - 1900;
  parts.tm_mon = aMonth - 1;
  parts.tm_mday = aDay;
  parts.tm_hour = aHour;
  parts.tm_min = aMinute;
  parts.tm_sec = aSecond;
  // A negative value lets mktime work out whether daylight saving applies on that date. With 0,
  // summer times would come out an hour off in zones that change their clocks.
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// The backup name for the local time aTime, as the engine names it.
std::string BackupName(TSystemTime aTime) {
  const std::time_t time = std::chrono::system_clock::to_time_t(aTime);
  std::tm parts{};
  // localtime_r fills the tm of this call, where localtime would hand out a buffer shared by the
  // whole process.
  localtime_r(&time, &parts);
  char name[64];
  // 10 June 2024, 02:00 gives HelpdeskBackup_20240610_0200.db3. The fields run from year to minute
  // with fixed widths, so sorting the names also sorts the backups by age.
  std::strftime(name, sizeof name, "HelpdeskBackup_%Y%m%d_%H%M.db3", &parts);
  return name;
}

// A clock that moves only when the test sets it.
class TManualClock final : public IScheduleClock {
 public:
  explicit TManualClock(TSystemTime aNow) : fNow(aNow) {}

  TSystemTime Now() override {
    std::lock_guard guard(fLock);
    return fNow;
  }
  bool SleepUntil(TSystemTime aTime) override {
    std::unique_lock guard(fLock);
    // The sleep is counted while the lock is held, and the wait below gives the lock up in one
    // step with going to sleep. A test that sees the new count therefore cannot move the clock
    // before this wait is ready to notice it.
    ++fSleeps;
    fChanged.notify_all();
    // The condition is tested again on every wake-up, since notify_all also wakes this thread for
    // its own count and wake-ups can be spurious. A time already reached returns at once.
    fChanged.wait(guard, [&] { return fInterrupted || fNow >= aTime; });
    // False means interrupted, even when the time has been reached as well.
    return !fInterrupted;
  }
  void Interrupt() override {
    std::lock_guard guard(fLock);
    // The flag is never cleared, so a sleep begun after the interruption ends at once too.
    fInterrupted = true;
    fChanged.notify_all();
  }

  // Waits until the scheduler has gone to sleep aCount times in all.
  void WaitForSleeps(int aCount) {
    std::unique_lock guard(fLock);
    // The count runs from the making of the clock and is not reset, so a test waiting for the
    // second sleep passes 2, not 1.
    fChanged.wait(guard, [&] { return fSleeps >= aCount; });
  }
  void Set(TSystemTime aNow) {
    std::lock_guard guard(fLock);
    fNow = aNow;
    fChanged.notify_all();
  }

 private:
  std::mutex fLock;
  // One condition serves both sides: the scheduler waits on it for the time or an interruption,
  // the test for the number of sleeps. That is why each change notifies all waiters and not just
  // one.
  std::condition_variable fChanged;
  TSystemTime fNow;
  int fSleeps = 0;
  bool fInterrupted = false;
};

// One row of the table: the clock's time, the daily time as minutes after midnight, and the moment
// that has to come out.
struct NextCase {
  const char* Name;
  TSystemTime Now;
  std::chrono::minutes TimeOfDay;
  TSystemTime Due;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const NextCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class NextTimeOfDayTest : public testing::TestWithParam<NextCase> {};

TEST_P(NextTimeOfDayTest, IsTheNextTimeTheLocalClockShowsIt) {
  EXPECT_TRUE(NextTimeOfDay(GetParam().Now, GetParam().TimeOfDay) == GetParam().Due);
}

// The due time lies strictly after now: at 02:00:00 sharp the answer is tomorrow, at 01:59:59 it
// is one second away. The month case starts on 29 February of a leap year and has to land on 1
// March. In the year case 23:58 has passed by a minute, so both the day and the year move on.
INSTANTIATE_TEST_SUITE_P(
    Cases, NextTimeOfDayTest,
    testing::Values(
        NextCase{"later_today", Local(2024, 6, 10, 1, 0), 2h, Local(2024, 6, 10, 2, 0)},
        NextCase{"passed_today", Local(2024, 6, 10, 2, 1), 2h, Local(2024, 6, 11, 2, 0)},
        NextCase{"exactly_now", Local(2024, 6, 10, 2, 0), 2h, Local(2024, 6, 11, 2, 0)},
        NextCase{"a_second_before", Local(2024, 6, 10, 1, 59, 59), 2h, Local(2024, 6, 10, 2, 0)},
        NextCase{"over_the_month_end", Local(2024, 2, 29, 23, 30), 15min, Local(2024, 3, 1, 0, 15)},
        NextCase{"over_the_year_end", Local(2024, 12, 31, 23, 59), 23h + 58min,
                 Local(2025, 1, 1, 23, 58)}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

class BackupScheduleTest : public testing::Test {
 protected:
  std::string Folder() const { return fDir.File("backups"); }
  void Make(const std::string& aName) { test::WriteFile(Folder() + "/" + aName, "copy"); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder()))
      names.push_back(entry.path().filename().string());
    // directory_iterator gives the entries in no particular order, so they are sorted to be
    // comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The folder has to be there before a test lists it, because directory_iterator throws on a
  // missing one.
  void SetUp() override { fs::create_directory(Folder()); }

  test::TempDir fDir;
  test::LogCapture fLog;
};

TEST_F(BackupScheduleTest, PruningKeepsTheNewestBackupsAndTouchesNothingElse) {
  // The names are made out of date order, so pruning has to go by the date in the name and not by
  // the order of writing. The last three only resemble backups: a name without month, day and
  // time, a foreign file, and a journal with a longer ending.
  for (const char* name :
       {"HelpdeskBackup_20240101_0200.db3", "HelpdeskBackup_20231231_0200.db3",
        "HelpdeskBackup_20240103_0200.db3", "HelpdeskBackup_20240102_0200.db3",
        "HelpdeskBackup_2024.db3", "notes.txt", "HelpdeskBackup_20240101_0200.db3-journal"})
    Make(name);
  // A directory with a fitting name and the oldest date would be the first to go if pruning looked
  // at names alone.
  fs::create_directory(Folder() + "/HelpdeskBackup_20200101_0000.db3");
  // Four files count as backups and two are kept, so the two oldest go, and they are reported
  // oldest first with their full paths.
  const std::vector<std::string> removed = PruneBackups(Folder(), 2);
  EXPECT_EQ(removed, (std::vector<std::string>{Folder() + "/HelpdeskBackup_20231231_0200.db3",
                                               Folder() + "/HelpdeskBackup_20240101_0200.db3"}));
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"HelpdeskBackup_20200101_0000.db3", "HelpdeskBackup_2024.db3",
                                      "HelpdeskBackup_20240101_0200.db3-journal",
                                      "HelpdeskBackup_20240102_0200.db3",
                                      "HelpdeskBackup_20240103_0200.db3", "notes.txt"}));
}

TEST_F(BackupScheduleTest, PruningCountsThePostgreSQLDumpsAsBackups) {
  // Three of the five names are backups. 2024010 has seven digits where a date has eight, and .dmp
  // is not a known ending. With one to keep, the dumps of 1 and 2 January go.
  for (const char* name : {"HelpdeskBackup_20240101_0200.dump", "HelpdeskBackup_20240102_0200.dump",
                           "HelpdeskBackup_20240103_0200.dump", "HelpdeskBackup_2024010_0200.dump",
                           "HelpdeskBackup_20240101_0200.dmp"})
    Make(name);
  EXPECT_EQ(PruneBackups(Folder(), 1),
            (std::vector<std::string>{Folder() + "/HelpdeskBackup_20240101_0200.dump",
                                      Folder() + "/HelpdeskBackup_20240102_0200.dump"}));
  EXPECT_TRUE(IsBackupFileName("HelpdeskBackup_20240103_0200.db3"));
  // The date part has the right length of eight characters here, but one of them is a letter.
  EXPECT_FALSE(IsBackupFileName("HelpdeskBackup_2024010a_0200.dump"));
}

TEST_F(BackupScheduleTest, BacksUpAtTheTimeOfDayAndKeepsTheNewest) {
  Make("HelpdeskBackup_20240607_0200.db3");
  Make("HelpdeskBackup_20240608_0200.db3");
  Make("HelpdeskBackup_20240609_0200.db3");
  TManualClock clock(Local(2024, 6, 10, 1, 0));
  std::vector<TSystemTime> taken;
  // The braces hold the time of day, the number of backups to keep and the folder. The scheduler
  // is declared after the clock and the vector, so it is destroyed before them and its callback
  // never outlives what it refers to.
  TBackupScheduler scheduler(
      {2h, 2, Folder()},
      [&] {
        taken.push_back(clock.Now());
        Make(BackupName(clock.Now()));
        return Folder() + "/" + BackupName(clock.Now());
      },
      clock);
  // The scheduler has to be asleep before the clock moves. If it first read the clock at 02:00
  // sharp, the next time of day would be 11 June, and the wait for an attempt below would not end.
  clock.WaitForSleeps(1);
  EXPECT_EQ(scheduler.Attempts(), 0);
  clock.Set(Local(2024, 6, 10, 2, 0));
  scheduler.WaitForAttempts(1);
  // The folder held 7, 8 and 9 June; the new copy makes four, and keeping two leaves 9 and 10
  // June. The names are read right after the wait, so an attempt may count as done only once its
  // pruning is over.
  EXPECT_EQ(Names(), (std::vector<std::string>{"HelpdeskBackup_20240609_0200.db3",
                                               "HelpdeskBackup_20240610_0200.db3"}));
  // The second sleep shows that the scheduler has set itself the next day's time, so the clock may
  // move again.
  clock.WaitForSleeps(2);
  clock.Set(Local(2024, 6, 11, 2, 0));
  scheduler.WaitForAttempts(2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"HelpdeskBackup_20240610_0200.db3",
                                               "HelpdeskBackup_20240611_0200.db3"}));
  // The callback ran once a day and at the due time itself, not once for each wake-up.
  EXPECT_TRUE(taken ==
              (std::vector<TSystemTime>{Local(2024, 6, 10, 2, 0), Local(2024, 6, 11, 2, 0)}));
  const auto lines = fLog.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Backup written to " + Folder() + "/HelpdeskBackup_20240611_0200.db3"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Removed the old backup " + Folder() + "/HelpdeskBackup_20240609_0200.db3"),
            lines.end());
}

TEST_F(BackupScheduleTest, AFailedBackupIsLoggedRemovesNothingAndTheNextDayComesAgain) {
  Make("HelpdeskBackup_20240609_0200.db3");
  TManualClock clock(Local(2024, 6, 10, 1, 0));
  int calls = 0;
  TBackupScheduler scheduler(
      {2h, 1, Folder()},
      [&]() -> std::string {
        // Only the first call fails; the one on the following day writes its file.
        if (++calls == 1)
          throw std::runtime_error("database or disk is full");
        Make(BackupName(clock.Now()));
        return Folder() + "/" + BackupName(clock.Now());
      },
      clock);
  clock.WaitForSleeps(1);
  clock.Set(Local(2024, 6, 10, 2, 0));
  // A failed backup has to count as an attempt too, or this wait would never end.
  scheduler.WaitForAttempts(1);
  EXPECT_EQ(
      fLog.ErrorLines(),
      (std::vector<std::string>{"Backup failed: database or disk is full; the server serves on"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"HelpdeskBackup_20240609_0200.db3"}));
  clock.WaitForSleeps(2);
  clock.Set(Local(2024, 6, 11, 2, 0));
  scheduler.WaitForAttempts(2);
  // The second attempt works, and since only one backup is kept, its pruning now removes the one
  // of 9 June.
  EXPECT_EQ(Names(), (std::vector<std::string>{"HelpdeskBackup_20240611_0200.db3"}));
}

TEST_F(BackupScheduleTest, TheEnginesBackupRunsOnTheScheduleIntoTheConfiguredFolder) {
  // The engine is not given the manual clock, so the date in its file's name is not known here.
  // Dates in the year 2000 make sure that both old files sort before it.
  Make("HelpdeskBackup_20000101_0000.db3");
  Make("HelpdeskBackup_20000102_0000.db3");
  TEngineHost engine({fDir.File("helpdesk.db3"), Folder(), "", ""});
  TManualClock clock(Local(2024, 6, 10, 1, 0));
  TBackupScheduler scheduler(
      {2h, 2, Folder()}, [&] { return engine.Backup(); }, clock);
  clock.WaitForSleeps(1);
  clock.Set(Local(2024, 6, 10, 2, 0));
  scheduler.WaitForAttempts(1);
  const std::vector<std::string> names = Names();
  // This has to be an ASSERT, because both entries are read by index below.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "HelpdeskBackup_20000102_0000.db3");
  // An SQLite database file begins with these 15 characters and a zero byte, so the copy is a real
  // database and not just a file with the right name.
  EXPECT_EQ(test::ReadFile(Folder() + "/" + names[1]).substr(0, 15), "SQLite format 3");
}

}  // namespace
}  // namespace zorb::server
