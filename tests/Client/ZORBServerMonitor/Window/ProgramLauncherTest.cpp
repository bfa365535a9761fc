// The pkexec launcher, with stand-in pkexec scripts that record their arguments
// and end as pkexec or the program it runs would.
#include "Platform/ProgramLauncher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>

#include "support/TestSupport.h"

namespace zorb::test {
namespace {

// Runs the launcher and waits (bounded) for the end it reports.
TElevatedRunEnd RunAndWait(TPkexecLauncher& aLauncher, const std::string& aFile,
                           const std::vector<std::string>& aParameters) {
  // The promise keeps the value until it is asked for, so the callback may come before RunElevated
  // returns or later from another thread. It takes one value only: a second report would make
  // set_value throw.
  std::promise<TElevatedRunEnd> ended;
  std::future<TElevatedRunEnd> end = ended.get_future();
  aLauncher.RunElevated(aFile, aParameters,
                        [&ended](const TElevatedRunEnd& aEnd) { ended.set_value(aEnd); });
  // On a timeout the failure is recorded without ending the test, and the caller goes on with a
  // default TElevatedRunEnd.
  if (end.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the launcher reported no end";
    return {};
  }
  return end.get();
}

// Writes aBody as a shell script into aDir and returns its path. The body is pasted in as shell
// code, so callers quote what needs quoting, and its last command or exit decides how the run
// ends.
std::string StandInPkexec(const TempDir& aDir, const std::string& aBody) {
  const std::string pkexec = aDir.File("pkexec");
  WriteFile(pkexec, "#!/bin/sh\n" + aBody + "\n");
  // Without the execute bit the script could not be started, and a case would test a failed start
  // instead of its own ending.
  chmod(pkexec.c_str(), 0755);
  return pkexec;
}

TEST(ProgramLauncherTest, RunsPkexecWithTheFileAndItsParametersAndReportsItsEnd) {
  TempDir dir;
  const std::string record = dir.File("arguments");
  // printf repeats its format for each argument and ends each with a bar, which shows where
  // arguments begin and end. Had the path been split at its space, the record would read
  // /opt/zorb|db/zorbdb|/install|.
  TPkexecLauncher launcher(StandInPkexec(dir, "printf '%s|' \"$@\" > '" + record + "'"));
  const TElevatedRunEnd end = RunAndWait(launcher, "/opt/zorb db/zorbdb", {"/install"});
  EXPECT_TRUE(end.Succeeded);
  EXPECT_EQ(end.Failure, "");
  EXPECT_EQ(ReadFile(record), "/opt/zorb db/zorbdb|/install|");
}

struct TEndCase {
  const char* Name;
  const char* Script;  // the stand-in pkexec's body; empty: no pkexec at all
  const char* Failure;
};

void PrintTo(const TEndCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ProgramLauncherEndTest : public testing::TestWithParam<TEndCase> {};

TEST_P(ProgramLauncherEndTest, AFailedRunIsReportedInWords) {
  TempDir dir;
  const std::string script = GetParam().Script;
  // The path for an empty script names a file that is not created, so starting it fails with "No
  // such file or directory".
  TPkexecLauncher launcher(script.empty() ? dir.File("no-pkexec") : StandInPkexec(dir, script));
  const TElevatedRunEnd end = RunAndWait(launcher, "/opt/zorb/zorbdb", {"/uninstall"});
  EXPECT_FALSE(end.Succeeded);
  EXPECT_EQ(end.Failure, GetParam().Failure);
}

// Exit codes 126 and 127 are reported as pkexec's own, while code 1 and a signal count as the
// program's failure. Error output follows after a blank line, without the newline echo adds. In
// ProgramKilled the shell kills itself, as $$ is its own process id.
INSTANTIATE_TEST_SUITE_P(
    Ends, ProgramLauncherEndTest,
    testing::Values(
        TEndCase{"NoPkexec", "", "pkexec could not be started: No such file or directory."},
        TEndCase{"NoAuthenticationAgent",
                 "echo 'Error executing command as another user: No authentication agent "
                 "found.' >&2; exit 127",
                 "pkexec did not run /opt/zorb/zorbdb: not authorized, no authentication agent, "
                 "or the program cannot be run.\n\nError executing command as another user: No "
                 "authentication agent found."},
        TEndCase{"Dismissed", "exit 126",
                 "The authentication was dismissed; /opt/zorb/zorbdb was not run."},
        TEndCase{"ProgramFailed", "echo 'zorbdb: not installed by this program' >&2; exit 1",
                 "/opt/zorb/zorbdb failed (exit code 1).\n\nzorbdb: not installed by this "
                 "program"},
        TEndCase{"ProgramKilled", "kill -KILL $$", "/opt/zorb/zorbdb failed (signal 9 (Killed))."}),
    [](const testing::TestParamInfo<TEndCase>& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::test
