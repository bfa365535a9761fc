// ZORBDBINIT started as a real process in a temporary working folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/TestSupport.h"

extern char** environ;

namespace zorb {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct RunResult {
  int ExitCode = -1;
  std::string StdErr;
  std::string StdOut;
};

// Runs ZORBDBINIT with aArgs in folder aCwd.
RunResult RunZORBDBINIT(const std::vector<std::string>& aArgs, const std::filesystem::path& aCwd) {
  const std::string program = std::string(ZORB_BIN_DIR) + "/ZORBDBINIT";
  const std::string out = (aCwd / ".stdout").string();
  const std::string err = (aCwd / ".stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, aCwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : aArgs)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult result;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.StdOut = ReadFile(out);
  result.StdErr = ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

bool IsDatabase(const std::string& aPath) {
  sqlite3* db = nullptr;
  const bool opened =
      sqlite3_open_v2(aPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr) ==
          SQLITE_OK;
  sqlite3_close(db);
  return opened;
}

std::size_t CountEntries(const std::filesystem::path& aDir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(aDir),
                                                std::filesystem::directory_iterator()));
}

struct SwitchForm {
  const char* Name;
  std::vector<std::string> Args;  // "@" stands for the database file's path
};

class ZORBDBINITSwitchTest : public testing::TestWithParam<SwitchForm> {};

TEST_P(ZORBDBINITSwitchTest, OpensTheDatabaseSilentlyAndEndsWithZero) {
  TempDir dir;
  std::vector<std::string> args;
  for (std::string arg : GetParam().Args) {
    if (const auto at = arg.find('@'); at != std::string::npos)
      arg.replace(at, 1, "helpdesk.db3");
    args.push_back(arg);
  }
  const RunResult result = RunZORBDBINIT(args, dir.Path());
  EXPECT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(result.StdOut, "");
  EXPECT_EQ(result.StdErr, "");
  EXPECT_TRUE(IsDatabase(dir.File("helpdesk.db3")));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ZORBDBINITSwitchTest,
    testing::Values(SwitchForm{"colon", {"-database:@"}}, SwitchForm{"appended", {"-database@"}},
                    SwitchForm{"slash_upper", {"/DATABASE", "@"}},
                    SwitchForm{"slash_mixed", {"/Database", "@"}},
                    SwitchForm{"dash_upper", {"-DATABASE", "@"}},
                    SwitchForm{"among_others", {"extra", "-Database:@", "-other"}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct FailureCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Prepare;  // written to helpdesk.db3 first unless empty
  int ExitCode;
  std::string Message;  // expected within standard error
};

class ZORBDBINITFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ZORBDBINITFailureTest, EndsUnsuccessfullyAndChangesNothing) {
  TempDir dir;
  const FailureCase& c = GetParam();
  if (!c.Prepare.empty())
    WriteFile(dir.File("helpdesk.db3"), c.Prepare);
  const std::size_t before = CountEntries(dir.Path());
  const RunResult result = RunZORBDBINIT(c.Args, dir.Path());
  EXPECT_EQ(result.ExitCode, c.ExitCode);
  EXPECT_NE(result.StdErr.find(c.Message), std::string::npos) << result.StdErr;
  EXPECT_EQ(CountEntries(dir.Path()), before);
  if (!c.Prepare.empty()) {
    EXPECT_EQ(ReadFile(dir.File("helpdesk.db3")), c.Prepare);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZORBDBINITFailureTest,
    testing::Values(FailureCase{"no_switch", {}, "", 1, ""},
                    FailureCase{"other_switch_only", {"-verbose", "helpdesk.db3"}, "", 1, ""},
                    FailureCase{"empty_value", {"-database"}, "", 2, "names no file"},
                    FailureCase{"empty_after_colon", {"-database:"}, "", 2, "names no file"},
                    FailureCase{"text_file",
                                {"-database:helpdesk.db3"},
                                "hello, not a database\n",
                                2,
                                "file is not a database"},
                    FailureCase{"missing_folder",
                                {"-database:no/such/folder.db3"},
                                "",
                                2,
                                "unable to open database file"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ZORBDBINITTest, VerboseShowsTheEngineLinesInOrder) {
  TempDir dir;
  const RunResult result = RunZORBDBINIT({"-database:helpdesk.db3", "-verbose"}, dir.Path());
  ASSERT_EQ(result.ExitCode, 0);
  const std::string& err = result.StdErr;
  const auto version = err.find("[info] SQLite version " + std::string(sqlite3_libversion()));
  const auto created = err.find("[info] Created TDBOServer Instance");
  const auto destroyed = err.find("[info] Destroyed TDBOServer Instance");
  ASSERT_NE(version, std::string::npos) << err;
  ASSERT_NE(created, std::string::npos) << err;
  ASSERT_NE(destroyed, std::string::npos) << err;
  EXPECT_LT(version, created);
  EXPECT_LT(created, destroyed);
}

TEST(ZORBDBINITTest, AnExistingDatabaseKeepsItsData) {
  TempDir dir;
  sqlite3* db = nullptr;
  sqlite3_open(dir.File("helpdesk.db3").c_str(), &db);
  sqlite3_exec(db, "create table USERS (ID integer primary key); insert into USERS values (7);",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  const std::string before = ReadFile(dir.File("helpdesk.db3"));
  EXPECT_EQ(RunZORBDBINIT({"-database:" + dir.File("helpdesk.db3")}, dir.Path()).ExitCode, 0);
  EXPECT_EQ(ReadFile(dir.File("helpdesk.db3")), before);
}

}  // namespace
}  // namespace zorb
