// The commands that only read, run by a user who may read the database but
// write neither it nor its folder; and views list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "AdminTestSupport.h"
#include "Server/zorbadmin/AdminCommands.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb::test {
namespace {

namespace fs = std::filesystem;
using admin::TDatabaseAccess;

// Init reads this password from standard input when the helpdesk is set up, and the check_password
// case sends it again, so both must use the same text.
constexpr const char* kPassword = "Read 0nly";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
// Given to setpriv as both the user id and the group id. As a number, it needs no look-up by
// account name.
constexpr const char* kNobody = "65534";

// A helpdesk with an administrator, in a folder of its own inside aDir, both
// left readable and nothing else: file 0444, folder 0555.
struct TReadOnlyHelpdesk {
  // Everything that writes, the copy and the init command, has to be done before the permissions
  // are taken away. From then on the helpdesk serves only commands that read, or that are expected
  // to be refused.
  explicit TReadOnlyHelpdesk(const TempDir& aDir) : Folder(aDir.Path() / "readonly") {
    fs::create_directory(Folder);
    Database = (Folder / "helpdesk.db3").string();
    fs::copy_file(MakeHelpdesk(aDir), Database);
    const std::vector<std::string> init{"-database", Database, "init"};
    // An ASSERT macro returns from its function and so cannot stand in a constructor. A failed
    // init therefore marks the test as failed, but construction carries on.
    EXPECT_EQ(RunAdmin(aDir, init, std::string(kPassword) + "\n").ExitCode, 0);
    // Others may pass through the test's folder to reach this one.
    fs::permissions(aDir.Path(), fs::perms::others_exec, fs::perm_options::add);
    // Without a perm_options argument the given bits replace the old ones, so write permission
    // goes for the owner as well.
    fs::permissions(Database,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Creating a file needs write permission on the folder, so this also keeps SQLite from putting
    // a journal beside the database. The execute bits stay because opening a file inside needs
    // them.
    fs::permissions(Folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  }
  // Deleting a file takes write permission on its folder, so the owner gets it back here. The
  // tests declare the helpdesk after their TempDir, so this destructor runs before the TempDir's
  // own.
  ~TReadOnlyHelpdesk() { fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add); }

  fs::path Folder;
  std::string Database;
};

// Runs zorbadmin as an account the permissions bind: this one, or nobody
// when the tests run as root. Null when root has no way to drop its rights.
std::optional<ProcessResult> RunUnprivileged(const TempDir& aDir,
                                             const std::vector<std::string>& aArgs,
                                             const std::string& aStdIn) {
  // Root passes file permission checks whatever the mode bits say, so only an ordinary account can
  // run the command directly and still prove something.
  if (geteuid() != 0)
    return RunAdmin(aDir, aArgs, aStdIn);
  if (access(kSetpriv, X_OK) != 0)
    return std::nullopt;
  // The user, the group and the supplementary groups are all dropped, since any of them could
  // still grant access. The "--" ends setpriv's own options, so zorbadmin's switches after it
  // reach zorbadmin.
  std::vector<std::string> args{"--reuid",
                                kNobody,
                                "--regid",
                                kNobody,
                                "--clear-groups",
                                "--",
                                std::string(ZORB_BIN_DIR) + "/zorbadmin"};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  return RunProgram(kSetpriv, args, aDir.Path(), aStdIn);
}

// What is in aFolder: names, sizes and modification times.
std::string FolderState(const fs::path& aFolder) {
  // Comparing two of these strings shows a file added or removed, such as a journal left by
  // SQLite, as well as one resized or rewritten.
  std::string state;
  for (const auto& entry : fs::directory_iterator(aFolder)) {
    // Zero-initialised, so a stat that fails yields zeros instead of leftover memory, and the
    // file's name still enters the state.
    struct stat info {};
    stat(entry.path().c_str(), &info);
    // The nanoseconds are not padded: 10 s and 5 ns print as "10.5". The text is good for
    // comparing for equality, not for reading as a decimal time.
    state += entry.path().filename().string() + " " + std::to_string(info.st_size) + " " +
             std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) +
             "\n";
  }
  return state;
}

// Out and Err are looked for as substrings, so one left empty matches whatever was printed and
// leaves the exit code and the unchanged files as the real checks.
struct TReadingCase {
  const char* Name;
  std::vector<std::string> Args;  // after the database switch
  std::string StdIn;
  std::string Out;  // within standard output
  std::string Err;  // within standard error
};

// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would be shown as
// a dump of the struct's bytes.
void PrintTo(const TReadingCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ReadingCommandTest : public testing::TestWithParam<TReadingCase> {};

// Each case gets a helpdesk of its own, runs one command against it without write rights, and then
// compares the folder and the file's bytes with what they were before.
TEST_P(ReadingCommandTest, RunsWhereTheFileAndItsFolderCannotBeWritten) {
  const TReadingCase& c = GetParam();
  TempDir dir;
  const TReadOnlyHelpdesk helpdesk(dir);
  // Taken after the helpdesk has finished its own writing and before the command runs, so a
  // difference later can only come from the command.
  const std::string before = FolderState(helpdesk.Folder);
  const std::string contents = ReadFile(helpdesk.Database);
  std::vector<std::string> args{"-database", helpdesk.Database};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  const auto result = RunUnprivileged(dir, args, c.StdIn);
  // GTEST_SKIP returns from the test body, so the lines below can dereference the result without
  // checking it again.
  if (!result)
    GTEST_SKIP() << "running as root without " << kSetpriv << " to drop the rights";
  EXPECT_EQ(result->ExitCode, 0) << result->StdErr;
  EXPECT_NE(result->StdOut.find(c.Out), std::string::npos) << result->StdOut;
  EXPECT_NE(result->StdErr.find(c.Err), std::string::npos) << result->StdErr;
  // SQLite's error for a refused write speaks of a "readonly database". The helpdesk's folder is
  // called readonly too, so a message that quotes its path would also fail here.
  EXPECT_EQ(result->StdErr.find("readonly"), std::string::npos) << result->StdErr;
  EXPECT_EQ(FolderState(helpdesk.Folder), before);
  // The folder state holds only names, sizes and times; this comparison covers the bytes
  // themselves.
  EXPECT_EQ(ReadFile(helpdesk.Database), contents);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReadingCommandTest,
    testing::Values(
        TReadingCase{"stats_alerts", {"stats", "alerts", "3"}, "", "COUNT", ""},
        TReadingCase{
            "stats_helpdesk", {"stats", "helpdesk", "1", "2", "2024-01-31"}, "", "NAME", ""},
        TReadingCase{"stats_calendar",
                     {"stats", "calendar", "1", "0", "2024-01-01", "2024-01-31"},
                     "",
                     "recdate",
                     ""},
        TReadingCase{"table_info", {"table-info", "USERS"}, "", "OPERID", ""},
        TReadingCase{"views_list", {"views", "list"}, "", "TASKS_GRID", ""},
        TReadingCase{"check_password",
                     {"check-password", "admin"},
                     std::string(kPassword) + "\n",
                     "",
                     "The password is valid"},
        TReadingCase{"can_delete_user", {"can-delete-user", "1"}, "", "", ""},
        TReadingCase{"pragma_table_info", {"pragma", "table_info", "TASKS"}, "", "TASK_INT", ""},
        TReadingCase{"pragma_statistics", {"pragma", "main_alert_counts", "1"}, "", "COUNT", ""}),
    [](const testing::TestParamInfo<TReadingCase>& aInfo) {
      // The name becomes part of the test's name, so it must be unique in the suite and hold only
      // letters, digits and underscores.
      return std::string(aInfo.param.Name);
    });

// Plain views is the writing form of the command whose list form passes above. It must end with 1
// and name the folder, not fail halfway with an SQLite error.
TEST(ReadOnlyDatabaseTest, AWritingCommandIsRefusedBeforeItWrites) {
  TempDir dir;
  const TReadOnlyHelpdesk helpdesk(dir);
  const std::string before = FolderState(helpdesk.Folder);
  const auto result = RunUnprivileged(dir, {"-database", helpdesk.Database, "views"}, "");
  if (!result)
    GTEST_SKIP() << "running as root without " << kSetpriv << " to drop the rights";
  EXPECT_EQ(result->ExitCode, 1);
  // The text joins the folder's path to the closing quote after it, so a message quoting the
  // database file's path instead would not match.
  EXPECT_NE(result->StdErr.find(helpdesk.Folder.string() + "' of the database cannot be written"),
            std::string::npos)
      << result->StdErr;
  EXPECT_EQ(FolderState(helpdesk.Folder), before);
}

// How each command opens the database, by its arguments.
struct TAccessCase {
  // Name serves as the test's name, under the same limits as in TReadingCase.
  const char* Name;
  std::vector<std::string> Args;  // the command and its operands
  TDatabaseAccess Access;
};

void PrintTo(const TAccessCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class CommandAccessTest : public testing::TestWithParam<TAccessCase> {};

// Runs no process and opens no database: h.db3 is only a name for the parser. The arguments are
// parsed, CheckUsage turns them into the command, and CommandAccess decides from both.
TEST_P(CommandAccessTest, OnlyWritingCommandsOpenForWriting) {
  std::vector<std::string> args{"-database", "h.db3"};
  args.insert(args.end(), GetParam().Args.begin(), GetParam().Args.end());
  const admin::TAdminArguments arguments = admin::ParseAdminArguments(args);
  EXPECT_EQ(admin::CommandAccess(admin::CheckUsage(arguments), arguments), GetParam().Access);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandAccessTest,
    testing::Values(
        TAccessCase{"check_password", {"check-password", "admin"}, TDatabaseAccess::ReadOnly},
        TAccessCase{"table_info", {"table-info", "USERS"}, TDatabaseAccess::ReadOnly},
        TAccessCase{"can_delete_user", {"can-delete-user", "1"}, TDatabaseAccess::ReadOnly},
        TAccessCase{"stats", {"stats", "alerts", "3"}, TDatabaseAccess::ReadOnly},
        TAccessCase{"views_list", {"views", "list"}, TDatabaseAccess::ReadOnly},
        TAccessCase{
            "pragma_table_info", {"pragma", "table_info", "USERS"}, TDatabaseAccess::ReadOnly},
        TAccessCase{
            "pragma_calendar_counts", {"pragma", "CALENDAR_COUNTS"}, TDatabaseAccess::ReadOnly},
        TAccessCase{
            "pragma_delete_user", {"pragma", "delete_user", "1"}, TDatabaseAccess::ReadOnly},
        TAccessCase{"views", {"views"}, TDatabaseAccess::Existing},
        TAccessCase{"init", {"init"}, TDatabaseAccess::Existing},
        TAccessCase{"backup", {"backup"}, TDatabaseAccess::Existing},
        TAccessCase{"delete_priority", {"delete-priority", "1"}, TDatabaseAccess::Existing},
        TAccessCase{"add_field",
                    {"add-field", "VIP", "BOOLEAN", "--prompt", "VIP"},
                    TDatabaseAccess::Existing},
        TAccessCase{"remove_field", {"remove-field", "VIP"}, TDatabaseAccess::Existing},
        TAccessCase{
            "pragma_remove_field", {"pragma", "remove_field", "VIP"}, TDatabaseAccess::Existing},
        TAccessCase{"pragma_delete_priority",
                    {"pragma", "delete_priority", "1"},
                    TDatabaseAccess::Existing},
        TAccessCase{"create", {"create"}, TDatabaseAccess::Create}),
    [](const testing::TestParamInfo<TAccessCase>& aInfo) { return std::string(aInfo.param.Name); });

TEST(ViewsListTest, TellsCurrentOutdatedAndMissingViewsApart) {
  TempDir dir;
  const std::string db = MakeHelpdesk(dir);
  // One view is dropped and must be listed as missing; another is put back under its name with a
  // different select and must be listed as outdated. The others stay as they were.
  Sql(db,
      "drop view CONTACTS_GRID; drop view TASKS_GRID; "
      "create view TASKS_GRID as select TASK_INT from TASKS;");
  const TRows rows = SameRowsInEveryFormat(dir, {"-database:@db", "views", "list"});
  // One row per view and one for the header. It is an ASSERT because the loop below indexes up to
  // the last of these rows.
  ASSERT_EQ(rows.size(), kHelpdeskViewNames.size() + 1);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"NAME", "STATE"}));
  for (std::size_t i = 0; i < kHelpdeskViewNames.size(); ++i) {
    const std::string name(kHelpdeskViewNames[i]);
    const std::string state = name == "CONTACTS_GRID" ? "missing"
                              : name == "TASKS_GRID"  ? "outdated"
                                                      : "current";
    // The header takes row 0, so view i stands in row i + 1; the list must follow the order of
    // kHelpdeskViewNames.
    EXPECT_EQ(rows[i + 1], (std::vector<std::string>{name, state}));
  }
  // Running views without list must repair both the missing and the outdated view, which the
  // second listing confirms.
  EXPECT_EQ(RunAdmin(dir, {"-database:@db", "views"}).ExitCode, 0);
  // The header row is among these rows, which is why "STATE" is accepted beside "current".
  for (const std::vector<std::string>& row :
       SameRowsInEveryFormat(dir, {"-database:@db", "views", "list"}))
    EXPECT_TRUE(row[1] == "current" || row[1] == "STATE") << row[0];
}

// Both are usage errors and end with 2, unlike the 1 of a command that was understood but could
// not be carried out.
TEST(ViewsListTest, TakesOnlyListAndFormatOnlyWithIt) {
  TempDir dir;
  MakeHelpdesk(dir);
  const ProcessResult other = RunAdmin(dir, {"-database:@db", "views", "show"});
  EXPECT_EQ(other.ExitCode, 2);
  EXPECT_NE(other.StdErr.find("views takes list or nothing, not \"show\""), std::string::npos)
      << other.StdErr;
  const ProcessResult format = RunAdmin(dir, {"-database:@db", "views", "--format", "csv"});
  EXPECT_EQ(format.ExitCode, 2);
  EXPECT_NE(format.StdErr.find("views takes --format only with list"), std::string::npos)
      << format.StdErr;
}

}  // namespace
}  // namespace zorb::test
