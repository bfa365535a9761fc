// The zorbdb program as a process: the databases it serves or refuses, its
// API socket answered by a real client, stopping on a signal, one server per
// database, configuration errors, and its log under systemd's journal.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "Platform/ProjectVersion.h"
#include "Server/appserver/ZorbdbProcess.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/HelpdeskFixture.h"
#include "support/HttpTestClient.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

namespace fs = std::filesystem;

// A database of the first version as the server leaves it, holding one user.
void MakeCurrent(const std::string& aPath) {
  CreateHelpdeskDatabase(aPath);
  Sql(aPath, THelpdeskDatabaseViewSource::All_Views() +
                 ";PRAGMA user_version = 1; insert into USERS (OPERID) values ('kept');");
}

std::vector<std::string> Entries(const fs::path& aFolder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(aFolder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ZorbdbProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Data());
    fs::permissions(fDir.Path(), fs::perms(0711));
    fs::permissions(Data(), fs::perms(0777));
  }
  fs::path Data() const { return fDir.Path() / "data"; }
  std::string Database() const { return (Data() / "helpdesk.db3").string(); }
  TZorbdbStart Start(std::vector<std::string> aArgs, const std::string& aRun = "run") const {
    TZorbdbStart start;
    start.Args = std::move(aArgs);
    start.RuntimeFolder = fDir.Path() / aRun;
    start.WorkingFolder = fDir.Path();
    return start;
  }
  TZorbdbStart Serve(const std::string& aRun = "run") const {
    return Start({"-database:" + Database(), "-config:" + Config()}, aRun);
  }
  // A configuration of the defaults, so that the machine's own is never read.
  std::string Config() const {
    const std::string path = fDir.File("zorbdb.conf");
    if (!fs::exists(path))
      WriteFile(path, "[backup]\ntime =\n");
    return path;
  }

  TempDir fDir;
};

struct DatabaseCase {
  const char* Name;
  std::function<void(const std::string& aPath)> Prepare;  // nothing: no file
  bool Serves;
  std::string Logged;  // in the log
  bool AsNobody = false;
};

