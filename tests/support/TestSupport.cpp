/*
 * Gives tests scratch folders, captured log text, whole-file reads and writes, a descriptor count
 * and a way to run another program. Scratch folders and log captures are tied to object lifetime:
 * the constructor creates or attaches, the destructor removes or detaches. RunProgram builds on
 * the other helpers, keeping the child's three standard streams as files in a scratch folder of
 * its own and reading the output back once the child has ended.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Platform/Logger.h"

namespace zorb::test {

namespace {

// The system's temporary folder; an unusable one raises an error naming it
// (the library's own names no folder).
std::filesystem::path TemporaryFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (!error)
    return folder;
  std::string named = "/tmp";
  // The first variable that is set wins, even if its value is empty; /tmp is named only when none
  // is set.
  for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char* value = std::getenv(variable)) {
      named = value;
      break;
    }
  }
  throw std::runtime_error("The temporary folder " + named + " cannot be used: " + error.message());
}

}  // namespace

TempDir::TempDir() : TempDir(TemporaryFolder()) {}

TempDir::TempDir(const std::filesystem::path& aParent) {
  // mkdtemp overwrites the six X's in place, so it needs a writable string, and the pattern holds
  // the real folder name afterwards.
  std::string pattern = (aParent / "zorbtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    throw std::runtime_error("Cannot make a scratch folder in " + aParent.string() + ": " +
                             std::strerror(errno));
  }
  fPath = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away its own rights on the folder, which would block the removal. Both
  // calls report through an error code, so nothing is thrown from the destructor.
  std::filesystem::permissions(fPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(fPath, ignored);
}

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> Lines(bool aErrorsOnly) {
    // The base sink holds this same mutex while it calls sink_it_, so the lines can be copied
    // while other threads log.
    std::lock_guard guard(mutex_);
    std::vector<std::string> lines;
    for (const auto& [level, text] : fLines) {
      if (!aErrorsOnly || level == spdlog::level::err) {
        lines.push_back(text);
      }
    }
    return lines;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& aMsg) override {
    // The payload is only a view into the message, so its text is copied to outlive the call.
    fLines.emplace_back(aMsg.level, std::string(aMsg.payload.data(), aMsg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::pair<spdlog::level::level_enum, std::string>> fLines;
};

LogCapture::LogCapture() : fSink(std::make_shared<Sink>()) {
  Log().AddOutput(fSink);
}

LogCapture::~LogCapture() {
  Log().Flush();
  Log().RemoveOutput(fSink);
}

std::vector<std::string> LogCapture::Lines() const {
  Log().Flush();
  return fSink->Lines(false);
}

std::vector<std::string> LogCapture::ErrorLines() const {
  Log().Flush();
  return fSink->Lines(true);
}

void WriteFile(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aText;
}

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int OpenDescriptorCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

ProcessResult RunProgram(const std::string& aProgram, const std::vector<std::string>& aArgs,
                         const std::filesystem::path& aCwd, const std::string& aStdIn) {
  // Files, unlike pipes, cannot fill up and block the child while this process waits.
  const TempDir io;
  const std::string in = io.File("stdin");
  const std::string out = io.File("stdout");
  const std::string err = io.File("stderr");
  WriteFile(in, aStdIn);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, aCwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The array borrows its pointers from aProgram and aArgs, and must end with a null pointer.
  std::vector<char*> argv{const_cast<char*>(aProgram.c_str())};
  for (const std::string& arg : aArgs)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  ProcessResult result;
  const int spawned = posix_spawn(&pid, aProgram.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::runtime_error("Unable to start " + aProgram);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit with 3 gives 3; a death by signal 9 gives 128 + 9 = 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.StdOut = ReadFile(out);
  result.StdErr = ReadFile(err);
  return result;
}

}  // namespace zorb::test
