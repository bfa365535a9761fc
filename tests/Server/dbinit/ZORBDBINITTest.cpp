// ZORBDBINIT started as a real process in a temporary working folder.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>

#include "Platform/ProjectVersion.h"
#include "support/PgCluster.h"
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
  friend void PrintTo(const SwitchForm& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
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
  EXPECT_EQ(CountEntries(dir.Path()), 1u);  // that file and nothing else
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ZORBDBINITSwitchTest,
    testing::Values(SwitchForm{"colon", {"-database:@"}}, SwitchForm{"appended", {"-database@"}},
                    SwitchForm{"equals", {"-database=@"}},
                    SwitchForm{"equals_upper", {"-DATABASE=@"}},
                    SwitchForm{"equals_absolute", {"-database=@@"}},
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

constexpr const char* kUsageLine = "Usage: ZORBDBINIT -database:<path> [-verbose]\n";

struct FailureCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Prepare;  // written to helpdesk.db3 first unless empty
  int ExitCode;
  std::string StdErr;  // all of it; "@dir" stands for the working folder's real path
  friend void PrintTo(const FailureCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class ZORBDBINITFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ZORBDBINITFailureTest, SaysWhyEndsUnsuccessfullyAndChangesNothing) {
  TempDir dir;
  const FailureCase& c = GetParam();
  if (!c.Prepare.empty())
    WriteFile(dir.File("helpdesk.db3"), c.Prepare);
  const std::size_t before = CountEntries(dir.Path());
  const ProcessResult result = RunZORBDBINIT(c.Args, dir.Path());
  std::string expected = c.StdErr;
  if (const auto at = expected.find("@dir"); at != std::string::npos)
    expected.replace(at, 4, std::filesystem::canonical(dir.Path()).string());
  EXPECT_EQ(result.ExitCode, c.ExitCode);
  EXPECT_EQ(result.StdOut, "");
  EXPECT_EQ(result.StdErr, expected);
  EXPECT_EQ(CountEntries(dir.Path()), before);
  if (!c.Prepare.empty()) {
    EXPECT_EQ(ReadFile(dir.File("helpdesk.db3")), c.Prepare);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZORBDBINITFailureTest,
    testing::Values(
        FailureCase{"no_switch", {}, "", 1, kUsageLine},
        FailureCase{"other_switch_only", {"-verbose", "helpdesk.db3"}, "", 1, kUsageLine},
        FailureCase{"empty_value",
                    {"-database"},
                    "",
                    2,
                    "ZORBDBINIT: the database switch names no file (use -database <path>)\n"},
        FailureCase{"empty_after_colon",
                    {"-database:"},
                    "",
                    2,
                    "ZORBDBINIT: the database switch names no file (use -database <path>)\n"},
        FailureCase{"empty_after_equals",
                    {"-database="},
                    "",
                    2,
                    "ZORBDBINIT: the database switch names no file (use -database <path>)\n"},
        FailureCase{"next_is_verbose",
                    {"-database", "-verbose"},
                    "",
                    2,
                    "ZORBDBINIT: the database switch names no file (use -database <path>)\n"},
        FailureCase{"next_is_database",
                    {"/database", "-DATABASE"},
                    "",
                    2,
                    "ZORBDBINIT: the database switch names no file (use -database <path>)\n"},
        FailureCase{"text_file",
                    {"-database:helpdesk.db3"},
                    "hello, not a database\n",
                    2,
                    "ZORBDBINIT: cannot open helpdesk.db3: the file is not an SQLite database "
                    "(file is not a database)\n"},
        FailureCase{"missing_folder",
                    {"-database:no/such/folder.db3"},
                    "",
                    2,
                    "ZORBDBINIT: cannot open no/such/folder.db3: its folder @dir/no/such does not "
                    "exist (unable to open database file)\n"},
        FailureCase{"folder_is_a_file",
                    {"-database=helpdesk.db3/inner.db3"},
                    "a file, no folder\n",
                    2,
                    "ZORBDBINIT: cannot open helpdesk.db3/inner.db3: @dir/helpdesk.db3 is not a "
                    "folder (unable to open database file)\n"},
        FailureCase{"a_folder",
                    {"-database", "."},
                    "",
                    2,
                    "ZORBDBINIT: cannot open .: '.' is not a regular file\n"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Runs ZORBDBINIT as an account without root's rights (root writes any file),
// as setpriv makes it when the tests run as root.
ProcessResult RunZORBDBINITAsAnotherAccount(const std::vector<std::string>& aArgs,
                                            const std::filesystem::path& aCwd) {
  if (geteuid() != 0)
    return RunZORBDBINIT(aArgs, aCwd);
  std::vector<std::string> args{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                std::string(ZORB_BIN_DIR) + "/ZORBDBINIT"};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  return test::RunProgram("/usr/bin/setpriv", args, aCwd);
}

TEST(ZORBDBINITTest, AFileThatCannotBeWrittenIsNamedWithTheCause) {
  TempDir dir;
  const std::string path = dir.File("helpdesk.db3");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "create table T (A)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // The folder may be written (SQLite's journal goes there), the file not.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
  std::filesystem::permissions(path, std::filesystem::perms(0444));
  const std::string before = ReadFile(path);
  const ProcessResult result = RunZORBDBINITAsAnotherAccount({"-database", path}, dir.Path());
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.StdOut, "");
  EXPECT_EQ(result.StdErr, "ZORBDBINIT: cannot open " + path +
                               ": the file cannot be written: Permission denied (attempt to "
                               "write a readonly database)\n");
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(CountEntries(dir.Path()), 1u);
}

class ZORBDBINITHelpTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ZORBDBINITHelpTest, PrintsTheUsageOnStandardOutputAndOpensNothing) {
  TempDir dir;
  const ProcessResult result = RunZORBDBINIT(GetParam(), dir.Path());
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.StdOut.rfind(kUsageLine, 0), 0u) << result.StdOut;
  EXPECT_NE(result.StdOut.find("-database=<path>"), std::string::npos) << result.StdOut;
  EXPECT_NE(result.StdOut.find("Exit codes:"), std::string::npos) << result.StdOut;
  EXPECT_EQ(result.StdErr, "");
  EXPECT_EQ(CountEntries(dir.Path()), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ZORBDBINITHelpTest,
    testing::Values(std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
                    std::vector<std::string>{"-database:helpdesk.db3", "--help"}),
    [](const auto& aInfo) {
      return aInfo.param.size() == 1 && aInfo.param[0] == "-h" ? "short"
             : aInfo.param.size() == 1                         ? "long"
                                                               : "after_the_switch";
    });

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

TEST(ZORBDBINITTest, OpensAPostgreSQLDatabaseNamedByItsUri) {
  TempDir dir;
  test::PgCluster::Shared().CreateDatabase("dbinit_uri");
  const ProcessResult result = RunZORBDBINIT(
      {"-database", test::PgCluster::Shared().Uri("dbinit_uri"), "-verbose"}, dir.Path());
  ASSERT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_NE(result.StdErr.find("[info] PostgreSQL version "), std::string::npos) << result.StdErr;
  EXPECT_NE(result.StdErr.find("[info] Created TDBOServer Instance"), std::string::npos);
  EXPECT_EQ(CountEntries(dir.Path()), 0u);
}

TEST(ZORBDBINITTest, AUriThatCannotBeOpenedIsNamedWithoutItsPassword) {
  TempDir dir;
  // A socket folder where no server listens.
  const std::string uri =
      "postgresql://postgres:Hidden-Pw-7@/nowhere?host=" + dir.Path().string() + "&port=1";
  const ProcessResult result = RunZORBDBINIT({"-database=" + uri}, dir.Path());
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_NE(result.StdErr.find("ZORBDBINIT: cannot open postgresql://postgres:***@/nowhere"),
            std::string::npos)
      << result.StdErr;
  EXPECT_EQ(result.StdErr.find("Hidden-Pw-7"), std::string::npos) << result.StdErr;
}

}  // namespace
}  // namespace zorb
