// The real zorbdb program, started by a test: its runtime folder (where the
// API socket and ZORB_Clients lie) is one the test gives, and its systemd
// notifications come to a socket of the test, so the test waits for READY=1
// instead of for a while.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zorb::test {

struct TZorbdbStart {
  std::vector<std::string> Args;
  std::filesystem::path RuntimeFolder;  // RUNTIME_DIRECTORY, made when missing
  std::filesystem::path WorkingFolder;
  std::vector<std::string> Environment;  // more "NAME=value" entries
  bool AsNobody = false;                 // run as the account nobody (when the test runs as root)
  bool JournalStream = false;            // JOURNAL_STREAM names the standard error file
};

class TZorbdbProcess {
 public:
  explicit TZorbdbProcess(const TZorbdbStart& aStart);
  // Kills a server still running.
  ~TZorbdbProcess();
  TZorbdbProcess(const TZorbdbProcess&) = delete;
  TZorbdbProcess& operator=(const TZorbdbProcess&) = delete;

  // Waits for READY=1 (true) or for the program's end (false); at most 60 s.
  bool WaitReady();
  // Sends aSignal and waits for the end; returns the exit code (128 + the
  // signal when one ended it).
  int Stop(int aSignal);
  // Waits for the end; returns the exit code.
  int Wait();

  std::string StdErr() const;
  std::string StdOut() const;
  // Every notification received so far ("READY=1\nSTATUS=...").
  std::vector<std::string> Notifications();
  std::string ApiSocket() const;

 private:
  // Takes one notification, waiting at most aTimeoutMs; false when none came.
  bool Receive(int aTimeoutMs);

  std::filesystem::path fIoFolder;
  std::filesystem::path fRuntimeFolder;
  pid_t fPid = -1;
  int fPidFd = -1;
  int fNotifyFd = -1;
  int fExitCode = -1;
  std::vector<std::string> fNotifications;
};

}  // namespace zorb::test
