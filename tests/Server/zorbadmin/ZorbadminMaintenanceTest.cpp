// backup, views, create and demo-db, run as a process on real database files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "AdminTestSupport.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb::test {
namespace {

// Tests run one zorbadmin command at a time in a temporary folder, then judge it by its exit code,
// its two output streams and what lies on disk afterwards. The database is read back with direct
// queries and the files byte for byte, so a command that only claims success does not pass.
// Failure tests take a snapshot of the view names or the file's content before or during the setup
// and compare it after the run. Many messages are compared word for word, so a new wording in the
// tool has to be repeated here. Backups lists files in directory order, which is unspecified: sort
// before relying on a position.
std::vector<std::filesystem::path> Backups(const TempDir& aDir) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::exists(aDir.File("backups"))) {
    for (const auto& entry : std::filesystem::directory_iterator(aDir.File("backups")))
      files.push_back(entry.path());
  }
  return files;
}

// Each name is followed by a space, the last one too, so views A and B give "A B ". Expected
// strings must be built the same way.
std::string ViewNames(const std::string& aPath) {
  std::string names;
  for (const std::string& name :
       Column(aPath, "select name from sqlite_master where type = 'view' order by name"))
    names += name + " ";
  return names;
}

// aText has aPattern's shape: "9" a digit, "a" a letter or a digit from 2 to
// 9 (the password alphabet), anything else itself.
bool MatchesPattern(const std::string& aText, const std::string& aPattern) {
  // Equal lengths are what makes aPattern[i] valid in the loop below.
  if (aText.size() != aPattern.size())
    return false;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    // The digits 0 and 1 fail here while letters of either case pass: "k7" fits "aa", "k1" does
    // not. The cast is needed because isalpha is undefined for a negative char.
    const bool alphanumeric = std::isalpha(static_cast<unsigned char>(c)) || (c >= '2' && c <= '9');
    // A '9' or an 'a' in the pattern is always read as a class and cannot stand for itself.
    const bool ok = aPattern[i] == '9'   ? std::isdigit(static_cast<unsigned char>(c)) != 0
                    : aPattern[i] == 'a' ? alphanumeric
                                         : c == aPattern[i];
    if (!ok)
      return false;
  }
  return true;
}

TEST(BackupTest, PrintsTheCopyItWroteAndChecksIt) {
  TempDir dir;
  const std::string db = MakeHelpdesk(dir);
  // The row goes in before the backup, so finding it in the copy shows that data was copied and
  // not just the schema.
  Sql(db, "insert into DEPARTMENTS (DEPARTMENT_NAME) values ('Support')");
  const ProcessResult result = RunAdmin(dir, {"-database", "@db", "backup"});
  ASSERT_EQ(result.ExitCode, 0) << result.StdErr;
  const auto files = Backups(dir);
  // Fatal, because files[0] is used from here on.
  ASSERT_EQ(files.size(), 1u);
  // Standard output carries the path and nothing else; the integrity message goes to standard
  // error.
  EXPECT_EQ(result.StdOut, files[0].string() + "\n");
  EXPECT_TRUE(MatchesPattern(files[0].filename().string(), "HelpdeskBackup_99999999_9999.db3"))
      << files[0];
  EXPECT_EQ(result.StdErr, "zorbadmin: The copy passed the integrity check\n");
  EXPECT_EQ(Scalar(files[0].string(), "select DEPARTMENT_NAME from DEPARTMENTS"), "Support");
  EXPECT_EQ(ViewNames(files[0].string()), ViewNames(db));
}

TEST(BackupTest, ASecondCopyInTheSameMinuteFailsAndKeepsTheFirst) {
  TempDir dir;
  MakeHelpdesk(dir);
  ASSERT_EQ(RunAdmin(dir, {"-database:@db", "backup"}).ExitCode, 0);
  // Kept so that the refused run can be shown to have left these bytes alone.
  const std::string first = ReadFile(Backups(dir)[0].string());
  // Retried once should the minute have turned between the two.
  ProcessResult second;
  // If the first backup falls at 10:00:59 and the next at 10:01:00, that one succeeds and leaves a
  // second file; the next attempt then meets the name for 10:01 and is refused.
  for (int attempt = 0; attempt < 2; ++attempt) {
    second = RunAdmin(dir, {"-database:@db", "backup"});
    if (second.ExitCode != 0)
      break;
  }
  EXPECT_EQ(second.ExitCode, 1);
  EXPECT_EQ(second.StdOut, "");
  std::vector<std::filesystem::path> files = Backups(dir);
  // The digits in the names have a fixed width, so name order is time order: back() is the file
  // the refused run ran into, and files[0] is the first copy. With a single file they are the
  // same.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(second.StdErr, "zorbadmin: The backup file " + files.back().string() +
                               " exists already: one backup per minute is kept under that name, "
                               "so the next one can be taken in the next minute\n");
  EXPECT_EQ(ReadFile(files[0].string()), first);
}

