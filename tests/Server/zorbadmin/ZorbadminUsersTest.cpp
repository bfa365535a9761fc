// init and check-password, run as a process on real database files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "AdminTestSupport.h"
#include "support/HelpdeskFixture.h"

namespace zorb::test {
namespace {

// 21 characters, which the cases for a minimum of 21 and of 22 rely on. The tests search output
// for its beginning, "Corr3ct", so a new value needs those searches and both minimums changed with
// it.
constexpr const char* kPassword = "Corr3ct horse:battery";

// One run of init and what it must leave behind. The cases fill the fields by position, so their
// order matters.
struct InitCase {
  const char* Name;
  std::function<void(const TempDir&)> Prepare;  // may be null
  std::vector<std::string> Args;                // after -database:@db init
  std::string StdIn;
  int ExitCode;
  std::string Message;        // within standard error
  int UsersAfter;             // -1: the database file is not checked
  std::string ValidPassword;  // checked against "admin" when not empty
};

// Makes a database that has the tables but no users; the refused cases count 0 rows in USERS
// afterwards.
void Schema(const TempDir& aDir) {
  CreateHelpdeskDatabase(aDir.File("helpdesk.db3"));
}

class InitTest : public testing::TestWithParam<InitCase> {};

// Prepares the directory, runs init once, then checks the exit code, the messages and the state of
// the database. Where the case names a valid password, a second process has to accept it, which
// shows that the stored form can be verified later.
TEST_P(InitTest, CreatesTheFirstAdministratorOrRefuses) {
  const InitCase& c = GetParam();
  TempDir dir;
  // Calling an empty std::function would throw std::bad_function_call.
  if (c.Prepare)
    c.Prepare(dir);
  // Taken after Prepare and before the run, so that a refusal can be compared with it byte for
  // byte.
  const std::string before = ReadFile(dir.File("helpdesk.db3"));
  std::vector<std::string> args{"-database:@db", "init"};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  const ProcessResult result = RunAdmin(dir, args, c.StdIn);
  EXPECT_EQ(result.ExitCode, c.ExitCode) << result.StdErr;
  // An empty Message is found at position 0 of any text, so cases that leave it empty do not check
  // the wording.
  EXPECT_NE(result.StdErr.find(c.Message), std::string::npos) << result.StdErr;
  EXPECT_EQ(result.StdOut, "");
  EXPECT_EQ(result.StdErr.find("Corr3ct"), std::string::npos) << "the password was shown";
  // Counting needs a readable USERS table. Cases with -1 either have none, as in no_users_table
  // and not_a_database, or are refused for a bad option; for them the file must be unchanged.
  if (c.UsersAfter >= 0) {
    EXPECT_EQ(Scalar(dir.File("helpdesk.db3"), "select count(*) from USERS"),
              std::to_string(c.UsersAfter));
  } else {
    EXPECT_EQ(ReadFile(dir.File("helpdesk.db3")), before);
  }
  if (!c.ValidPassword.empty()) {
    // The new account must be a supervisor and active: the three columns joined by blanks give
    // "admin 1 1".
    EXPECT_EQ(Scalar(dir.File("helpdesk.db3"),
                     "select OPERID || ' ' || SUPERVISOR || ' ' || USERACTIVE from USERS"),
              "admin 1 1");
    std::vector<std::string> check{"-database:@db", "check-password", "admin"};
    // A password set with a pepper can only be verified with the same one, so the option and its
    // file name, the first two arguments, are passed on. Other options belong to init and are left
    // out.
    if (c.Args.size() >= 2 && c.Args[0] == "--pepper-file")
      check.insert(check.end(), c.Args.begin(), c.Args.begin() + 2);
    EXPECT_EQ(RunAdmin(dir, check, c.ValidPassword + "\n").ExitCode, 0);
  }
}

// The minimum length is tested on both sides: "Sh0rt:7" has 7 characters against the default of 8,
// and kPassword has 21, refused at 22 and accepted at 21. A bad option value exits with 2, other
// refusals with 1. Only the first line of input is the password, so "more" after it does no harm.
// The names become part of the test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitTest,
    testing::Values(
        InitCase{"password_on_standard_input",
                 &Schema,
                 {},
                 std::string(kPassword) + "\nmore\n",
                 0,
                 "Created the administrator \"admin\"",
                 1,
                 kPassword},
        InitCase{
            "crlf_line_end", &Schema, {}, std::string(kPassword) + "\r\n", 0, "", 1, kPassword},
        InitCase{"no_line_end", &Schema, {}, kPassword, 0, "", 1, kPassword},
        InitCase{"password_file",
                 [](const TempDir& aDir) {
                   Schema(aDir);
                   // Standard input carries a different text in this case, so success with
                   // kPassword shows that the file is the one used.
                   WriteFile(aDir.File("pw.txt"), std::string(kPassword) + "\n");
                 },
                 {"--password-file", "pw.txt"},
                 "ignored\n",
                 0,
                 "",
                 1,
                 kPassword},
        InitCase{"site_pepper",
                 [](const TempDir& aDir) {
                   Schema(aDir);
                   WriteFile(aDir.File("pepper"), "site pepper\n");
                 },
                 {"--pepper-file", "pepper"},
                 std::string(kPassword) + "\n",
                 0,
                 "",
                 1,
                 kPassword},
        InitCase{"database_has_users",
                 [](const TempDir& aDir) {
                   Schema(aDir);
                   // A single existing user, whatever its login, is enough for a refusal. The
                   // count stays at 1 because "admin" is not added.
                   Sql(aDir.File("helpdesk.db3"), "insert into USERS (OPERID) values ('ann')");
                 },
                 {},
                 std::string(kPassword) + "\n",
                 1,
                 "The database has users already",
                 1,
                 ""},
        InitCase{"empty_password", &Schema, {}, "\n", 1, "The password is empty", 0, ""},
        InitCase{"password_below_the_default_minimum",
                 &Schema,
                 {},
                 "Sh0rt:7\n",
                 1,
                 "The password must be at least 8 characters long; nothing was changed",
                 0,
                 ""},
        InitCase{"password_below_a_given_minimum",
                 &Schema,
                 {"--password-min-length", "22"},
                 std::string(kPassword) + "\n",
                 1,
                 "The password must be at least 22 characters long; nothing was changed",
                 0,
                 ""},
        InitCase{"password_at_a_given_minimum",
                 &Schema,
                 {"--password-min-length=21"},
                 std::string(kPassword) + "\n",
                 0,
                 "Created the administrator \"admin\"",
                 1,
                 kPassword},
        InitCase{"minimum_out_of_bounds",
                 &Schema,
                 {"--password-min-length", "0"},
                 std::string(kPassword) + "\n",
                 2,
                 "--password-min-length must be a whole number from 1 to 1024, not \"0\"",
                 -1,
                 ""},
        InitCase{"minimum_not_a_number",
                 &Schema,
                 {"--password-min-length", "8x"},
                 std::string(kPassword) + "\n",
                 2,
                 "--password-min-length must be a whole number from 1 to 1024, not \"8x\"",
                 -1,
                 ""},
        InitCase{"no_input", &Schema, {}, "", 1, "No password on standard input", 0, ""},
        InitCase{"missing_password_file",
                 &Schema,
                 {"--password-file", "none.txt"},
                 "",
                 1,
                 "Unable to read the password file none.txt",
                 0,
                 ""},
        InitCase{"empty_password_file",
                 [](const TempDir& aDir) {
                   Schema(aDir);
                   // The file exists but is empty, which must give another message than a file
                   // that cannot be read.
                   WriteFile(aDir.File("pw.txt"), "");
                 },
                 {"--password-file", "pw.txt"},
                 "",
                 1,
                 "The password file pw.txt holds no password",
                 0,
                 ""},
        InitCase{"no_users_table",
                 [](const TempDir& aDir) { Sql(aDir.File("helpdesk.db3"), "create table T (A)"); },
                 {},
                 "pw\n",
                 1,
                 "no such table: USERS",
                 -1,
                 ""},
        InitCase{"not_a_database",
                 [](const TempDir& aDir) {
                   WriteFile(aDir.File("helpdesk.db3"), "no database, just text\n");
                 },
                 {},
                 "pw\n",
                 1,
                 "helpdesk.db3: file is not a database",
                 -1,
                 ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// Opening an SQLite file can create it, so the test also checks that no file appears at the path
// after the refusal.
TEST(InitTest, NeverCreatesAMissingDatabase) {
  TempDir dir;
  // The option and its value are two arguments here, while the cases above join them with a colon.
  const ProcessResult result = RunAdmin(dir, {"-database", "@db", "init"}, "pw\n");
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.StdErr.find("There is no database " + dir.File("helpdesk.db3")),
            std::string::npos)
      << result.StdErr;
  EXPECT_FALSE(std::filesystem::exists(dir.File("helpdesk.db3")));
}

struct CheckCase {
  const char* Name;
  std::string Login;
  std::string Password;
  int ExitCode;
};

class CheckPasswordTest : public testing::TestWithParam<CheckCase> {};

// Each case runs against the same two accounts: "admin" with kPassword and "nopass" without a
// password.
TEST_P(CheckPasswordTest, AnswersByExitCodeAndNeverSaysWhichPartWasWrong) {
  TempDir dir;
  Schema(dir);
  // Must succeed before anything else is checked: without the administrator, the cases that expect
  // exit code 1 would pass for the wrong reason.
  ASSERT_EQ(RunAdmin(dir, {"-database:@db", "init"}, std::string(kPassword) + "\n").ExitCode, 0);
  // A second account without a password never matches.
  Sql(dir.File("helpdesk.db3"),
      "insert into USERS (USER_ID, OPERID) values ('{0B2C4D6E-8F10-4A32-B456-C789D0E1F203}', "
      "'nopass')");
  // The line end is added even to an empty password, so the program reads an empty line and not
  // the end of input.
  const ProcessResult result = RunAdmin(dir, {"-database:@db", "check-password", GetParam().Login},
                                        GetParam().Password + "\n");
  EXPECT_EQ(result.ExitCode, GetParam().ExitCode) << result.StdErr;
  EXPECT_EQ(result.StdOut, "");
  // The whole text is compared, not a part of it. An unknown login and a wrong password must give
  // the same words, so that the answer does not reveal which logins exist.
  EXPECT_EQ(result.StdErr, GetParam().ExitCode == 0
                               ? "zorbadmin: The password is valid\n"
                               : "zorbadmin: The login id or the password is not valid\n");
}

// The wrong password differs from kPassword only in the case of its last letter: passwords are
// case-sensitive, logins are not. The login with quotes would match a row if it were pasted into
// the SQL text.
INSTANTIATE_TEST_SUITE_P(Cases, CheckPasswordTest,
                         testing::Values(CheckCase{"valid", "admin", kPassword, 0},
                                         CheckCase{"login_in_capitals", "ADMIN", kPassword, 0},
                                         CheckCase{"wrong_password", "admin",
                                                   "Corr3ct horse:batterY", 1},
                                         CheckCase{"unknown_login", "root", kPassword, 1},
                                         CheckCase{"login_as_sql", "x' or '1'='1", kPassword, 1},
                                         CheckCase{"account_without_password", "nopass", "", 1},
                                         CheckCase{"empty_password", "admin", "", 1}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// zorbadmin with a pseudo-terminal as standard input and standard error.
class TerminalSession {
 public:
  // Opens the terminal pair and starts the program on its slave side, while the test keeps the
  // master side to read and type.
  TerminalSession(const TempDir& aDir, const std::vector<std::string>& aArgs) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    fMaster = posix_openpt(O_RDWR | O_NOCTTY);
    // The slave side cannot be opened until grantpt and unlockpt have both succeeded on the
    // master.
    if (fMaster < 0 || grantpt(fMaster) != 0 || unlockpt(fMaster) != 0)
      throw std::runtime_error("no pseudo-terminal");
    // ptsname returns a pointer to static storage, so the name is copied at once.
    const std::string slave = ptsname(fMaster);
    const std::string program = std::string(ZORB_BIN_DIR) + "/zorbadmin";
    const std::string out = aDir.File(".stdout");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries out the file actions in the order they are added, so it is already in the
    // test directory when it opens its streams.
    posix_spawn_file_actions_addchdir_np(&actions, aDir.Path().c_str());
    posix_spawn_file_actions_addopen(&actions, 0, slave.c_str(), O_RDWR, 0);
    // Standard output goes to a file, so the screen shows only standard error and whatever the
    // terminal echoes.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, slave.c_str(), O_RDWR, 0);
    // The pointers refer to program and aArgs, which outlive the spawn call. The cast is needed
    // only because argv is declared without const.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : aArgs)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself, so any value but 0 is a failure.
    if (posix_spawn(&fPid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("spawn failed");
    posix_spawn_file_actions_destroy(&actions);
  }
  // Wait sets fPid to -1, so a child that a test has already waited for is not waited for twice.
  // The master is closed last because Wait still reads from it.
  ~TerminalSession() {
    if (fPid > 0)
      Wait();
    close(fMaster);
  }

  // Reads the terminal until aText has appeared; false after a generous wait.
  bool WaitFor(const std::string& aText) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Searches only from fSeen, the end of the last match, so a prompt that was found before does
    // not count again.
    while (fScreen.find(aText, fSeen) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      pollfd fd{fMaster, POLLIN, 0};
      // On a timeout or an interrupted poll the loop starts over and checks the deadline, at least
      // about once a second.
      if (poll(&fd, 1, 1000) <= 0)
        continue;
      char buffer[256];
      const ssize_t got = read(fMaster, buffer, sizeof buffer);
      // On Linux, reading the master fails once the slave side is closed everywhere, so a program
      // that has ended gives false before the deadline.
      if (got <= 0)
        return false;
      fScreen.append(buffer, static_cast<std::size_t>(got));
    }
    // Moves past the match. Text read beyond it stays in fScreen for the next call.
    fSeen = fScreen.find(aText, fSeen) + aText.size();
    return true;
  }
  void Type(const std::string& aText) {
    // A fatal assertion returns from the function without a value, which is why Type returns void.
    ASSERT_EQ(write(fMaster, aText.data(), aText.size()), static_cast<ssize_t>(aText.size()));
  }
  // Ends the session: collects the exit status, then reads the remaining output into fScreen. Call
  // it before checking the final messages on Screen().
  int Wait() {
    int status = 0;
    waitpid(fPid, &status, 0);
    fPid = -1;
    // Whatever is still buffered on the terminal.
    pollfd fd{fMaster, POLLIN, 0};
    char buffer[256];
    // Stops after 100 ms without output, or when the read fails because the other side is closed.
    while (poll(&fd, 1, 100) > 0) {
      const ssize_t got = read(fMaster, buffer, sizeof buffer);
      if (got <= 0)
        break;
      fScreen.append(buffer, static_cast<std::size_t>(got));
    }
    // A program killed by a signal gives 128 plus the signal number, as in a shell: signal 11
    // gives 139, so a crash is not mistaken for a refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& Screen() const { return fScreen; }

 private:
  int fMaster = -1;
  pid_t fPid = -1;
  // Everything read so far, never shortened, so a check for the password covers the whole session.
  std::string fScreen;
  // Offset in fScreen just after the last text WaitFor found.
  std::size_t fSeen = 0;
};

TEST(InitOnATerminalTest, AsksTwiceWithoutEcho) {
  TempDir dir;
  Schema(dir);
  // The full path is given because this session starts the program itself, without RunAdmin.
  TerminalSession terminal(dir, {"-database:" + dir.File("helpdesk.db3"), "init"});
  // Typing must wait for the prompt: anything typed while echo is still on would be shown by the
  // terminal and fail the check below.
  ASSERT_TRUE(terminal.WaitFor("Password: ")) << terminal.Screen();
  terminal.Type(std::string(kPassword) + "\n");
  ASSERT_TRUE(terminal.WaitFor("Repeat it: ")) << terminal.Screen();
  terminal.Type(std::string(kPassword) + "\n");
  EXPECT_EQ(terminal.Wait(), 0) << terminal.Screen();
  // Checked after Wait, when the last output has been read too.
  EXPECT_EQ(terminal.Screen().find("Corr3ct"), std::string::npos) << terminal.Screen();
  EXPECT_NE(terminal.Screen().find("Created the administrator"), std::string::npos);
  EXPECT_EQ(
      RunAdmin(dir, {"-database:@db", "check-password", "admin"}, std::string(kPassword) + "\n")
          .ExitCode,
      0);
}

TEST(InitOnATerminalTest, TwoDifferentAnswersChangeNothing) {
  TempDir dir;
  Schema(dir);
  TerminalSession terminal(dir, {"-database:" + dir.File("helpdesk.db3"), "init"});
  ASSERT_TRUE(terminal.WaitFor("Password: ")) << terminal.Screen();
  terminal.Type("first one\n");
  ASSERT_TRUE(terminal.WaitFor("Repeat it: ")) << terminal.Screen();
  terminal.Type("second one\n");
  EXPECT_EQ(terminal.Wait(), 1);
  EXPECT_NE(terminal.Screen().find("The two passwords differ"), std::string::npos)
      << terminal.Screen();
  // Both answers end in " one", so a single search finds an echo of either. The program's own
  // messages must not contain that text.
  EXPECT_EQ(terminal.Screen().find(" one"), std::string::npos) << terminal.Screen();
  EXPECT_EQ(Scalar(dir.File("helpdesk.db3"), "select count(*) from USERS"), "0");
}

}  // namespace
}  // namespace zorb::test
