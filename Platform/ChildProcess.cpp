/*
 * Runs a program with empty standard input, collects its error output through a pipe and reports
 * how it ended. The constructor starts the child and keeps either its pid and the pipe or an error
 * number. Wait drains the pipe, then reaps the child; the destructor does the same if nobody has
 * waited.
 */
#include "Platform/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

extern char** environ;

namespace zorb {

std::string TChildEnd::Describe() const {
  switch (Kind) {
    case TKind::NotStarted:
      return std::string("could not be started: ") + std::strerror(Code);
    case TKind::Exited:
      return "exit code " + std::to_string(Code);
    case TKind::Signalled:
      return "signal " + std::to_string(Code) + " (" + strsignal(Code) + ")";
  }
  return {};
}

TChildProcess::TChildProcess(const std::vector<std::string>& aArguments,
                             const std::vector<std::string>& aEnvironment) {
  if (aArguments.empty()) {
    fStartError = EINVAL;
    return;
  }
  int pipeEnds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as descriptor 2
  // does not inherit the flag.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    fStartError = errno;
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
  // argv needs writable strings. This copy must stay unchanged until the spawn, since argv points
  // into it.
  std::vector<std::string> arguments = aArguments;
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // This process's environment, less the names aEnvironment sets anew.
  std::vector<std::string> variables = aEnvironment;
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view name(*entry, std::strcspn(*entry, "="));
    // The "=" must follow the name directly: a set "PATH=/x" replaces an inherited "PATH=/bin" but
    // leaves "PA=1" alone.
    const bool replaced = std::any_of(variables.begin(), variables.end(), [&](const auto& aSet) {
      return aSet.size() > name.size() && aSet.compare(0, name.size(), name) == 0 &&
             aSet[name.size()] == '=';
    });
    if (!replaced)
      envp.push_back(*entry);
  }
  for (std::string& variable : variables)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  const int spawned = posix_spawnp(&fPid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end, the read in Wait would never see the end of the output.
  close(pipeEnds[1]);
  // posix_spawnp returns its error number instead of setting errno.
  if (spawned != 0) {
    close(pipeEnds[0]);
    fPid = -1;
    fStartError = spawned;
    return;
  }
  fErrorPipe = pipeEnds[0];
}

// The source is left with pid -1, so its destructor does not wait for the child.
TChildProcess::TChildProcess(TChildProcess&& aOther) noexcept
    : fPid(std::exchange(aOther.fPid, -1)),
      fErrorPipe(std::exchange(aOther.fErrorPipe, -1)),
      fStartError(aOther.fStartError) {}

TChildProcess::~TChildProcess() {
  if (fPid > 0) {
    Wait();
  }
}

TChildEnd TChildProcess::Wait() {
  TChildEnd end;
  // A second call also ends here, as the first one sets fPid to -1.
  if (fPid <= 0) {
    end.Code = fStartError;
    return end;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fErrorPipe, buffer, sizeof(buffer));
    if (n > 0) {
      // Once the limit is reached room is 0 and further output is read but dropped; if reading
      // stopped, the child could block on a full pipe.
      const std::size_t room = kMaxErrorOutput - end.ErrorOutput.size();
      end.ErrorOutput.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fErrorPipe);
  fErrorPipe = -1;
  int status = 0;
  // Reaping follows the end of the output, because a child blocked on a full pipe would never
  // exit.
  while (waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
  }
  fPid = -1;
  if (WIFSIGNALED(status)) {
    end.Kind = TChildEnd::TKind::Signalled;
    end.Code = WTERMSIG(status);
  } else {
    end.Kind = TChildEnd::TKind::Exited;
    end.Code = WEXITSTATUS(status);
  }
  return end;
}

TChildEnd RunChild(const std::vector<std::string>& aArguments,
                   const std::vector<std::string>& aEnvironment) {
  return TChildProcess(aArguments, aEnvironment).Wait();
}

}  // namespace zorb