TEST(BackupTest, AnUnusableBackupsFolderFails) {
  TempDir dir;
  MakeHelpdesk(dir);
  // A plain file holding the folder's name keeps the folder from being created.
  WriteFile(dir.File("backups"), "a file where the folder belongs");
  const ProcessResult result = RunAdmin(dir, {"-database:@db", "backup"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.StdOut, "");
  EXPECT_NE(result.StdErr.find("zorbadmin: "), std::string::npos);
  EXPECT_EQ(ReadFile(dir.File("backups")), "a file where the folder belongs");
}

TEST(ViewsTest, InstallsEveryViewWhetherOrNotItExists) {
  TempDir dir;
  const std::string db = MakeHelpdesk(dir);
  // Two views are missing and the others still stand, so one run covers both creating and
  // replacing.
  Sql(db, "drop view CONTACTS_GRID; drop view PRAGMA_HELPDESK_STATS;");
  const ProcessResult result = RunAdmin(dir, {"-database:@db", "views"});
  EXPECT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(result.StdOut, "");
  std::string expected;
  std::vector<std::string> names(kHelpdeskViewNames.begin(), kHelpdeskViewNames.end());
  // std::string compares bytes, as SQLite's default collation does, so this order agrees with the
  // "order by name" in ViewNames.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    expected += name + " ";
  EXPECT_EQ(ViewNames(db), expected);
}

TEST(ViewsTest, AFailingViewLeavesEveryViewAsItWas) {
  TempDir dir;
  const std::string db = MakeHelpdesk(dir);
  // The last view of the script cannot be made; the first one is missing.
  Sql(db, "drop view CONTACTS_GRID; drop view TASKS_GRID; create table TASKS_GRID (A);");
  // Taken after the damage, so CONTACTS_GRID is absent from it. The command gets as far as the
  // last view before failing, and the equality below holds only if the views made earlier in the
  // run were undone.
  const std::string before = ViewNames(db);
  const ProcessResult result = RunAdmin(dir, {"-database:@db", "views"});
  EXPECT_EQ(result.ExitCode, 1);
  // SQLite's own answer to a DROP VIEW that hits a table, passed on behind the program's prefix.
  EXPECT_EQ(result.StdErr, "zorbadmin: use DROP TABLE to delete table TASKS_GRID\n");
  EXPECT_EQ(ViewNames(db), before);
}

TEST(ViewsTest, ViewsThatCannotReadTheirTablesAreNotInstalled) {
  TempDir dir;
  const std::string db = MakeHelpdesk(dir);
  // SQLite accepts a view over a table that does not exist and complains only when the view is
  // used, so the failure expected below needs more than running the create statements.
  Sql(db, "drop view TASKS_GRID; drop table TASKS;");
  const std::string before = ViewNames(db);
  const ProcessResult result = RunAdmin(dir, {"-database:@db", "views"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.StdErr.find("no such table: main.TASKS"), std::string::npos) << result.StdErr;
  EXPECT_EQ(ViewNames(db), before);
}

// The one-row table demo-db prints: database, login, password.
std::vector<std::string> DemoLogin(const ProcessResult& aResult) {
  const TRows rows = ParseTextTable(aResult.StdOut);
  EXPECT_EQ(rows.size(), 2u) << aResult.StdOut;
  // The expectation above does not stop the test, so three empty strings are returned to keep the
  // callers' login[0] to login[2] valid.
  if (rows.size() != 2)
    return {"", "", ""};
  EXPECT_EQ(rows[0], (std::vector<std::string>{"database", "login", "password"}));
  return rows[1];
}

TEST(DemoDbTest, CreatesACoherentHelpdeskWhoseAdministratorCanSignIn) {
  TempDir dir;
  const ProcessResult result = RunAdmin(dir, {"-database", "@db", "demo-db"});
  ASSERT_EQ(result.ExitCode, 0) << result.StdErr;
  const std::vector<std::string> login = DemoLogin(result);
  const std::string db = dir.File("helpdesk.db3");
  EXPECT_EQ(login[0], db);
  EXPECT_EQ(login[1], "admin");
  EXPECT_TRUE(MatchesPattern(login[2], "aaaaa-aaaaa-aaaaa-aaaaa")) << login[2];
  // The password goes in on standard input as one line, which proves that the printed password is
  // the one stored for admin.
  EXPECT_EQ(RunAdmin(dir, {"-database:@db", "check-password", "admin"}, login[2] + "\n").ExitCode,
            0);
  // Searches the raw bytes of the file, so every table and any leftover page content is covered.
  EXPECT_EQ(ReadFile(db).find(login[2]), std::string::npos) << "the password is stored in clear";

  EXPECT_EQ(Scalar(db, "select count(*) from DEPARTMENTS"), "3");
  EXPECT_EQ(Scalar(db,
                   "select count(*) from USERS where DEPARTMENT_INT in "
                   "(select DEPARTMENT_INT from DEPARTMENTS)"),
            "5");
  EXPECT_EQ(Scalar(db,
                   "select count(*) from INQUIRIES where CONTACT_ID in "
                   "(select CONTACT_ID from CONTACTS)"),
            Scalar(db, "select count(*) from INQUIRIES"));
  EXPECT_EQ(Scalar(db, "select count(*) from TASKS"), "5");
  EXPECT_EQ(Scalar(db, "select count(*) from KNOWN_ISSUES"), "3");
  EXPECT_EQ(Scalar(db, "select count(*) from sqlite_master where type = 'view'"), "14");
  // A custom contact field, described, filled in and shown by the contact grid.
  EXPECT_EQ(Scalar(db,
                   "select PROMPT || '|' || FIELD_NAME || '|' || FIELD_TYPE || '|' || FIELD_SIZE "
                   "from CONTACTFIELDS"),
            "Support plan|SUPPORT_PLAN|Character|20");
  EXPECT_EQ(Scalar(db, "select count(*) from CONTACTS where SUPPORT_PLAN is null"), "0");
  EXPECT_EQ(Scalar(db, "select count(distinct SUPPORT_PLAN) from CONTACTS_GRID"), "3");
  const std::pair<const char*, const char*> guids[] = {{"USERS", "USER_ID"},
                                                       {"CONTACTS", "CONTACT_ID"},
                                                       {"INQUIRIES", "INQUIRY_ID"},
                                                       {"TASKS", "TASK_ID"},
                                                       {"KNOWN_ISSUES", "ISSUE_ID"}};
  // One query catches nulls, duplicates and values of another length: with 5 tasks, one repeated
  // TASK_ID gives 4 distinct values against 5 rows.
  for (const auto& [table, guid] : guids) {
    EXPECT_EQ(Scalar(db, std::string("select count(distinct ") + guid + ") from " + table +
                             " where length(" + guid + ") = 38"),
              Scalar(db, std::string("select count(*) from ") + table))
        << table;
  }
  EXPECT_EQ(Scalar(db, "pragma integrity_check"), "ok");
}

TEST(DemoDbTest, EveryDatabaseGetsItsOwnPassword) {
  // Two folders are needed because demo-db refuses a file that exists.
  TempDir one;
  TempDir two;
  const ProcessResult first = RunAdmin(one, {"-database:@db", "demo-db"});
  const ProcessResult second = RunAdmin(two, {"-database:@db", "demo-db"});
  ASSERT_EQ(first.ExitCode, 0) << first.StdErr;
  ASSERT_EQ(second.ExitCode, 0) << second.StdErr;
  EXPECT_NE(DemoLogin(first)[2], DemoLogin(second)[2]);
}

TEST(DemoDbTest, RefusesAnExistingFile) {
  TempDir dir;
  // SQLite itself would take a file of zero bytes for a new, empty database, so the refusal has to
  // come from a check for the file's existence.
  WriteFile(dir.File("helpdesk.db3"), "");
  const ProcessResult result = RunAdmin(dir, {"-database:@db", "demo-db"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.StdOut, "");
  EXPECT_EQ(result.StdErr, "zorbadmin: " + dir.File("helpdesk.db3") +
                               " exists already; give the name of a new file\n");
  EXPECT_EQ(ReadFile(dir.File("helpdesk.db3")), "");
}

TEST(DemoDbTest, AMissingFolderFailsAndLeavesNothing) {
  TempDir dir;
  const ProcessResult result = RunAdmin(dir, {"-database:no/such/folder.db3", "demo-db"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.StdErr, "zorbadmin: no/such/folder.db3: No such file or directory\n");
  // Looking for the topmost folder is enough to show that no level of the path was created.
  EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
}

TEST(CreateTest, GivesANewFileTheSchemaTheViewsAndTheVersionButNoUser) {
  TempDir dir;
  const ProcessResult result = RunAdmin(dir, {"-database:@db", "create"});
  EXPECT_EQ(result.ExitCode, 0) << result.StdErr;
  EXPECT_EQ(result.StdErr, "zorbadmin: Created the helpdesk database " + dir.File("helpdesk.db3") +
                               " (schema version 1); create its first administrator with init\n");
  // The number stands in the file itself and must agree with the one in the message above.
  EXPECT_EQ(Scalar(dir.File("helpdesk.db3"), "PRAGMA user_version"), "1");
  EXPECT_EQ(Scalar(dir.File("helpdesk.db3"), "select count(*) from USERS"), "0");
  std::vector<std::string> sorted(kHelpdeskViewNames.begin(), kHelpdeskViewNames.end());
  std::sort(sorted.begin(), sorted.end());
  std::string expected;
  for (const std::string& name : sorted)
    expected += name + " ";
  EXPECT_EQ(ViewNames(dir.File("helpdesk.db3")), expected);
}

TEST(CreateTest, RefusesAnExistingFile) {
  TempDir dir;
  WriteFile(dir.File("helpdesk.db3"), "keep me");
  const ProcessResult result = RunAdmin(dir, {"-database:@db", "create"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(ReadFile(dir.File("helpdesk.db3")), "keep me");
}

TEST(DemoDbTest, IsAtTheSchemaVersionCreateGives) {
  TempDir dir;
  ASSERT_EQ(RunAdmin(dir, {"-database:@db", "demo-db"}).ExitCode, 0);
  // The same literal as in the create test; a new schema version changes both.
  EXPECT_EQ(Scalar(dir.File("helpdesk.db3"), "PRAGMA user_version"), "1");
}

}  // namespace
}  // namespace zorb::test
