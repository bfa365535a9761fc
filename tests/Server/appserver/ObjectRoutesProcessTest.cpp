// The object routes through the real zorbdb process and a real HTTP client:
// a custom field added through the API is what zorbadmin add-field makes, and
// contacts carry it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Server/appserver/ZorbdbProcess.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "Shared/unUserUtils.h"
#include "support/HelpdeskFixture.h"
#include "support/HttpTestClient.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using THeaders = std::vector<std::pair<std::string, std::string>>;

// Drives a running server over its Unix socket and then compares the database it leaves with one
// that zorbadmin changed. The fixture makes two databases the same way and starts the server on
// the first only. The test logs in, adds a contact field, writes and reads a contact, and filters
// by the new column. It stops the server before zorbadmin and SQLite read that database, so they
// see the finished result.
constexpr const char* kPassword = "objects and fields";

// A helpdesk with views and one super user, "admin".
void CreateDatabase(const std::string& aPath) {
  CreateHelpdeskDatabase(aPath);
  // The stored hash is made from the login and the password together, so the login request has to
  // send the same "admin" and kPassword. Both databases get the same fixed USER_ID.
  Sql(aPath, THelpdeskDatabaseViewSource::All_Views() +
                 ";PRAGMA user_version = 1;"
                 "insert into USERS (USER_ID, OPERID, OPPASS, SUPERVISOR, SUPER_USER, "
                 "USERACTIVE) values ('{0B2C4D6E-8F10-4A32-B456-C789D0E1F201}', 'admin', '" +
                 TUserUtils::HashUsernamePassword("admin", kPassword) + "', 1, 1, 1)");
}

class ObjectRoutesProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    // Both files are called helpdesk.db3, so each needs a folder of its own, made before the
    // database is created in it.
    fs::create_directory(fDir.Path() / "api");
    fs::create_directory(fDir.Path() / "admin");
    CreateDatabase(ApiDatabase());
    CreateDatabase(AdminDatabase());
    WriteFile(fDir.File("zorbdb.conf"), "[backup]\ntime =\n");
    TZorbdbStart start;
    start.Args = {"-database:" + ApiDatabase(), "-config:" + fDir.File("zorbdb.conf")};
    start.RuntimeFolder = fDir.Path() / "run";
    start.WorkingFolder = fDir.Path();
    fServer = std::make_unique<TZorbdbProcess>(start);
    // A failure here skips the test body but not TearDown, and the message carries what the server
    // wrote to its error stream.
    ASSERT_TRUE(fServer->WaitReady()) << fServer->StdErr();
  }
  void TearDown() override {
    // Null once the test has stopped the server itself; otherwise an assertion ended the test
    // early and the process is still to be stopped.
    if (fServer)
      fServer->Stop(SIGTERM);
  }

  std::string ApiDatabase() const { return (fDir.Path() / "api" / "helpdesk.db3").string(); }
  std::string AdminDatabase() const { return (fDir.Path() / "admin" / "helpdesk.db3").string(); }

  ProcessResult Zorbadmin(const std::string& aDatabase, std::vector<std::string> aArgs) const {
    // aArgs is a copy, so putting the option in front leaves the caller's command as it was and
    // the loop below can run it on both databases.
    aArgs.insert(aArgs.begin(), "-database:" + aDatabase);
    return RunProgram(std::string(ZORB_BIN_DIR) + "/zorbadmin", aArgs, fDir.Path());
  }

  // Declared before fServer and so destroyed after it, since the process works inside this folder.
  TempDir fDir;
  std::unique_ptr<TZorbdbProcess> fServer;
};

