/*
 * Runs the zorbdb program as a child process for a test and plays the service manager towards it.
 * The constructor binds a notify socket, sends the program's output to files and spawns it; the
 * socket exists first, so no early message is lost. Receive collects messages in fNotifications,
 * where WaitReady looks for READY=1 while a pidfd tells it of an early end. Stop and the
 * destructor both end in Wait, which reaps the child once and keeps its code in fExitCode; a
 * negative value there means not yet reaped.
 */
#include "Server/appserver/ZorbdbProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/TestSupport.h"

extern char** environ;

namespace zorb::test {

namespace {

// The names include their equals sign, so only the exact variable matches. Dropping them keeps the
// values of the test's own session from the child.
bool IsReplaced(const std::string& aEntry) {
  for (const char* name :
       {"RUNTIME_DIRECTORY=", "XDG_RUNTIME_DIR=", "NOTIFY_SOCKET=", "JOURNAL_STREAM="}) {
    if (aEntry.rfind(name, 0) == 0)
      return true;
  }
  return false;
}

}  // namespace

TZorbdbProcess::TZorbdbProcess(const TZorbdbStart& aStart) : fRuntimeFolder(aStart.RuntimeFolder) {
  char folder[] = "/tmp/zorbdb-io-XXXXXX";
  if (!mkdtemp(folder))
    throw std::runtime_error("no folder for the program's output");
  fIoFolder = folder;
  std::filesystem::create_directories(fRuntimeFolder);
  const std::string err = (fIoFolder / "stderr").string();
  const std::string out = (fIoFolder / "stdout").string();
  // Must exist before the spawn: its inode goes into JOURNAL_STREAM, and the child opens it
  // without O_CREAT.
  WriteFile(err, "");
  const std::string notify = (fIoFolder / "notify").string();
  fNotifyFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, notify.c_str(), sizeof address.sun_path - 1);
  if (bind(fNotifyFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("no notify socket: " + std::string(std::strerror(errno)));
  // mkdtemp makes a folder for its owner only; the unprivileged user must be able to enter it,
  // write to the socket and own the runtime folder.
  if (aStart.AsNobody && geteuid() == 0) {
    chmod(folder, 0755);
    chmod(notify.c_str(), 0666);
    [[maybe_unused]] const int owned = chown(fRuntimeFolder.c_str(), 65534, 65534);
  }

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (!IsReplaced(*entry))
      environment.emplace_back(*entry);
  }
  environment.push_back("RUNTIME_DIRECTORY=" + fRuntimeFolder.string());
  environment.push_back("NOTIFY_SOCKET=" + notify);
  if (aStart.JournalStream) {
    struct stat info {};
    stat(err.c_str(), &info);
    // Device and inode, the form systemd uses, let the program recognise its own stderr as the
    // journal.
    environment.push_back("JOURNAL_STREAM=" + std::to_string(info.st_dev) + ":" +
                          std::to_string(info.st_ino));
  }
  for (const std::string& entry : aStart.Environment)
    environment.push_back(entry);

  std::vector<std::string> argv;
  if (aStart.AsNobody && geteuid() == 0) {
    // setpriv replaces itself with the program, so fPid stays the process to signal and wait for.
    argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  argv.push_back(std::string(ZORB_BIN_DIR) + "/zorbdb");
  argv.insert(argv.end(), aStart.Args.begin(), aStart.Args.end());

  // These point into the strings' own buffers, so argv and environment must not change from here
  // to the spawn.
  std::vector<char*> argvPointers;
  for (std::string& arg : argv)
    argvPointers.push_back(arg.data());
  argvPointers.push_back(nullptr);
  std::vector<char*> envPointers;
  for (std::string& entry : environment)
    envPointers.push_back(entry.data());
  envPointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, aStart.WorkingFolder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_APPEND, 0600);
  const int spawned = posix_spawn(&fPid, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                  envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    throw std::runtime_error("cannot start " + argv[0]);
  // glibc 2.36 declares pidfd_open without C linkage for C++: the system call itself.
  fPidFd = static_cast<int>(syscall(SYS_pidfd_open, fPid, 0));
}

TZorbdbProcess::~TZorbdbProcess() {
  if (fExitCode < 0 && fPid > 0) {
    kill(fPid, SIGKILL);
    Wait();
  }
  if (fPidFd >= 0)
    close(fPidFd);
  close(fNotifyFd);
  std::error_code ignored;
  std::filesystem::remove_all(fIoFolder, ignored);
}

// Takes at most one message. The pidfd is polled too, so the end of the process cuts the wait
// short.
bool TZorbdbProcess::Receive(int aTimeoutMs) {
  pollfd fds[2] = {{fNotifyFd, POLLIN, 0}, {fPidFd, POLLIN, 0}};
  if (poll(fds, 2, aTimeoutMs) <= 0 || !(fds[0].revents & POLLIN))
    return false;
  char message[4096];
  const ssize_t size = recv(fNotifyFd, message, sizeof message, MSG_DONTWAIT);
  if (size <= 0)
    return false;
  fNotifications.emplace_back(message, static_cast<std::size_t>(size));
  return true;
}

bool TZorbdbProcess::WaitReady() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    for (const std::string& message : fNotifications) {
      if (message.rfind("READY=1", 0) == 0)
        return true;
    }
    if (fExitCode >= 0)
      return false;
    // After an early end the waiting messages are read and the child reaped; the next turn looks
    // for READY=1 before it gives up on the exit code.
    pollfd process{fPidFd, POLLIN, 0};
    if (poll(&process, 1, 0) > 0) {
      // Ended; a notification sent before may still wait in the socket.
      Notifications();
      Wait();
      continue;
    }
    Receive(1000);
  }
  return false;
}

int TZorbdbProcess::Stop(int aSignal) {
  if (fExitCode < 0)
    kill(fPid, aSignal);
  return Wait();
}

int TZorbdbProcess::Wait() {
  if (fExitCode >= 0)
    return fExitCode;
  int status = 0;
  waitpid(fPid, &status, 0);
  // A child ended by a signal gets 128 plus its number, as in a shell: SIGKILL gives 137.
  fExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return fExitCode;
}

std::string TZorbdbProcess::StdErr() const {
  return ReadFile((fIoFolder / "stderr").string());
}

std::string TZorbdbProcess::StdOut() const {
  return ReadFile((fIoFolder / "stdout").string());
}

// Drains the socket without waiting and returns every message since the start, not just the new
// ones.
std::vector<std::string> TZorbdbProcess::Notifications() {
  while (Receive(0)) {
  }
  return fNotifications;
}

std::string TZorbdbProcess::ApiSocket() const {
  return (fRuntimeFolder / "zorbdb.sock").string();
}

}  // namespace zorb::test
