// What every zorbadmin command shares: help, usage errors, the database
// switch, databases that are missing or are no database, -verbose.
#include <gtest/gtest.h>

#include <filesystem>

#include "AdminTestSupport.h"
#include "Platform/ProjectVersion.h"

namespace zorb::test {
namespace {

// Checks the behaviour the commands have in common by running the program with tables of
// arguments. The exit codes form the contract: 0 for success, 1 when the database cannot be used,
// 2 when the command line is wrong. Usage errors are tried in an empty folder, and kEveryCommand
// is run twice, once without a database file and once with a file that is none. CountEntries,
// which counts only the direct entries of a folder, then shows whether a run left anything behind.
// The last tests cover the spellings of the database switch and the log that -verbose adds.
std::size_t CountEntries(const std::filesystem::path& aDir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(aDir),
                                                std::filesystem::directory_iterator()));
}

TEST(ZorbadminHelpTest, ListsTheCommandsAndExplainsOne) {
  TempDir dir;
  const ProcessResult general = RunAdmin(dir, {"--help"});
  EXPECT_EQ(general.ExitCode, 0);
  EXPECT_EQ(general.StdErr, "");
  for (const char* command : {"init", "backup", "table-info", "add-field", "alter-field",
                              "remove-field", "can-delete-user", "delete-priority", "stats",
                              "pragma", "views", "check-password", "create", "demo-db"}) {
    // The line break, the indent and the trailing space tie the match to a command's own line in
    // the list: "init" has to appear as "\n  init ", so the word inside a description or a longer
    // name does not count.
    EXPECT_NE(general.StdOut.find(std::string("\n  ") + command + " "), std::string::npos)
        << command;
  }
  const ProcessResult one = RunAdmin(dir, {"stats", "-h"});
  EXPECT_EQ(one.ExitCode, 0);
  // rfind with position 0 can match only at the very start, so this tests for a prefix without
  // searching the whole text.
  EXPECT_EQ(one.StdOut.rfind("Usage: zorbadmin -database <path> stats alerts <user> | ", 0), 0u)
      << one.StdOut;
  EXPECT_EQ(CountEntries(dir.Path()), 0u);
}

