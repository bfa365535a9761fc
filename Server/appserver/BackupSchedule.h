// The daily backup: at the configured local time of day the server takes a
// backup and then keeps only the newest backups of the folder. A failed
// backup is logged and the server serves on; the next one is due a day later.
//
// The schedule reads time from an IScheduleClock, so tests move time
// themselves; the server's clock is the system's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zorb::server {

using TSystemTime = std::chrono::system_clock::time_point;

class IScheduleClock {
 public:
  virtual ~IScheduleClock() = default;
  virtual TSystemTime Now() = 0;
  // Returns true once Now() has reached aTime, false at once when Interrupt
  // has been called (then and for every later call).
  virtual bool SleepUntil(TSystemTime aTime) = 0;
  // Ends every sleep, now and later. Any thread.
  virtual void Interrupt() = 0;
};

// The system's clock.
class TSystemScheduleClock final : public IScheduleClock {
 public:
  TSystemTime Now() override;
  bool SleepUntil(TSystemTime aTime) override;
  void Interrupt() override;

 private:
  std::mutex fLock;
  std::condition_variable fWake;
  bool fInterrupted = false;
};

// The first time after aNow that the local clock shows aTimeOfDay.
TSystemTime NextTimeOfDay(TSystemTime aNow, std::chrono::minutes aTimeOfDay);

// A backup's file name: HelpdeskBackup_<yyyymmdd>_<hhnn>.db3, or .dump (a
// PostgreSQL database's pg_dump archive).
bool IsBackupFileName(std::string_view aName);

// The backups of aFolder (files of backup names, nothing else) beyond the
// newest aKeep are removed; returns their paths, oldest first.
std::vector<std::string> PruneBackups(const std::string& aFolder, int aKeep);

struct TBackupPlan {
  std::chrono::minutes TimeOfDay{0};
  int Keep = 1;
  std::string Folder;
};

// Runs the plan on a thread of its own from construction to destruction.
class TBackupScheduler {
 public:
  // aTakeBackup writes one backup and returns its path, or raises. The
  // clock must outlive the scheduler.
  TBackupScheduler(const TBackupPlan& aPlan, std::function<std::string()> aTakeBackup,
                   IScheduleClock& aClock);
  // Interrupts the clock and waits for a backup under way to end.
  ~TBackupScheduler();
  TBackupScheduler(const TBackupScheduler&) = delete;
  TBackupScheduler& operator=(const TBackupScheduler&) = delete;

  // How many backups have been attempted (each attempt is logged); for tests.
  int Attempts() const;
  // Blocks until Attempts() reaches aCount.
  void WaitForAttempts(int aCount) const;

 private:
  void Run();
  void TakeOne();

  TBackupPlan fPlan;
  std::function<std::string()> fTakeBackup;
  IScheduleClock& fClock;
  mutable std::mutex fLock;
  mutable std::condition_variable fAttempted;
  int fAttempts = 0;
  std::thread fThread;
};

}  // namespace zorb::server
