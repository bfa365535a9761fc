/*
 * Runs the daily backup on the scheduler's own thread. Run asks NextTimeOfDay for the due time and
 * sleeps on the clock until then; TakeOne calls the backup callback and prunes the folder, and Run
 * then counts the attempt. Interrupting the clock is what ends the loop, so the destructor does
 * that before it joins the thread.
 */
#include "Server/appserver/BackupSchedule.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "Platform/Logger.h"

namespace zorb::server {

namespace {

// aName has aShape, in which '#' stands for one ASCII digit.
bool HasShape(std::string_view aName, std::string_view aShape) {
  if (aName.size() != aShape.size())
    return false;
  for (std::size_t i = 0; i < aShape.size(); ++i) {
    const bool fits = aShape[i] == '#' ? aName[i] >= '0' && aName[i] <= '9' : aName[i] == aShape[i];
    if (!fits)
      return false;
  }
  return true;
}

}  // namespace

// Only digits are checked, not a real date or time: month 99 passes.
bool IsBackupFileName(std::string_view aName) {
  return HasShape(aName, "HelpdeskBackup_########_####.db3") ||
         HasShape(aName, "HelpdeskBackup_########_####.dump");
}

TSystemTime TSystemScheduleClock::Now() {
  return std::chrono::system_clock::now();
}

bool TSystemScheduleClock::SleepUntil(TSystemTime aTime) {
  std::unique_lock guard(fLock);
  // The wait returns the predicate's value, so a timeout gives false, negated to true; an
  // interrupt gives false even when aTime has already passed.
  return !fWake.wait_until(guard, aTime, [&] { return fInterrupted; });
}

void TSystemScheduleClock::Interrupt() {
  {
    std::lock_guard guard(fLock);
    fInterrupted = true;
  }
  fWake.notify_all();
}

TSystemTime NextTimeOfDay(TSystemTime aNow, std::chrono::minutes aTimeOfDay) {
  const std::time_t now = std::chrono::system_clock::to_time_t(aNow);
  std::tm local{};
  localtime_r(&now, &local);
  for (int days = 0;; ++days) {
    std::tm due = local;
    due.tm_mday += days;
    due.tm_hour = static_cast<int>(aTimeOfDay.count() / 60);
    due.tm_min = static_cast<int>(aTimeOfDay.count() % 60);
    due.tm_sec = 0;
    due.tm_isdst = -1;  // whatever daylight saving time says on that day
    const TSystemTime time = std::chrono::system_clock::from_time_t(std::mktime(&due));
    // Strictly later: with 150 minutes (02:30) and a local time of exactly 02:30:00, today's time
    // is passed over and tomorrow's returned, so waking at the due time does not yield it again.
    if (time > aNow)
      return time;
  }
}

std::vector<std::string> PruneBackups(const std::string& aFolder, int aKeep) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code given, a folder that cannot be opened makes an empty loop, not an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(aFolder, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && IsBackupFileName(name))
      names.push_back(name);
  }
  // The name's time stamp sorts as text, before the extension.
  std::sort(names.begin(), names.end());
  std::vector<std::string> removed;
  const std::size_t keep = static_cast<std::size_t>(std::max(aKeep, 0));
  // Adding keep to i avoids the unsigned wrap of size() - keep: 5 names with keep 3 remove indexes
  // 0 and 1, 2 names remove none.
  for (std::size_t i = 0; i + keep < names.size(); ++i) {
    const std::string path = (std::filesystem::path(aFolder) / names[i]).string();
    if (std::filesystem::remove(path, error))
      removed.push_back(path);
  }
  return removed;
}

TBackupScheduler::TBackupScheduler(const TBackupPlan& aPlan,
                                   std::function<std::string()> aTakeBackup, IScheduleClock& aClock)
    : fPlan(aPlan), fTakeBackup(std::move(aTakeBackup)), fClock(aClock) {
  // Started in the body, once the members Run uses are initialized.
  fThread = std::thread(&TBackupScheduler::Run, this);
}

TBackupScheduler::~TBackupScheduler() {
  fClock.Interrupt();
  fThread.join();
}

int TBackupScheduler::Attempts() const {
  std::lock_guard guard(fLock);
  return fAttempts;
}

void TBackupScheduler::WaitForAttempts(int aCount) const {
  std::unique_lock guard(fLock);
  fAttempted.wait(guard, [&] { return fAttempts >= aCount; });
}

void TBackupScheduler::Run() {
  while (fClock.SleepUntil(NextTimeOfDay(fClock.Now(), fPlan.TimeOfDay))) {
    TakeOne();
    std::lock_guard guard(fLock);
    ++fAttempts;
    fAttempted.notify_all();
  }
}

void TBackupScheduler::TakeOne() {
  try {
    const std::string path = fTakeBackup();
    Log().Info("Backup written to " + path);
  } catch (const std::exception& e) {
    Log().Error(std::string("Backup failed: ") + e.what() + "; the server serves on");
    // A failed backup prunes nothing, so it never costs an older one.
    return;
  }
  for (const std::string& removed : PruneBackups(fPlan.Folder, fPlan.Keep))
    Log().Info("Removed the old backup " + removed);
}

}  // namespace zorb::server
