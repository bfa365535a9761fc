// The real zorbdb process serving a PostgreSQL database named by its URI
// ([database] path): first run, logins, objects, statistics and backups.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Server/appserver/BackupSchedule.h"
#include "Server/appserver/ZorbdbProcess.h"
#include "Shared/unUserUtils.h"
#include "support/HelpdeskFixture.h"
#include "support/HelpdeskGenerator.h"
#include "support/HttpTestClient.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using THeaders = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kPgDatabase = "zorbdb_served";
// Used for both logins: the first test types it into zorbadmin init, the second stores its hash in
// the generated file.
constexpr const char* kPassword = "served by postgres";

// SetUp makes only the database. Each test starts the server itself, because one of them has to
// fill the database first.
class ZorbdbPgProcessTest : public testing::Test {
 protected:
  void SetUp() override { PgCluster::Shared().CreateDatabase(kPgDatabase); }
  // fServer is null when a test ended before StartServer. A server already stopped is not
  // signalled again; Stop then just returns the code it kept.
  void TearDown() override {
    if (fServer)
      fServer->Stop(SIGTERM);
  }

  static std::string Uri() { return PgCluster::Shared().Uri(kPgDatabase); }

  void StartServer() {
    // The path is a URI where a file name could stand. The backup folder is written out because
    // the first test checks that its backup lands there.
    WriteFile(fDir.File("zorbdb.conf"),
              "[database]\npath = " + Uri() +
                  "\npool_size = 3\n[backup]\ntime =\nfolder = " + fDir.File("backups") + "\n");
    TZorbdbStart start;
    start.Args = {"-config:" + fDir.File("zorbdb.conf")};
    start.RuntimeFolder = fDir.Path() / "run";
    start.WorkingFolder = fDir.Path();
    fServer = std::make_unique<TZorbdbProcess>(start);
    ASSERT_TRUE(fServer->WaitReady()) << fServer->StdErr();
  }

  // The database goes in front of the command, giving "-database <database> stats alerts 2". It
  // may be the server's URI or a file, which lets a test put one question to both engines. aStdIn
  // supplies what the program reads, such as a new password.
  ProcessResult Zorbadmin(const std::string& aDatabase, std::vector<std::string> aArgs,
                          const std::string& aStdIn = "") const {
    aArgs.insert(aArgs.begin(), {"-database", aDatabase});
    return RunProgram(std::string(ZORB_BIN_DIR) + "/zorbadmin", aArgs, fDir.Path(), aStdIn);
  }

  // Logs in as aLogin and returns the headers of its session.
  THeaders Login(THttpTestClient& aClient, const std::string& aLogin) {
    const THttpAnswer login = aClient.Request(
        "POST", "/v1/sessions", json{{"login", aLogin}, {"password", kPassword}}.dump(),
        {{"Content-Type", "application/json"}});
    // An ASSERT cannot be used in a function that returns a value, so a failed login is recorded
    // here and reported by empty headers, which the tests check before going on.
    EXPECT_EQ(login.Status, 201) << login.Body << fServer->StdErr();
    if (login.Status != 201)
      return {};
    return {{"Authorization", "Bearer " + json::parse(login.Body)["token"].get<std::string>()},
            {"Content-Type", "application/json"}};
  }

  // Declared before fServer and so destroyed after it: the process is gone before the folder with
  // its configuration and socket.
  TempDir fDir;
  std::unique_ptr<TZorbdbProcess> fServer;
};

