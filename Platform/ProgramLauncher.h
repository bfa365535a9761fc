// Starting outside programs with the administrator's rights, the way the shell's
// "runas" verb does, and learning afterwards how the run ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Platform/ChildProcess.h"

namespace zorb {

// How an elevated run ended.
struct TElevatedRunEnd {
  bool Succeeded = false;
  // Why it failed, in words for the administrator: what kept the elevation
  // from running the program, or how the program ended and what it wrote to
  // standard error. Empty on success.
  std::string Failure;
};

using TElevatedRunCallback = std::function<void(const TElevatedRunEnd&)>;

class IProgramLauncher {
 public:
  virtual ~IProgramLauncher() = default;
  // Starts aFile with aParameters elevated and returns at once, without waiting
  // for the elevation or the program. aOnEnd is called exactly once when the run
  // has ended (also when it could not be started), on a thread of the
  // launcher's: the caller moves what it does to its own thread.
  virtual void RunElevated(const std::string& aFile, const std::vector<std::string>& aParameters,
                           TElevatedRunCallback aOnEnd) = 0;
};

// Runs "pkexec <file> <parameters>": polkit asks for the administrator's
// password and pkexec runs the program as root. pkexec refuses to serve a
// process whose parent has gone, so it stays a child of this process; a
// detached thread waits for it and reports the end.
class TPkexecLauncher : public IProgramLauncher {
 public:
  // aPkexec: the pkexec program (searched in PATH when it has no slash).
  explicit TPkexecLauncher(std::string aPkexec = "pkexec");
  void RunElevated(const std::string& aFile, const std::vector<std::string>& aParameters,
                   TElevatedRunCallback aOnEnd) override;

 private:
  std::string fPkexec;
};

// The end of "pkexec <aFile> ..." in words: pkexec's own codes (126 the
// authentication dialog was dismissed, 127 not authorized or the program not
// run) told apart from the program's, followed by what was written to
// standard error.
TElevatedRunEnd PkexecRunEnd(const std::string& aFile, const TChildEnd& aEnd);

}  // namespace zorb