void PrintTo(const DatabaseCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ZorbdbDatabaseTest : public ZorbdbProcessTest,
                           public testing::WithParamInterface<DatabaseCase> {};

TEST_P(ZorbdbDatabaseTest, ServesOrRefusesLeavingTheFileAsItWas) {
  const DatabaseCase& c = GetParam();
  if (c.Prepare)
    c.Prepare(Database());
  const bool existed = fs::exists(Database());
  const std::string before = existed && fs::is_regular_file(Database()) ? ReadFile(Database()) : "";
  const std::vector<std::string> entries = Entries(Data());
  TZorbdbStart start = Serve();
  start.AsNobody = c.AsNobody;
  TZorbdbProcess server(start);
  const bool ready = server.WaitReady();
  if (!c.Serves) {
    EXPECT_FALSE(ready);
    EXPECT_EQ(server.Wait(), 1);
    EXPECT_NE(server.StdErr().find(c.Logged), std::string::npos) << server.StdErr();
    EXPECT_EQ(Entries(Data()), entries);
    if (!before.empty()) {
      EXPECT_EQ(ReadFile(Database()), before);
    }
    return;
  }
  ASSERT_TRUE(ready) << server.StdErr();
  EXPECT_EQ(THttpTestClient::Unix(server.ApiSocket()).Request("GET", "/v1/health").Status, 200);
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  const std::string log = server.StdErr();
  EXPECT_NE(log.find(c.Logged), std::string::npos) << log;
  EXPECT_EQ(Scalar(Database(), "PRAGMA user_version"), "1");
  EXPECT_EQ(Scalar(Database(), "select count(*) from sqlite_master where type = 'view'"), "14");
  if (existed) {
    EXPECT_EQ(Scalar(Database(), "select OPERID from USERS"), "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZorbdbDatabaseTest,
    testing::Values(
        DatabaseCase{"new", nullptr, true, "Created the helpdesk schema version 1 in "},
        DatabaseCase{"current", MakeCurrent, true, "is at version 1"},
        DatabaseCase{"made_before_versions",
                     [](const std::string& aPath) {
                       CreateHelpdeskDatabase(aPath);
                       Sql(aPath, "insert into USERS (OPERID) values ('kept')");
                     },
                     true, "as version 1 (made before versions were numbered)"},
        DatabaseCase{"newer_version",
                     [](const std::string& aPath) {
                       MakeCurrent(aPath);
                       Sql(aPath, "PRAGMA user_version = 99");
                     },
                     false, "has schema version 99; this program knows versions up to 1"},
        DatabaseCase{"other_tables",
                     [](const std::string& aPath) { Sql(aPath, "create table FOO (X)"); }, false,
                     "holds tables but no helpdesk schema"},
        DatabaseCase{"not_a_database",
                     [](const std::string& aPath) {
                       WriteFile(aPath, "hello, not a database\n" + std::string(600, 'x'));
                     },
                     false, "file is not a database"},
        DatabaseCase{"unwritable",
                     [](const std::string& aPath) {
                       MakeCurrent(aPath);
                       fs::permissions(aPath, fs::perms(0444));
                     },
                     false, "readonly database", true},
        DatabaseCase{"a_folder", [](const std::string& aPath) { fs::create_directory(aPath); },
                     false, "is a folder, not a file"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(ZorbdbProcessTest, AFolderThatDoesNotExistIsRefused) {
  TZorbdbProcess server(
      Start({"-database:" + (Data() / "none" / "h.db3").string(), "-config:" + Config()}));
  EXPECT_FALSE(server.WaitReady());
  EXPECT_EQ(server.Wait(), 1);
  EXPECT_NE(server.StdErr().find("cannot be created: No such file or directory"), std::string::npos)
      << server.StdErr();
}

TEST_F(ZorbdbProcessTest, AnswersHealthOnItsSocketTellsSystemdAndStopsOnSigterm) {
  TZorbdbProcess server(Serve());
  ASSERT_TRUE(server.WaitReady()) << server.StdErr();
  THttpTestClient client = THttpTestClient::Unix(server.ApiSocket());
  const THttpAnswer health = client.Request("GET", "/v1/health?probe=1");
  EXPECT_EQ(health.Status, 200);
  const nlohmann::json body = nlohmann::json::parse(health.Body);
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["version"], std::string(kProjectVersion));
  EXPECT_EQ(body["schema_version"], 1);
  EXPECT_EQ(body["engine"], "SQLite " + std::string(sqlite3_libversion()));
  EXPECT_EQ(client.Request("GET", "/v1/nothing").Status, 401) << "behind the login";
  EXPECT_TRUE(fs::exists(fDir.Path() / "run" / "ZORB_Clients"));

  EXPECT_EQ(server.Stop(SIGTERM), 0);
  const std::vector<std::string> notes = server.Notifications();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].rfind("READY=1\nSTATUS=Serving " + Database(), 0), 0u) << notes[0];
  EXPECT_EQ(notes[1].rfind("STOPPING=1", 0), 0u) << notes[1];
  const std::string log = server.StdErr();
  for (const char* line :
       {"[info] zorbdb ", "[info] SQLite version ", "[info] Created TDBOServer Instance",
        "[info] The database has no user yet; create the first administrator with: zorbadmin "
        "-database ",
        "[info] The API listens on unix:", "[info] GET /v1/health?probe= 200 ",
        "[info] GET /v1/nothing 401 ", "[info] Stopping on SIGTERM",
        "[info] Destroyed TDBOServer Instance", "[info] zorbdb stopped"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_LT(log.find("Created TDBOServer"), log.find("The API listens"));
  EXPECT_LT(log.find("Stopping on SIGTERM"), log.find("Destroyed TDBOServer"));
  EXPECT_FALSE(fs::exists(server.ApiSocket()));
}

TEST_F(ZorbdbProcessTest, SigintStopsItToo) {
  TZorbdbProcess server(Serve());
  ASSERT_TRUE(server.WaitReady()) << server.StdErr();
  EXPECT_EQ(server.Stop(SIGINT), 0);
  EXPECT_NE(server.StdErr().find("Stopping on SIGINT"), std::string::npos);
}

TEST_F(ZorbdbProcessTest, SigtermDuringARequestEndsCleanly) {
  TZorbdbProcess server(Serve());
  ASSERT_TRUE(server.WaitReady()) << server.StdErr();
  THttpTestClient idle = THttpTestClient::Unix(server.ApiSocket());
  EXPECT_EQ(idle.Request("GET", "/v1/health").Status, 200);
  THttpTestClient sending = THttpTestClient::Unix(server.ApiSocket());
  sending.Write("GET /v1/health HTTP/1.1\r\nHost: localhost\r\n");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  EXPECT_TRUE(idle.WaitForClose());
  EXPECT_TRUE(sending.WaitForClose());
  EXPECT_NE(server.StdErr().find("Destroyed TDBOServer Instance"), std::string::npos);
}

TEST_F(ZorbdbProcessTest, ASecondServerOnTheSameDatabaseIsRefusedWhileTheFirstRuns) {
  TZorbdbProcess first(Serve("run1"));
  ASSERT_TRUE(first.WaitReady()) << first.StdErr();
  {
    TZorbdbProcess second(Serve("run2"));
    EXPECT_FALSE(second.WaitReady());
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.StdErr().find("The database " + Database() +
                                   " is served by another zorbdb already; this one does not start"),
              std::string::npos)
        << second.StdErr();
  }
  EXPECT_EQ(THttpTestClient::Unix(first.ApiSocket()).Request("GET", "/v1/health").Status, 200);
  EXPECT_EQ(first.Stop(SIGTERM), 0);
  TZorbdbProcess third(Serve("run2"));
  EXPECT_TRUE(third.WaitReady()) << third.StdErr();
  EXPECT_EQ(third.Stop(SIGTERM), 0);
}

TEST_F(ZorbdbProcessTest, TwoServersOnTwoDatabasesCannotShareOneApiSocket) {
  TZorbdbProcess first(Serve());
  ASSERT_TRUE(first.WaitReady()) << first.StdErr();
  TZorbdbProcess second(
      Start({"-database:" + (Data() / "other.db3").string(), "-config:" + Config()}));
  EXPECT_FALSE(second.WaitReady());
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.StdErr().find("zorbdb.sock is in use by another zorbdb"), std::string::npos)
      << second.StdErr();
  EXPECT_FALSE(fs::exists(Data() / "other.db3"));
  EXPECT_EQ(THttpTestClient::Unix(first.ApiSocket()).Request("GET", "/v1/health").Status, 200);
}

TEST_F(ZorbdbProcessTest, AConfigurationErrorEndsWithCode2NamingTheLineAndTouchesNothing) {
  WriteFile(fDir.File("bad.conf"), "[database]\npath = " + Database() + "\n[api]\nworkers = 4\n");
  TZorbdbProcess server(Start({"-config:" + fDir.File("bad.conf")}));
  EXPECT_FALSE(server.WaitReady());
  EXPECT_EQ(server.Wait(), 2);
  EXPECT_EQ(server.StdErr(),
            "zorbdb: " + fDir.File("bad.conf") + ", line 4: unknown key workers in [api]\n");
  EXPECT_FALSE(fs::exists(Database()));
}

TEST_F(ZorbdbProcessTest, TheConfigurationNamesTheDatabaseAndTheCommandLineOverridesIt) {
  WriteFile(fDir.File("z.conf"),
            "[database]\npath = " + (Data() / "configured.db3").string() + "\n[backup]\ntime =\n");
  {
    TZorbdbProcess server(Start({"-config", fDir.File("z.conf"), "-verbose"}));
    ASSERT_TRUE(server.WaitReady()) << server.StdErr();
    EXPECT_EQ(server.Stop(SIGTERM), 0);
    EXPECT_NE(server.StdErr().find("Configuration: api.worker_threads = 4"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(Data() / "configured.db3"));
  TZorbdbProcess server(Start({"/CONFIG", fDir.File("z.conf"), "-database", "data/given.db3"}));
  ASSERT_TRUE(server.WaitReady()) << server.StdErr();
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  EXPECT_TRUE(fs::exists(Data() / "given.db3"));
}

TEST_F(ZorbdbProcessTest, UnderTheJournalTheLogHasNoTimeStamp) {
  TZorbdbStart start = Serve();
  start.JournalStream = true;
  TZorbdbProcess server(start);
  ASSERT_TRUE(server.WaitReady()) << server.StdErr();
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  EXPECT_EQ(server.StdErr().rfind("[info] zorbdb ", 0), 0u) << server.StdErr();
}

struct CommandLineCase {
  const char* Name;
  std::vector<std::string> Args;
  int ExitCode;
  std::string Out;
  std::string Err;
};

void PrintTo(const CommandLineCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ZorbdbCommandLineTest : public ZorbdbProcessTest,
                              public testing::WithParamInterface<CommandLineCase> {};

TEST_P(ZorbdbCommandLineTest, AnswersWithoutServing) {
  const CommandLineCase& c = GetParam();
  TZorbdbProcess program(Start(c.Args));
  EXPECT_EQ(program.Wait(), c.ExitCode);
  EXPECT_NE(program.StdOut().find(c.Out), std::string::npos) << program.StdOut();
  EXPECT_NE(program.StdErr().find(c.Err), std::string::npos) << program.StdErr();
  EXPECT_TRUE(program.Notifications().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZorbdbCommandLineTest,
    testing::Values(
        CommandLineCase{
            "version", {"--version"}, 0, "zorbdb " + std::string(kProjectVersion) + "\n", ""},
        CommandLineCase{"help", {"--help"}, 0, "Usage: zorbdb [-database:<path>]", ""},
        CommandLineCase{"unknown",
                        {"--serve"},
                        2,
                        "",
                        "zorbdb: unknown argument \"--serve\"\nTry 'zorbdb --help'.\n"},
        CommandLineCase{"missing_config",
                        {"-config:/nonexistent/z.conf"},
                        2,
                        "",
                        "Cannot read the configuration /nonexistent/z.conf"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::test
