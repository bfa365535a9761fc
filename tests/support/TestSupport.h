// Helpers shared by the test programs: a temporary folder removed afterwards,
// and a log output that collects what the process-wide logger writes.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

namespace zorb::test {

class TempDir {
 public:
  TempDir();
  // A folder inside aParent (for example /dev/shm, where syncing costs nothing).
  explicit TempDir(const std::filesystem::path& aParent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return fPath; }
  std::string File(const std::string& aName) const { return (fPath / aName).string(); }

 private:
  std::filesystem::path fPath;
};

// Attached to the logger for its lifetime; Lines() waits for records in flight.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  // Only the lines logged at level Error.
  std::vector<std::string> ErrorLines() const;

 private:
  class Sink;
  std::shared_ptr<Sink> fSink;
};

// Writes aText to aPath, replacing the file.
void WriteFile(const std::string& aPath, const std::string& aText);
std::string ReadFile(const std::string& aPath);
// The number of open file descriptors of this process.
int OpenDescriptorCount();

// What a program run by RunProgram left behind.
struct ProcessResult {
  int ExitCode = -1;  // 128 + the signal's number when a signal ended it
  std::string StdOut;
  std::string StdErr;
};

// Runs aProgram with aArgs in the folder aCwd, with aStdIn as its standard
// input and this process's environment, and waits for it to end. Its output
// is collected in files outside aCwd, so the folder holds only what the
// program wrote there.
ProcessResult RunProgram(const std::string& aProgram, const std::vector<std::string>& aArgs,
                         const std::filesystem::path& aCwd, const std::string& aStdIn = "");

}  // namespace zorb::test
