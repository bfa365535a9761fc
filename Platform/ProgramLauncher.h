// Starting outside programs with the administrator's rights, the way the shell's
// "runas" verb does: the program is started and left alone; nobody waits for it
// or looks at how it ends.
#pragma once

#include <string>
#include <vector>

namespace zorb {

class IProgramLauncher {
 public:
  virtual ~IProgramLauncher() = default;
  // Starts aFile with aParameters elevated and returns at once. True when the
  // start was handed on; what the program (or the elevation) does then is not
  // known here.
  virtual bool RunElevated(const std::string& aFile,
                           const std::vector<std::string>& aParameters) = 0;
};

// Runs "pkexec <file> <parameters>": polkit asks for the administrator's
// password and pkexec runs the program as root. pkexec refuses to serve a
// process whose parent has gone, so it stays a child of this process; a
// detached thread collects its exit status so that no zombie is left.
class TPkexecLauncher : public IProgramLauncher {
 public:
  // aPkexec: the pkexec program (searched in PATH when it has no slash).
  explicit TPkexecLauncher(std::string aPkexec = "pkexec");
  bool RunElevated(const std::string& aFile, const std::vector<std::string>& aParameters) override;

 private:
  std::string fPkexec;
};

}  // namespace zorb