// One long run in the order an administrator would meet it; each part builds on what the one
// before left in the database.
TEST_F(ZorbdbPgProcessTest, ServesANewPostgreSQLDatabaseFromFirstRunToBackup) {
  StartServer();
  // Read straight from PostgreSQL before zorbadmin has run, so it is the server that created the
  // schema.
  EXPECT_EQ(PgCluster::Shared().Execute("select VERSION from ZORB_SCHEMA_VERSION", kPgDatabase),
            "1");

  // The first administrator, made by zorbadmin while the server runs.
  const ProcessResult init = Zorbadmin(Uri(), {"init"}, std::string(kPassword) + "\n");
  ASSERT_EQ(init.ExitCode, 0) << init.StdErr;

  THttpTestClient client = THttpTestClient::Unix(fServer->ApiSocket());
  // The test gives init no name, only a password; the account it makes is called admin.
  const THeaders headers = Login(client, "admin");
  ASSERT_FALSE(headers.empty());

  // A contact's whole life through the object routes.
  const THttpAnswer created = client.Request(
      "POST", "/v1/contacts", R"({"CONTACT_NAME": "Ada O'Hara", "CITY": "Leeds"})", headers);
  // The apostrophe in O'Hara would break a statement that pasted the name in unquoted.
  ASSERT_EQ(created.Status, 201) << created.Body;
  const std::string location = created.Header("Location");
  const THttpAnswer read = client.Request("GET", location, "", headers);
  ASSERT_EQ(read.Status, 200) << read.Body;
  // The answer to the creation must already be the whole stored record, with the values the
  // database filled in.
  EXPECT_EQ(json::parse(read.Body), json::parse(created.Body));
  EXPECT_EQ(json::parse(read.Body)["CONTACT_NAME"], "Ada O'Hara");
  const THttpAnswer second =
      client.Request("POST", "/v1/contacts", R"({"CONTACT_NAME": "Bo", "CITY": "York"})", headers);
  ASSERT_EQ(second.Status, 201) << second.Body;
  const THttpAnswer list =
      client.Request("GET", "/v1/contacts?order=CONTACT_NAME&limit=10", "", headers);
  ASSERT_EQ(list.Status, 200) << list.Body;
  ASSERT_EQ(json::parse(list.Body).size(), 2u);
  EXPECT_EQ(json::parse(list.Body)[0]["CONTACT_NAME"], "Ada O'Hara");
  const THttpAnswer filtered = client.Request("GET", "/v1/contacts?CITY=York", "", headers);
  ASSERT_EQ(filtered.Status, 200);
  // Compares the entire array, so the filter must return Bo and leave Ada out.
  EXPECT_EQ(json::parse(filtered.Body), json::array({json::parse(second.Body)}));
  const THttpAnswer patched = client.Request("PATCH", location, R"({"CITY": "Hull"})", headers);
  ASSERT_EQ(patched.Status, 200) << patched.Body;
  EXPECT_EQ(json::parse(client.Request("GET", location, "", headers).Body)["CITY"], "Hull");
  EXPECT_EQ(client.Request("DELETE", location, "", headers).Status, 204);
  EXPECT_EQ(client.Request("GET", location, "", headers).Status, 404);
  // Counts in the database itself: Ada's row is really gone and Bo's is untouched.
  EXPECT_EQ(PgCluster::Shared().Execute("select count(*) from CONTACTS", kPgDatabase), "1");

  // A view of its own columns, ordered.
  const THttpAnswer grid =
      client.Request("GET", "/v1/views/CONTACTS_GRID?order=CONTACT_NAME&limit=5", "", headers);
  EXPECT_EQ(grid.Status, 200) << grid.Body;

  // A backup: pg_dump's custom format, which pg_restore reads.
  const THttpAnswer backup = client.Request("POST", "/v1/backups", "", headers);
  ASSERT_EQ(backup.Status, 201) << backup.Body;
  const std::string path = json::parse(backup.Body)["path"].get<std::string>();
  EXPECT_TRUE(server::IsBackupFileName(fs::path(path).filename().string())) << path;
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(fDir.File("backups")));
  // With --list, pg_restore only reads the archive's table of contents, so no database is needed
  // to show that the file is sound.
  const ProcessResult listed = RunProgram("/usr/bin/pg_restore", {"--list", path}, fDir.Path());
  ASSERT_EQ(listed.ExitCode, 0) << listed.StdErr;
  // The table is in lower case because PostgreSQL folds unquoted names. A TABLE DATA entry stands
  // for the rows, not just the definition.
  EXPECT_NE(listed.StdOut.find("TABLE DATA public contacts"), std::string::npos) << listed.StdOut;
  // The first backup is finished by now, and a second one asked for straight after it is still a
  // conflict.
  EXPECT_EQ(client.Request("POST", "/v1/backups", "", headers).Status, 409);

  // The log is written on its own thread; all of it is out once stopped.
  EXPECT_EQ(fServer->Stop(SIGTERM), 0);
  const std::string log = fServer->StdErr();
  EXPECT_NE(log.find("[info] PostgreSQL version "), std::string::npos) << log;
  EXPECT_NE(log.find("create the first administrator"), std::string::npos) << log;
}

