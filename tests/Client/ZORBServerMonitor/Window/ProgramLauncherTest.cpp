// The pkexec launcher, with a stand-in pkexec that records its arguments.
#include "Platform/ProgramLauncher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/TestSupport.h"

namespace zorb::test {
namespace {

TEST(ProgramLauncherTest, RunsPkexecWithTheFileAndItsParametersAndDoesNotWait) {
  TempDir dir;
  const std::string pkexec = dir.File("pkexec");
  const std::string record = dir.File("arguments");
  std::ofstream(pkexec) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << record << ".tmp'\nmv '" << record
                        << ".tmp' '" << record << "'\n";
  chmod(pkexec.c_str(), 0755);
  TPkexecLauncher launcher(pkexec);
  EXPECT_TRUE(launcher.RunElevated("/opt/zorb db/zorbdb", {"/install"}));
  // The stand-in runs on its own; wait for what it leaves behind.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/opt/zorb db/zorbdb|/install|");
}

TEST(ProgramLauncherTest, AMissingPkexecIsReportedNotThrown) {
  TempDir dir;
  TPkexecLauncher launcher(dir.File("no-pkexec"));
  EXPECT_FALSE(launcher.RunElevated("/opt/zorb/zorbdb", {"/uninstall"}));
}

}  // namespace
}  // namespace zorb::test
