#include "Platform/ProgramLauncher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace zorb {

TPkexecLauncher::TPkexecLauncher(std::string aPkexec) : fPkexec(std::move(aPkexec)) {}

bool TPkexecLauncher::RunElevated(const std::string& aFile,
                                  const std::vector<std::string>& aParameters) {
  std::vector<std::string> arguments{fPkexec, aFile};
  arguments.insert(arguments.end(), aParameters.begin(), aParameters.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, fPkexec.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace zorb