// Fills a SQLite file, migrates it to PostgreSQL and asks each question three ways: by the route,
// by zorbadmin on the server's database and by zorbadmin on the file.
TEST_F(ZorbdbPgProcessTest, StatisticsOfAMigratedHelpdeskAreZorbadminsOnBothEngines) {
  const std::string file = fDir.File("helpdesk.db3");
  THelpdeskVolume volume;
  // The cases below name users up to 5 and departments up to 2, so these counts must not fall
  // below that.
  volume.Departments = 4;
  volume.Users = 20;
  volume.Inquiries = 1200;
  volume.Tasks = 500;
  volume.KnownIssues = 200;
  volume.HotTips = 20;
  volume.Returns = 20;
  volume.EmailMessages = 20;
  volume.Contacts = 100;
  GenerateHelpdeskDatabase(file, kDefaultSeed, volume);
  // The generator leaves record GUIDs empty; logins read every user.
  Sql(file, "update USERS set USER_ID = printf('{%08X-0000-4000-8000-%012X}', USER_INT, USER_INT)");
  // Added before the migration, so the login travels with the data. The hash covers the name as
  // well as the password, so it fits chief only. It follows the update above, which would
  // otherwise replace its USER_ID.
  Sql(file,
      "insert into USERS (USER_ID, OPERID, OPPASS, SUPERVISOR, SUPER_USER, USERACTIVE) values "
      "('{0B2C4D6E-8F10-4A32-B456-C789D0E1F201}', 'chief', '" +
          TUserUtils::HashUsernamePassword("chief", kPassword) + "', 1, 1, 1)");
  // Runs before StartServer, while the database is still as SetUp made it and no server has
  // created a schema in it.
  const ProcessResult migrated = Zorbadmin(file, {"migrate", Uri()});
  ASSERT_EQ(migrated.ExitCode, 0) << migrated.StdErr;
  StartServer();
  THttpTestClient client = THttpTestClient::Unix(fServer->ApiSocket());
  const THeaders headers = Login(client, "chief");
  ASSERT_FALSE(headers.empty());

  struct TCase {
    std::string Route;
    std::vector<std::string> Stats;
  };
  // Each pair holds the same values twice: named in the route, and by position for zorbadmin.
  const std::vector<TCase> cases = {
      {"alerts?user=2", {"alerts", "2"}},
      {"alerts?user=5", {"alerts", "5"}},
      {"helpdesk?user=3&department=1&date=2020-05-01", {"helpdesk", "3", "1", "2020-05-01"}},
      {"helpdesk?user=4&department=2&date=2021-12-20", {"helpdesk", "4", "2", "2021-12-20"}},
      {"calendar?user=0&department=0&start=2020-05-01&end=2020-05-31",
       {"calendar", "0", "0", "2020-05-01", "2020-05-31"}},
      {"calendar?user=2&department=1&start=2021-10-01&end=2021-12-31",
       {"calendar", "2", "1", "2021-10-01", "2021-12-31"}},
  };
  for (const TCase& statistics : cases) {
    const THttpAnswer answer =
        client.Request("GET", "/v1/statistics/" + statistics.Route, "", headers);
    ASSERT_EQ(answer.Status, 200) << statistics.Route << answer.Body;
    std::vector<std::string> args = {"stats"};
    args.insert(args.end(), statistics.Stats.begin(), statistics.Stats.end());
    args.insert(args.end(), {"--format", "json"});
    const ProcessResult onServer = Zorbadmin(Uri(), args);
    const ProcessResult onFile = Zorbadmin(file, args);
    ASSERT_EQ(onServer.ExitCode, 0) << onServer.StdErr;
    // Together with the next comparison this links all three: the route equals zorbadmin on
    // PostgreSQL, which equals zorbadmin on the file, byte for byte.
    EXPECT_EQ(answer.Body, onServer.StdOut) << statistics.Route;
    EXPECT_EQ(onServer.StdOut, onFile.StdOut) << statistics.Route;
  }
}

}  // namespace
}  // namespace zorb::test