TEST_F(ObjectRoutesProcessTest, ACustomFieldAddedThroughTheApiIsZorbadminsAndContactsCarryIt) {
  THttpTestClient client = THttpTestClient::Unix(fServer->ApiSocket());
  const THttpAnswer login = client.Request("POST", "/v1/sessions",
                                           json{{"login", "admin"}, {"password", kPassword}}.dump(),
                                           {{"Content-Type", "application/json"}});
  ASSERT_EQ(login.Status, 201) << login.Body;
  const THeaders headers = {
      {"Authorization", "Bearer " + json::parse(login.Body)["token"].get<std::string>()},
      {"Content-Type", "application/json"}};

  const THttpAnswer field =
      client.Request("POST", "/v1/contact-fields",
                     R"({"FIELD_NAME": "SUPPORT_PLAN", "FIELD_TYPE": "TEXT", "FIELD_SIZE": 20,
          "PROMPT": "Support plan"})",
                     headers);
  ASSERT_EQ(field.Status, 201) << field.Body;
  const THttpAnswer created =
      client.Request("POST", "/v1/contacts",
                     R"({"CONTACT_NAME": "Plan holder", "SUPPORT_PLAN": "Premium"})", headers);
  ASSERT_EQ(created.Status, 201) << created.Body;
  const std::string location = created.Header("Location");
  const THttpAnswer read = client.Request("GET", location, "", headers);
  ASSERT_EQ(read.Status, 200) << read.Body;
  EXPECT_EQ(json::parse(read.Body), json::parse(created.Body));
  EXPECT_EQ(json::parse(read.Body)["SUPPORT_PLAN"], "Premium");

  // Text that reads as SQL is a value: no row, nothing changed, still serving.
  const THttpAnswer sql = client.Request(
      "GET", "/v1/contacts?SUPPORT_PLAN=x%27%20OR%201%3D1%3B%20DROP%20TABLE%20CONTACTS%3B--", "",
      headers);
  // The escapes decode to x' OR 1=1; DROP TABLE CONTACTS;-- and no plan has that text, so the list
  // is empty.
  EXPECT_EQ(sql.Status, 200) << sql.Body;
  EXPECT_EQ(sql.Body, "[]");
  const THttpAnswer list = client.Request("GET", "/v1/contacts?SUPPORT_PLAN=Premium", "", headers);
  ASSERT_EQ(list.Status, 200);
  EXPECT_EQ(json::parse(list.Body), json::array({json::parse(read.Body)}));
  ASSERT_EQ(fServer->Stop(SIGTERM), 0);
  // Emptied so that TearDown does not stop the process a second time.
  fServer.reset();

  // The same field made by zorbadmin on a database of its own.
  const ProcessResult added = Zorbadmin(
      AdminDatabase(), {"add-field", "SUPPORT_PLAN", "TEXT", "20", "--prompt", "Support plan"});
  ASSERT_EQ(added.ExitCode, 0) << added.StdErr;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"table-info", "CONTACTS", "--format", "json"},
        std::vector<std::string>{"table-info", "CONTACTFIELDS", "--format", "json"}}) {
    const ProcessResult api = Zorbadmin(ApiDatabase(), command);
    const ProcessResult admin = Zorbadmin(AdminDatabase(), command);
    ASSERT_EQ(api.ExitCode, 0) << api.StdErr;
    EXPECT_EQ(api.StdOut, admin.StdOut);
  }
  const std::string descriptions =
      "select PROMPT || '|' || TABLE_NAME || '|' || FIELD_NAME || '|' || FIELD_TYPE || '|' || "
      "FIELD_SIZE from CONTACTFIELDS";
  sqlite3* api = nullptr;
  sqlite3* admin = nullptr;
  sqlite3_open(ApiDatabase().c_str(), &api);
  sqlite3_open(AdminDatabase().c_str(), &admin);
  // Gives the first row's text, or an empty one without a row. The text is copied before the
  // finalize, which ends the life of SQLite's buffer.
  const auto first = [&](sqlite3* aDb) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(aDb, descriptions.c_str(), -1, &statement, nullptr);
    std::string row = sqlite3_step(statement) == SQLITE_ROW
                          ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                          : "";
    sqlite3_finalize(statement);
    return row;
  };
  // TEXT is stored as Character. Checking against a literal first keeps two equal but empty
  // results from passing.
  EXPECT_EQ(first(api), "Support plan|CONTACTS|SUPPORT_PLAN|Character|20");
  EXPECT_EQ(first(api), first(admin));
  sqlite3_close(api);
  sqlite3_close(admin);
}

}  // namespace
}  // namespace zorb::test
