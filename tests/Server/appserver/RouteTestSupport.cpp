/*
 * Generates one SQLite helpdesk per program and hands each test its own copy with an engine
 * running on it. SetUp copies the template, runs the test's preparation SQL and only then starts
 * the engine, so the engine opens a finished file. The SQL helpers bypass the engine: each opens a
 * short-lived connection to the same file and sees what has been committed. The request builders
 * and answer checkers hold no state and work without the fixture.
 */
#include "RouteTestSupport.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

#include "Server/appserver/HttpProblem.h"
#include "Shared/unUserUtils.h"
#include "support/HelpdeskGenerator.h"

namespace zorb::server::test {

namespace {

using TDb = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;
using TStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// Opens without SQLITE_OPEN_CREATE, so a wrong path throws instead of leaving an empty new
// database.
TDb OpenDb(const std::string& aPath) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(aPath.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. The message belongs to that
    // handle, so it is copied before the close.
    const std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
    sqlite3_close(raw);
    throw std::runtime_error(aPath + ": " + message);
  }
  // The engine may hold a lock on the same file; wait up to 10 seconds for it instead of failing
  // at once with SQLITE_BUSY.
  sqlite3_busy_timeout(raw, 10000);
  return TDb(raw, &sqlite3_close);
}

// Callers declare the connection before the statement, so the statement is finalized first;
// sqlite3_close refuses a connection with open statements.
TStatement Prepare(sqlite3* aDb, const std::string& aSQL) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(aDb, aSQL.c_str(), -1, &raw, nullptr) != SQLITE_OK)
    throw std::runtime_error(aSQL + ": " + sqlite3_errmsg(aDb));
  return TStatement(raw, &sqlite3_finalize);
}

// Takes the length from SQLite, so text with embedded zero bytes stays whole; NULL becomes an
// empty string.
std::string Text(sqlite3_stmt* aStatement, int aColumn) {
  const auto* text = sqlite3_column_text(aStatement, aColumn);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(aStatement, aColumn)))
              : std::string();
}

nlohmann::json Cell(sqlite3_stmt* aStatement, int aColumn) {
  switch (sqlite3_column_type(aStatement, aColumn)) {
    case SQLITE_INTEGER:
      return sqlite3_column_int64(aStatement, aColumn);
    case SQLITE_FLOAT:
      return sqlite3_column_double(aStatement, aColumn);
    case SQLITE_NULL:
      return nullptr;
    default:
      return Text(aStatement, aColumn);
  }
}

// The generated helpdesk every test copies: made once per program.
const std::string& TemplateDatabase() {
  // Declared before the path, and static, so the folder outlasts every test that copies from it.
  static const zorb::test::TempDir folder;
  static const std::string path = [] {
    const std::string file = folder.File("template.db3");
    zorb::test::THelpdeskVolume volume;
    volume.Departments = 4;
    volume.Users = 30;
    volume.Inquiries = 3000;
    volume.Tasks = 600;
    volume.KnownIssues = 200;
    volume.HotTips = 60;
    volume.Returns = 60;
    volume.EmailMessages = 60;
    volume.Contacts = 300;
    zorb::test::GenerateHelpdeskDatabase(file, zorb::test::kDefaultSeed, volume);
    return file;
  }();
  return path;
}

}  // namespace

// Each right is set on top of the flags gathered so far; an empty list leaves the default flags.
TApiCaller CallerWith(std::initializer_list<TUserSecurityFlag> aRights, int aUserInt) {
  TApiCaller caller;
  caller.UserInt = aUserInt;
  caller.Login = "user" + std::to_string(aUserInt);
  for (const TUserSecurityFlag right : aRights)
    caller.SecurityFlags =
        TUserUtils::SetSecurityBit(static_cast<int>(right), true, caller.SecurityFlags);
  return caller;
}

TApiCaller Supervisor() {
  TApiCaller caller = CallerWith({}, 1);
  caller.Supervisor = true;
  return caller;
}

TApiCaller SuperUser() {
  TApiCaller caller = CallerWith({}, 1);
  caller.SuperUser = true;
  return caller;
}

THttpRequest Request(const std::string& aMethod, const std::string& aTarget) {
  THttpRequest request;
  request.Method = aMethod;
  request.Target = aTarget;
  request.Peer = "unix uid 0";
  return request;
}

