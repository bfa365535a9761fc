/*
 * Runs a program through pkexec: the child is set up on the caller's thread, then a detached
 * thread waits for it, turns its end into a success flag or a failure text, and hands that to the
 * callback.
 */
#include "Platform/ProgramLauncher.h"

#include <thread>
#include <utility>

namespace zorb {

namespace {

// pkexec's own exit codes.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecRefused = 127;

std::string Trimmed(const std::string& aText) {
  const auto first = aText.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  // For "\n a b \n" first is 2 and the last kept index is 4, so 4 - 2 + 1 = 3 characters remain;
  // inner blanks stay.
  return aText.substr(first, aText.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

TElevatedRunEnd PkexecRunEnd(const std::string& aFile, const TChildEnd& aEnd) {
  TElevatedRunEnd end;
  end.Succeeded = aEnd.Succeeded();
  if (end.Succeeded) {
    return end;
  }
  if (aEnd.Kind == TChildEnd::TKind::NotStarted) {
    end.Failure = "pkexec " + aEnd.Describe() + ".";
  } else if (aEnd.Kind == TChildEnd::TKind::Exited && aEnd.Code == kPkexecDismissed) {
    end.Failure = "The authentication was dismissed; " + aFile + " was not run.";
  } else if (aEnd.Kind == TChildEnd::TKind::Exited && aEnd.Code == kPkexecRefused) {
    end.Failure = "pkexec did not run " + aFile +
                  ": not authorized, no authentication agent, or the program cannot be run.";
  } else {
    // An exit code such as 1 lands here and is put down to the program, not to pkexec.
    end.Failure = aFile + " failed (" + aEnd.Describe() + ").";
  }
  const std::string output = Trimmed(aEnd.ErrorOutput);
  if (!output.empty()) {
    end.Failure += "\n\n" + output;
  }
  return end;
}

TPkexecLauncher::TPkexecLauncher(std::string aPkexec) : fPkexec(std::move(aPkexec)) {}

void TPkexecLauncher::RunElevated(const std::string& aFile,
                                  const std::vector<std::string>& aParameters,
                                  TElevatedRunCallback aOnEnd) {
  std::vector<std::string> arguments{fPkexec, aFile};
  arguments.insert(arguments.end(), aParameters.begin(), aParameters.end());
  TChildProcess child(arguments);
  // The thread owns the child, the callback and a copy of the file name, since the caller's
  // arguments may be gone before the wait ends.
  std::thread([child = std::move(child), file = aFile, onEnd = std::move(aOnEnd)]() mutable {
    onEnd(PkexecRunEnd(file, child.Wait()));
  }).detach();
}

}  // namespace zorb
