/*
 * Runs a private Xvfb with openbox on it as child processes for the lifetime of one object. The
 * server comes first, because the window manager needs the display name the server reports through
 * a pipe; openbox in turn signals that it is running by creating a file. A step that fails leaves
 * its reason in fProblem, and the constructor then stops whatever was started. Stop therefore has
 * to cope with a session that is only partly up.
 */
#include "XServerSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace zorb::test {

namespace {

// Applies to each of the two waits separately, so a start can take about twice this long.
constexpr auto kReadyWithin = std::chrono::seconds(30);

// Starts aArgs[0] from the PATH with its output thrown away and aEnv as its
// environment; aFd, when not negative, becomes the child's descriptor 3.
// Returns the process, or -1 with errno's text in aProblem.
pid_t Spawn(const std::vector<std::string>& aArgs, char* const* aEnv, int aFd,
            std::string& aProblem) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The duplicate does not inherit close-on-exec, so descriptor 3 stays open in the new program
  // while the pipe's original ends close.
  if (aFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, aFd, 3);
  std::vector<char*> argv;
  for (const std::string& arg : aArgs)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno.
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), aEnv);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    aProblem = aArgs[0] + " cannot be started: " + std::strerror(error);
    return -1;
  }
  return pid;
}

// How aPid ended; empty while it runs.
std::string Ended(pid_t aPid) {
  // A process found ended is reaped here, so its id may be reused and the caller must forget it.
  int status = 0;
  if (waitpid(aPid, &status, WNOHANG) != aPid)
    return {};
  if (WIFSIGNALED(status))
    return std::string("on signal ") + strsignal(WTERMSIG(status));
  return "with exit code " + std::to_string(WEXITSTATUS(status));
}

// Waits until the process is gone, then sets the id to -1 so that a second call does nothing. The
// check matters: kill with 0 or -1 would signal whole groups of processes, this one included.
void Terminate(pid_t& aPid) {
  if (aPid <= 0)
    return;
  kill(aPid, SIGTERM);
  int status = 0;
  waitpid(aPid, &status, 0);
  aPid = -1;
}

}  // namespace

TXServerSession::TXServerSession() {
  StartServer();
  if (Ready())
    StartWindowManager();
  if (!Ready())
    Stop();
}

TXServerSession::~TXServerSession() {
  Stop();
}

void TXServerSession::StartServer() {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) {
    fProblem = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  // With -displayfd the server takes a free display number and writes it to
  // the descriptor once it accepts clients. -noreset: by default the server
  // resets when its last client leaves, and a client connecting meanwhile
  // is turned away.
  fServer = Spawn(
      {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
      environ, pipe[1], fProblem);
  // With the parent's copy of the write end closed, read returns 0 as soon as a dying server
  // closes its own, instead of waiting out the time limit.
  close(pipe[1]);
  std::string number;
  const auto until = std::chrono::steady_clock::now() + kReadyWithin;
  // The number may arrive in pieces; the newline marks it complete. The time left is recomputed
  // each round, so the limit covers the whole loop. For example, "7\n" gives the display ":7".
  while (fServer > 0 && number.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd wait{pipe[0], POLLIN, 0};
    char buffer[16];
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0)
      break;
    const ssize_t read = ::read(pipe[0], buffer, sizeof buffer);
    if (read <= 0)
      break;
    number.append(buffer, static_cast<std::size_t>(read));
  }
  close(pipe[0]);
  if (fServer > 0 && number.find('\n') == std::string::npos)
    fProblem = "Xvfb told no display number within 30 seconds";
  if (Ready())
    fDisplay = ":" + number.substr(0, number.find('\n'));
}

void TXServerSession::StartWindowManager() {
  std::vector<std::string> variables{"DISPLAY=" + fDisplay};
  for (char** variable = environ; *variable; ++variable) {
    // An inherited DISPLAY is dropped so that the entry added above is the only one.
    if (std::strncmp(*variable, "DISPLAY=", 8) != 0)
      variables.emplace_back(*variable);
  }
  std::vector<char*> env;
  // Pointers are taken only once the list is complete, since a growing vector moves its strings.
  for (std::string& variable : variables)
    env.push_back(variable.data());
  env.push_back(nullptr);
  // openbox runs its --startup command once it manages the screen.
  char folder[] = "/tmp/zorb-openbox-XXXXXX";
  if (!mkdtemp(folder)) {
    fProblem = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  fReadyFolder = folder;
  const std::string ready = fReadyFolder + "/ready";
  fWindowManager = Spawn({"openbox", "--startup", "touch " + ready}, env.data(), -1, fProblem);
  const auto until = std::chrono::steady_clock::now() + kReadyWithin;
  while (fWindowManager > 0 && access(ready.c_str(), F_OK) != 0) {
    if (const std::string end = Ended(fWindowManager); !end.empty()) {
      // Ended has already reaped the process, so Stop must not signal this id.
      fWindowManager = -1;
      fProblem = "openbox ended at start " + end;
      return;
    }
    if (std::chrono::steady_clock::now() > until) {
      fProblem = "openbox did not manage the screen within 30 seconds";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void TXServerSession::Stop() {
  // The window manager is a client of the server, so it goes first, while its display still
  // exists.
  Terminate(fWindowManager);
  Terminate(fServer);
  if (!fReadyFolder.empty()) {
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // matters because the destructor comes through here.
    std::error_code ignored;
    std::filesystem::remove_all(fReadyFolder, ignored);
    fReadyFolder.clear();
  }
}

}  // namespace zorb::test