// Parsing without exceptions turns a malformed body into a value that is no object, so it ends as
// a test failure and an empty string.
std::string Detail(const THttpResponse& aResponse) {
  EXPECT_EQ(aResponse.ContentType, "application/problem+json") << aResponse.Body;
  const nlohmann::json problem = nlohmann::json::parse(aResponse.Body, nullptr, false);
  if (!problem.is_object() || !problem.contains("detail")) {
    ADD_FAILURE() << "no problem answer: " << aResponse.Body;
    return {};
  }
  EXPECT_EQ(problem["status"], aResponse.Status);
  EXPECT_EQ(problem["title"], StatusTitle(aResponse.Status));
  return problem["detail"].get<std::string>();
}

nlohmann::json Json(const THttpResponse& aResponse) {
  EXPECT_EQ(aResponse.ContentType, "application/json");
  nlohmann::json body = nlohmann::json::parse(aResponse.Body, nullptr, false);
  EXPECT_FALSE(body.is_discarded()) << aResponse.Body;
  return body;
}

void RouteTest::SetUpTestSuite() {
  TemplateDatabase();
}

void RouteTest::TearDownTestSuite() {}

void RouteTest::SetUp() {
  fDatabase = fDir.File("helpdesk.db3");
  std::filesystem::copy_file(TemplateDatabase(), fDatabase);
  const std::string preparation = Preparation();
  if (!preparation.empty())
    Sql(preparation);
  fHost = std::make_unique<TEngineHost>(TEngineOptions{fDatabase, BackupsFolder(), "", ""});
}

// Ends the engine while the folder and the database file still exist.
void RouteTest::TearDown() {
  fHost.reset();
}

// Runs all statements in aSQL up to the first that fails; those before it stay in effect unless
// aSQL opened a transaction.
void RouteTest::Sql(const std::string& aSQL) const {
  const TDb db = OpenDb(fDatabase);
  char* error = nullptr;
  if (sqlite3_exec(db.get(), aSQL.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw std::runtime_error(aSQL + ": " + message);
  }
}

std::string RouteTest::Scalar(const std::string& aSQL) const {
  const TDb db = OpenDb(fDatabase);
  const TStatement statement = Prepare(db.get(), aSQL);
  return sqlite3_step(statement.get()) == SQLITE_ROW ? Text(statement.get(), 0) : std::string();
}

// No rows give an empty array, not null. Columns of the same name share one key and the last one
// wins, so give them aliases.
nlohmann::json RouteTest::Rows(const std::string& aSQL) const {
  const TDb db = OpenDb(fDatabase);
  const TStatement statement = Prepare(db.get(), aSQL);
  nlohmann::json rows = nlohmann::json::array();
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    nlohmann::json row = nlohmann::json::object();
    for (int c = 0; c < sqlite3_column_count(statement.get()); ++c)
      row[sqlite3_column_name(statement.get(), c)] = Cell(statement.get(), c);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string RouteTest::Contents() const {
  const TDb db = OpenDb(fDatabase);
  std::string contents;
  const TStatement schema =
      Prepare(db.get(), "select type, name, sql from sqlite_master order by type, name");
  std::vector<std::string> tables;
  while (sqlite3_step(schema.get()) == SQLITE_ROW) {
    contents += Text(schema.get(), 2) + "\n";
    if (Text(schema.get(), 0) == "table" && !Text(schema.get(), 1).starts_with("sqlite_"))
      tables.push_back(Text(schema.get(), 1));
  }
  for (const std::string& table : tables) {
    const TStatement rows = Prepare(db.get(), "select * from \"" + table + "\" order by rowid");
    contents += table + ":\n";
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(rows.get()); ++c) {
        // The type code keeps equal-looking values apart: integer 1 gives "11", text '1' gives
        // "31" and NULL gives "5". It is read before Text, which may convert the value.
        contents += std::to_string(sqlite3_column_type(rows.get(), c));
        contents += Text(rows.get(), c);
        // Without the separator, the rows ('a3b', 'c') and ('a', 'b3c') would both read "3a3b3c".
        contents += '\x1f';
      }
      contents += '\n';
    }
  }
  return contents;
}

ProcessResult RouteTest::Zorbadmin(const std::vector<std::string>& aArgs) const {
  std::vector<std::string> args = {"-database:" + fDatabase};
  args.insert(args.end(), aArgs.begin(), aArgs.end());
  return zorb::test::RunProgram(std::string(ZORB_BIN_DIR) + "/zorbadmin", args, fDir.Path());
}

}  // namespace zorb::server::test
