#include "support/TestSupport.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Platform/Logger.h"

namespace zorb::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& aParent) {
  std::string pattern = (aParent / "zorbtest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    throw std::runtime_error("mkdtemp failed");
  }
  fPath = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(fPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(fPath, ignored);
}

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> Lines(bool aErrorsOnly) {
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

}  // namespace zorb::test