TEST(ZorbadminHelpTest, VersionIsTheProjectsAndOpensNothing) {
  TempDir dir;
  const ProcessResult result = RunAdmin(dir, {"--version"});
  EXPECT_EQ(result.ExitCode, 0);
  // Built from the project's constant, so a new version number needs no change here.
  EXPECT_EQ(result.StdOut, "zorbadmin " + std::string(kProjectVersion) + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores. Message is written without the "zorbadmin: " prefix, and Hint is the second line of
// the error output.
struct UsageCase {
  const char* Name;
  std::vector<std::string> Args;
  std::string Message;
  std::string Hint;
};

class ZorbadminUsageTest : public testing::TestWithParam<UsageCase> {};

// Many cases name a database, yet the folder is empty. Exit code 2 instead of 1 therefore also
// shows that the command line is judged before the file is looked for.
TEST_P(ZorbadminUsageTest, EndsWithTwoAndOpensNothing) {
  TempDir dir;
  const ProcessResult result = RunAdmin(dir, GetParam().Args);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_EQ(result.StdOut, "");
  // The whole error output is compared, so exactly two lines are allowed: the message and the
  // hint.
  EXPECT_EQ(result.StdErr, "zorbadmin: " + GetParam().Message + "\n" + GetParam().Hint + "\n");
  EXPECT_EQ(CountEntries(dir.Path()), 0u) << "a file was created";
}

// The hint depends on how far the parsing got: without a known command it points to the general
// help, otherwise to the help of that command. A case can also pin what is not taken as a value:
// in "-database -verbose", the second switch does not become the file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZorbadminUsageTest,
    testing::Values(UsageCase{"no_arguments", {}, "no command given", "Try 'zorbadmin --help'."},
                    UsageCase{"unknown_command",
                              {"-database:@db", "drop"},
                              "unknown command \"drop\"",
                              "Try 'zorbadmin --help'."},
                    UsageCase{"help_of_unknown_command",
                              {"drop", "--help"},
                              "unknown command \"drop\"",
                              "Try 'zorbadmin --help'."},
                    UsageCase{"no_database",
                              {"backup"},
                              "no database given (-database <path>)",
                              "Try 'zorbadmin backup --help'."},
                    UsageCase{"database_switch_then_switch",
                              {"-database", "-verbose", "views"},
                              "the database switch names no file (-database <path>)",
                              "Try 'zorbadmin views --help'."},
                    UsageCase{"missing_operand",
                              {"-database:@db", "table-info"},
                              "table-info needs <table>",
                              "Try 'zorbadmin table-info --help'."},
                    UsageCase{"extra_operand",
                              {"-database:@db", "can-delete-user", "1", "2"},
                              "too many operands for can-delete-user (it takes <user>)",
                              "Try 'zorbadmin can-delete-user --help'."},
                    UsageCase{"not_a_number",
                              {"-database:@db", "delete-priority", "0x10"},
                              "the key must be a whole number, not \"0x10\"",
                              "Try 'zorbadmin delete-priority --help'."},
                    UsageCase{"unknown_format",
                              {"-database:@db", "table-info", "USERS", "--format", "yaml"},
                              "unknown format \"yaml\" (use text, csv or json)",
                              "Try 'zorbadmin table-info --help'."},
                    UsageCase{"format_on_a_command_without_rows",
                              {"-database:@db", "init", "--format=csv"},
                              "init does not take --format",
                              "Try 'zorbadmin init --help'."},
                    UsageCase{
                        "minimum_on_a_command_that_sets_no_password",
                        {"-database:@db", "check-password", "admin", "--password-min-length", "8"},
                        "check-password does not take --password-min-length",
                        "Try 'zorbadmin check-password --help'."},
                    UsageCase{"password_on_the_command_line",
                              {"-database:@db", "init", "--password", "pw"},
                              "unknown option --password",
                              "Try 'zorbadmin init --help'."},
                    UsageCase{"demo_db_without_database",
                              {"demo-db"},
                              "no database given (-database <path>)",
                              "Try 'zorbadmin demo-db --help'."}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Commands with valid operands, for the failures every command shares.
const std::vector<std::vector<std::string>> kEveryCommand = {
    {"init"},
    {"check-password", "admin"},
    {"backup"},
    {"table-info", "USERS"},
    {"add-field", "REGION", "text", "--prompt", "Region"},
    {"alter-field", "REGION", "TEXT", "80"},
    {"remove-field", "REGION"},
    {"can-delete-user", "1"},
    {"delete-priority", "1"},
    {"stats", "alerts", "1"},
    {"pragma", "table_info", "USERS"},
    {"views"},
};

// GoogleTest allows only letters, digits and underscores in a test name, so "can-delete-user"
// becomes "can_delete_user". Only the first argument is used, so kEveryCommand can list a command
// just once; a second entry would give a duplicate name.
std::string CommandName(const testing::TestParamInfo<std::vector<std::string>>& aInfo) {
  std::string name = aInfo.param[0];
  for (char& c : name) {
    if (c == '-')
      c = '_';
  }
  return name;
}

class MissingDatabaseTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(MissingDatabaseTest, FailsAndCreatesNothing) {
  TempDir dir;
  std::vector<std::string> args{"-database", "@db"};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  // Every command gets the same input line, so one that reads a password does not meet an empty
  // input.
  const ProcessResult result = RunAdmin(dir, args, "pw\n");
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.StdErr, "zorbadmin: There is no database " + dir.File("helpdesk.db3") + "\n");
  // SQLite creates a missing file by default when it opens one, so an empty folder shows that this
  // did not happen.
  EXPECT_EQ(CountEntries(dir.Path()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Commands, MissingDatabaseTest, testing::ValuesIn(kEveryCommand),
                         CommandName);

class NotADatabaseTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(NotADatabaseTest, FailsWithTheEnginesMessageAndLeavesTheFile) {
  TempDir dir;
  // Plain text without SQLite's file header, which is what leads to the engine's "file is not a
  // database".
  const std::string text = "name,phone\nAda,555\n";
  WriteFile(dir.File("helpdesk.db3"), text);
  // The slash form of the switch is used here, so it is tried with every command in the list.
  std::vector<std::string> args{"/database", "@db"};
  args.insert(args.end(), GetParam().begin(), GetParam().end());
  const ProcessResult result = RunAdmin(dir, args, "pw\n");
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.StdErr, "zorbadmin: " + dir.File("helpdesk.db3") + ": file is not a database\n");
  EXPECT_EQ(ReadFile(dir.File("helpdesk.db3")), text);
  // The one entry is the text file itself. A backups folder made before the failure, for example,
  // would raise the count to 2.
  EXPECT_EQ(CountEntries(dir.Path()), 1u);
}

INSTANTIATE_TEST_SUITE_P(Commands, NotADatabaseTest, testing::ValuesIn(kEveryCommand), CommandName);

TEST(ZorbadminTest, AFolderIsNoDatabase) {
  TempDir dir;
  // The path exists, so the message about a missing database would not fit; a folder has a message
  // of its own.
  std::filesystem::create_directory(dir.File("helpdesk.db3"));
  const ProcessResult result = RunAdmin(dir, {"-database:@db", "views"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.StdErr.find("is a folder, not a database file"), std::string::npos)
      << result.StdErr;
}

// As in UsageCase, Name ends up in the test's name and must suit GoogleTest.
struct SwitchForm {
  const char* Name;
  std::vector<std::string> Args;
};

class DatabaseSwitchTest : public testing::TestWithParam<SwitchForm> {};

TEST_P(DatabaseSwitchTest, EveryFormNamesTheDatabase) {
  TempDir dir;
  MakeHelpdesk(dir);
  // The missing view makes success visible: it can return only if the switch led the command to
  // this very file.
  Sql(dir.File("helpdesk.db3"), "drop view TASKS_GRID");
  const ProcessResult result = RunAdmin(dir, GetParam().Args);
  EXPECT_EQ(result.ExitCode, 0) << result.StdErr;
  // Asks for the one view by name, so the answer is 0 if the command worked on some other
  // database.
  EXPECT_EQ(Scalar(dir.File("helpdesk.db3"),
                   "select count(*) from sqlite_master where name = 'TASKS_GRID'"),
            "1");
}

// The forms vary the separator, upper and lower case, the leading dash or slash, and the place
// before or after the command. An absolute path begins with a slash as well, so after the database
// switch it has to be taken as the file, while "/VERBOSE" later on is a switch.
INSTANTIATE_TEST_SUITE_P(
    Forms, DatabaseSwitchTest,
    testing::Values(SwitchForm{"colon", {"-database:@db", "views"}},
                    SwitchForm{"appended", {"-database@db", "views"}},
                    SwitchForm{"equals", {"-database=@db", "views"}},
                    SwitchForm{"equals_relative", {"-Database=helpdesk.db3", "views"}},
                    SwitchForm{"dash_absolute_next", {"-database", "@db", "views"}},
                    SwitchForm{"slash_absolute_next", {"/Database", "@db", "views"}},
                    SwitchForm{"upper_after_command", {"views", "-DATABASE", "@db"}},
                    SwitchForm{"relative_next", {"-database", "helpdesk.db3", "views"}},
                    SwitchForm{"verbose_between", {"-verbose", "-database", "@db", "views"}},
                    SwitchForm{"slash_verbose_after", {"-database", "@db", "views", "/VERBOSE"}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(ZorbadminTest, VerboseAttachesTheEnginesLog) {
  TempDir dir;
  MakeHelpdesk(dir);
  const ProcessResult quiet = RunAdmin(dir, {"-database:@db", "views"});
  // Compared as a whole, so without -verbose not a single log line may appear. The count in the
  // message changes with the number of views.
  EXPECT_EQ(quiet.StdErr, "zorbadmin: Installed the 14 helpdesk views\n");
  const ProcessResult verbose = RunAdmin(dir, {"-database:@db", "views", "-verbose"});
  EXPECT_EQ(verbose.ExitCode, 0);
  // The three finds return offsets in the error output, and comparing them pins the order of the
  // log: the SQLite version first, then the instance created, then the instance destroyed.
  const auto version = verbose.StdErr.find("[info] SQLite version ");
  const auto created = verbose.StdErr.find("[info] Created TDBOServer Instance");
  const auto destroyed = verbose.StdErr.find("[info] Destroyed TDBOServer Instance");
  EXPECT_NE(version, std::string::npos) << verbose.StdErr;
  EXPECT_LT(version, created);
  EXPECT_LT(created, destroyed);
}

}  // namespace
}  // namespace zorb::test
