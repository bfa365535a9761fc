// ZORBDBINIT started as a real process in a temporary working folder.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "Platform/ProjectVersion.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::ProcessResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Runs ZORBDBINIT with aArgs in folder aCwd.
ProcessResult RunZORBDBINIT(const std::vector<std::string>& aArgs,
                            const std::filesystem::path& aCwd) {
  return test::RunProgram(std::string(ZORB_BIN_DIR) + "/ZORBDBINIT", aArgs, aCwd);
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
  // "@" stands for the database file's name in the working folder, "@@" for
  // its absolute path.
  std::vector<std::string> Args;
};

class ZORBDBINITSwitchTest : public testing::TestWithParam<SwitchForm> {};

TEST_P(ZORBDBINITSwitchTest, OpensTheDatabaseSilentlyAndEndsWithZero) {
  TempDir dir;
  std::vector<std::string> args;
  for (std::string arg : GetParam().Args) {
    if (const auto at = arg.find("@@"); at != std::string::npos)
      arg.replace(at, 2, dir.File("helpdesk.db3"));
    else if (const auto one = arg.find('@'); one != std::string::npos)
      arg.replace(one, 1, "helpdesk.db3");
    args.push_back(arg);
  }
  const ProcessResult result = RunZORBDBINIT(args, dir.Path());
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
                    SwitchForm{"among_others", {"extra", "-Database:@", "-other"}},
                    SwitchForm{"colon_absolute", {"-database:@@"}},
                    SwitchForm{"dash_absolute_next", {"-database", "@@"}},
                    SwitchForm{"slash_absolute_next", {"/DATABASE", "@@"}},
                    SwitchForm{"absolute_before_verbose_after", {"-database", "@@", "-x"}},
                    SwitchForm{"after_other_switch_absolute_next", {"-other", "-database", "@@"}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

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
  const ProcessResult result = RunZORBDBINIT(c.Args, dir.Path());
  EXPECT_EQ(result.ExitCode, c.ExitCode);
  EXPECT_NE(result.StdErr.find(c.Message), std::string::npos) << result.StdErr;
  EXPECT_EQ(CountEntries(dir.Path()), before);
  if (!c.Prepare.empty()) {
    EXPECT_EQ(ReadFile(dir.File("helpdesk.db3")), c.Prepare);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZORBDBINITFailureTest,
    testing::Values(
        FailureCase{"no_switch", {}, "", 1, ""},
        FailureCase{"other_switch_only", {"-verbose", "helpdesk.db3"}, "", 1, ""},
        FailureCase{"empty_value", {"-database"}, "", 2, "names no file"},
        FailureCase{"empty_after_colon", {"-database:"}, "", 2, "names no file"},
        FailureCase{"next_is_verbose", {"-database", "-verbose"}, "", 2, "names no file"},
        FailureCase{"next_is_database", {"/database", "-DATABASE"}, "", 2, "names no file"},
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
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(ZORBDBINITTest, VersionIsTheProjectsAndOpensNothing) {
  TempDir dir;
  const ProcessResult result = RunZORBDBINIT({"--version"}, dir.Path());
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.StdOut, "ZORBDBINIT " + std::string(kProjectVersion) + "\n");
  EXPECT_EQ(CountEntries(dir.Path()), 0u);
}

TEST(ZORBDBINITTest, VerboseShowsTheEngineLinesInOrder) {
  TempDir dir;
  const ProcessResult result = RunZORBDBINIT({"-database:helpdesk.db3", "-verbose"}, dir.Path());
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
