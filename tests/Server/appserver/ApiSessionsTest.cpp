// Logins, sessions and the gate in front of the API's routes, through the
// real zorbdb process and a real HTTP client on its socket.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string_view>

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
using THeaders = std::vector<std::pair<std::string, std::string>>;

// Starts a zorbdb process for each test on a fresh database with three users, then logs in and
// sends requests over its Unix socket. The tests follow a session from login through the gate to
// logout or deactivation, and check how failed logins are counted per login and per peer until
// further ones are held back. Several tests end by stopping the server and searching its standard
// error, because the log is complete only then. All three users share the password below, which
// lets the tests search the log for it.
constexpr const char* kPassword = "Tr0ub4dor&3 stays secret";

// Unlike std::isdigit this is defined for negative char values, and as a plain function it can be
// handed to std::all_of.
bool IsDigit(char aChar) {
  return aChar >= '0' && aChar <= '9';
}

// aText is as long as aShape and has its characters, '#' standing for any digit.
bool HasShape(std::string_view aText, std::string_view aShape) {
  // Equal lengths keep aText[i] in range below. The shape "#:##" matches "7:30" but not "12:30".
  if (aText.size() != aShape.size())
    return false;
  for (std::size_t i = 0; i < aShape.size(); ++i) {
    if (aShape[i] == '#' ? !IsDigit(aText[i]) : aText[i] != aShape[i])
      return false;
  }
  return true;
}

// aLog holds aBefore, a duration of digits and dots, then aAfter.
bool Logged(std::string_view aLog, std::string_view aBefore, std::string_view aAfter) {
  // Tries each occurrence, since the same method, path and status can be logged more than once and
  // only a later line may end as wanted.
  for (std::size_t at = aLog.find(aBefore); at != std::string_view::npos;
       at = aLog.find(aBefore, at + 1)) {
    std::size_t end = at + aBefore.size();
    while (end < aLog.size() && (IsDigit(aLog[end]) || aLog[end] == '.'))
      ++end;
    // At least one digit or dot must have been skipped. For "GET /v1/health 200 1.4 ms -" the scan
    // passes "1.4" and aAfter has to begin right behind it.
    if (end > at + aBefore.size() && aLog.substr(end, aAfter.size()) == aAfter)
      return true;
  }
  return false;
}

// aKey must be a single digit: it completes the last group of the GUID, which has eleven digits
// here and needs twelve. aLogin goes into the SQL unescaped, so it must not contain a quote. The
// password is hashed by TUserUtils together with the login.
std::string UserRow(int aKey, const std::string& aLogin, bool aActive) {
  return "insert into USERS (USER_INT, USER_ID, OPERID, OPPASS, SUPERVISOR, USERACTIVE) values (" +
         std::to_string(aKey) + ", '{0B2C4D6E-8F10-4A32-B456-C789D0E1F20" + std::to_string(aKey) +
         "}', '" + aLogin + "', '" + TUserUtils::HashUsernamePassword(aLogin, kPassword) +
         "', 1, " + (aActive ? "1" : "0") + ");";
}

// dump escapes quotes and backslashes, so odd logins arrive intact. It throws on invalid UTF-8, so
// a body with such bytes has to be written by hand.
std::string Json(const std::string& aLogin, const std::string& aPassword) {
  return nlohmann::json{{"login", aLogin}, {"password", aPassword}}.dump();
}

const THeaders kJson = {{"Content-Type", "application/json"}};

THeaders Bearer(const std::string& aToken) {
  return {{"Authorization", "Bearer " + aToken}};
}

// What a login from another peer, the account nobody in a child process, is
// answered: 0 for 201, 1 for 401, 2 for 429, more for anything else.
int AnswerToAnotherPeer(const std::string& aSocket, const std::string& aBody) {
  // The server tells peers on the Unix socket apart by their uid, so a second peer needs a process
  // running under another account.
  const pid_t child = fork();
  if (child == 0) {
    // The group goes first: once the uid is given up, the process may no longer change its gid.
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(3);
    try {
      THttpTestClient client = THttpTestClient::Unix(aSocket);
      const int status = client.Request("POST", "/v1/sessions", aBody, kJson).Status;
      // _exit ends the child at once. Returning would run the rest of the test a second time in
      // the child, and exit would run the parent's static destructors there.
      _exit(status == 201 ? 0 : status == 401 ? 1 : status == 429 ? 2 : 4);
    } catch (...) {
      _exit(5);
    }
  }
  int state = 0;
  waitpid(child, &state, 0);
  // -1 means that a signal ended the child, which matches none of the expected answers.
  return WIFEXITED(state) ? WEXITSTATUS(state) : -1;
}

class ApiSessionsTest : public testing::Test {
 protected:
  // The database, its users and the configuration are all written before the process starts, so
  // the server never sees them half made.
  void SetUp() override {
    // The account nobody may reach the socket.
    fs::permissions(fDir.Path(), fs::perms(0711));
    fs::create_directory(Data());
    CreateHelpdeskDatabase(Database());
    Sql(Database(), THelpdeskDatabaseViewSource::All_Views() + ";PRAGMA user_version = 1;" +
                        UserRow(1, "admin", true) + UserRow(2, "inactive", false) +
                        UserRow(3, "clerk", true));
    WriteFile(fDir.File("zorbdb.conf"), "[backup]\ntime =\n");
    TZorbdbStart start;
    start.Args = {"-database:" + Database(), "-config:" + fDir.File("zorbdb.conf")};
    start.RuntimeFolder = fDir.Path() / "run";
    start.WorkingFolder = fDir.Path();
    fServer = std::make_unique<TZorbdbProcess>(start);
    // A fatal failure here skips the test body, so no test talks to a server that is not ready.
    ASSERT_TRUE(fServer->WaitReady()) << fServer->StdErr();
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed, possibly before fServer was set. After StoppedLog this
    // is a second Stop on the same process.
    if (fServer)
      fServer->Stop(SIGTERM);
  }

  fs::path Data() const { return fDir.Path() / "data"; }
  std::string Database() const { return (Data() / "helpdesk.db3").string(); }
  THttpTestClient Client() const { return THttpTestClient::Unix(fServer->ApiSocket()); }
  THttpAnswer LogIn(THttpTestClient& aClient, const std::string& aLogin,
                    const std::string& aPassword) {
    return aClient.Request("POST", "/v1/sessions", Json(aLogin, aPassword), kJson);
  }
  // Gives "" when the answer is an object without a token, as a refusal is.
  std::string TokenOf(const THttpAnswer& aAnswer) {
    return nlohmann::json::parse(aAnswer.Body).value("token", "");
  }
  // The log, complete once the server has stopped.
  std::string StoppedLog() {
    // Also requires exit status 0, so each test that reads the log checks an orderly shutdown too.
    EXPECT_EQ(fServer->Stop(SIGTERM), 0);
    return fServer->StdErr();
  }

  // Declared before fServer and therefore destroyed after it: the folder outlives the process
  // object that works in it.
  TempDir fDir;
  std::unique_ptr<TZorbdbProcess> fServer;
};

TEST_F(ApiSessionsTest, ALoginOpensASessionThatPassesTheGateUntilLogout) {
  THttpTestClient client = Client();
  // The stored login is admin: case does not matter when logging in, and the log lines checked
  // below show the stored spelling.
  const THttpAnswer login = LogIn(client, "ADMIN", kPassword);
  ASSERT_EQ(login.Status, 201) << login.Body;
  EXPECT_EQ(login.Header("Content-Type"), "application/json");
  EXPECT_EQ(login.Header("Cache-Control"), "no-store");
  const nlohmann::json session = nlohmann::json::parse(login.Body);
  // Exactly the token and its expiry; a further member in the answer would fail here.
  ASSERT_EQ(session.size(), 2u) << login.Body;
  const std::string token = session["token"];
  EXPECT_EQ(token.size(), 43u) << token;
  // The URL-safe base64 alphabet, without '=' as padding.
  EXPECT_EQ(
      token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"),
      std::string::npos)
      << token;
  EXPECT_TRUE(HasShape(session["expires"].get<std::string>(), "####-##-##T##:##:##Z"))
      << login.Body;

  const THttpAnswer resource = client.Request("GET", "/v1/contacts?limit=5", "", Bearer(token));
  // A user without rights: the contacts' own refusal, not the gate's.
  EXPECT_EQ(resource.Status, 403) << "the gate let it through to the resources";
  EXPECT_EQ(resource.Header("WWW-Authenticate"), "");
  // The scheme name is matched without regard to case. With a valid session an unknown path is
  // told as 404, where it would be 401 without one.
  EXPECT_EQ(client.Request("GET", "/v1/x", "", {{"Authorization", "bEaReR " + token}}).Status, 404);
  EXPECT_EQ(client.Request("GET", "/v1/openapi.json").Status, 200) << "no session needed";
  EXPECT_EQ(client.Request("GET", "/v1/health").Status, 200);

  EXPECT_EQ(client.Request("DELETE", "/v1/sessions/current", "", Bearer(token)).Status, 204);
  const THttpAnswer after = client.Request("GET", "/v1/contacts", "", Bearer(token));
  EXPECT_EQ(after.Status, 401);
  EXPECT_EQ(after.Header("WWW-Authenticate"), "Bearer error=\"invalid_token\"");
  // The first logout ended the session, so a second one with the same token is stopped at the
  // gate.
  EXPECT_EQ(client.Request("DELETE", "/v1/sessions/current", "", Bearer(token)).Status, 401);

  const std::string log = StoppedLog();
  EXPECT_TRUE(Logged(log, "POST /v1/sessions 201 ", " ms admin\n")) << log;
  // The log keeps the names of query parameters but not their values: the request said limit=5.
  EXPECT_TRUE(Logged(log, "GET /v1/contacts?limit= 403 ", " ms admin\n")) << log;
  EXPECT_TRUE(Logged(log, "DELETE /v1/sessions/current 204 ", " ms admin\n")) << log;
  // A refused request is logged with "-" for the user, even though its token once belonged to
  // admin.
  EXPECT_TRUE(Logged(log, "GET /v1/contacts 401 ", " ms -\n")) << log;
  EXPECT_TRUE(Logged(log, "GET /v1/health 200 ", " ms -\n")) << log;
  EXPECT_EQ(log.find(kPassword), std::string::npos) << "a password was logged";
  EXPECT_EQ(log.find(token), std::string::npos) << "a token was logged";
}

struct RefusedLogin {
  const char* Name;
  std::string Login;
  std::string Password;
};

TEST_F(ApiSessionsTest, AWrongPasswordAnUnknownLoginAndAnInactiveUserGetTheSameAnswer) {
  // Four different logins from one peer: each has one failure, and the peer has four, one short of
  // being held back.
  const RefusedLogin cases[] = {
      {"wrong_password", "admin", "Tr0ub4dor&3 stays secreT"},
      {"unknown_login", "nobody-here", kPassword},
      {"inactive_user", "inactive", kPassword},
      {"login_as_sql", "x' or '1'='1", kPassword},
  };
  THttpTestClient client = Client();
  std::string firstBody;
  for (const RefusedLogin& c : cases) {
    SCOPED_TRACE(c.Name);
    const THttpAnswer answer = LogIn(client, c.Login, c.Password);
    EXPECT_EQ(answer.Status, 401);
    EXPECT_EQ(answer.Header("Content-Type"), "application/problem+json");
    // The first body becomes the reference. Any difference in a later one would tell a caller
    // whether a login exists or is inactive.
    if (firstBody.empty())
      firstBody = answer.Body;
    EXPECT_EQ(answer.Body, firstBody);
  }
  EXPECT_EQ(nlohmann::json::parse(firstBody)["detail"], "The login or the password is not valid");
  EXPECT_EQ(LogIn(client, "clerk", kPassword).Status, 201) << "four failures hold nobody back";

  const std::string log = StoppedLog();
  // The peer is named by the uid of the test process, so these lines expect the tests to run as
  // root.
  EXPECT_NE(log.find("Login failed for admin from unix uid 0 (1 failure)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Login failed for nobody-here from unix uid 0 (1 failure)"),
            std::string::npos);
  EXPECT_NE(log.find("Login failed for inactive from unix uid 0 (1 failure)"), std::string::npos);
  // Each space of the login is logged as '?', so a login cannot look like further words of the log
  // line.
  EXPECT_NE(log.find("Login failed for x'?or?'1'='1 from unix uid 0 (1 failure)"),
            std::string::npos);
  EXPECT_EQ(log.find(kPassword), std::string::npos);
  EXPECT_EQ(log.find("stays secreT"), std::string::npos);
}

void ExpectHeldBack(const THttpAnswer& aAnswer) {
  EXPECT_EQ(aAnswer.Status, 429) << aAnswer.Body;
  const std::string retry = aAnswer.Header("Retry-After");
  // Must be fatal, as std::stoi below throws on text without digits. A first digit other than 0
  // also means a wait of at least one second.
  ASSERT_TRUE(!retry.empty() && retry[0] != '0' && std::all_of(retry.begin(), retry.end(), IsDigit))
      << retry;
  EXPECT_LE(std::stoi(retry), 300);
  EXPECT_EQ(nlohmann::json::parse(aAnswer.Body)["status"], 429);
}

TEST_F(ApiSessionsTest, FiveFailuresOfOneLoginHoldItBackEvenWithTheRightPassword) {
  THttpTestClient client = Client();
  // Failures for "Admin" count against "admin": the case of the login does not open a new count.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(LogIn(client, "Admin", "guess " + std::to_string(i)).Status, 401);
  ExpectHeldBack(LogIn(client, "admin", kPassword));
  const std::string log = StoppedLog();
  EXPECT_NE(log.find("Login failed for Admin from unix uid 0 (5 failures)"), std::string::npos)
      << log;
  // The sixth attempt was refused before it could count, so the number stays at five.
  EXPECT_EQ(log.find("(6 failures)"), std::string::npos) << "a held back attempt is no failure";
}

TEST_F(ApiSessionsTest, ALoginHeldBackIsHeldBackFromEveryPeer) {
  // Only root may switch the child to another account.
  if (geteuid() != 0)
    GTEST_SKIP() << "another peer needs another account";
  THttpTestClient client = Client();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(LogIn(client, "admin", "guess " + std::to_string(i)).Status, 401);
  // 2 stands for 429. This peer has no failures of its own, so the refusal can only come from the
  // count kept for the login.
  EXPECT_EQ(AnswerToAnotherPeer(fServer->ApiSocket(), Json("admin", kPassword)), 2);
  EXPECT_EQ(AnswerToAnotherPeer(fServer->ApiSocket(), Json("clerk", kPassword)), 0)
      << "the other peer and other logins are not held back";
}

TEST_F(ApiSessionsTest, FiveFailuresFromOnePeerHoldBackEveryLoginFromIt) {
  THttpTestClient client = Client();
  // Five logins with one failure each: no login reaches five, but the peer does. The clerk, who
  // never failed, is then refused despite the right password.
  for (const char* login : {"u1", "u2", "u3", "u4", "u5"})
    EXPECT_EQ(LogIn(client, login, kPassword).Status, 401);
  ExpectHeldBack(LogIn(client, "clerk", kPassword));
}

TEST_F(ApiSessionsTest, RequestsWithoutAValidSessionAreRefusedWithABearerChallenge) {
  struct Case {
    const char* Name;
    THeaders Headers;
    std::string Challenge;
  };
  // What decides the challenge is whether anything follows the Bearer scheme. The scheme alone
  // counts as no token; a short, unknown or padded token counts as an invalid one. The padded
  // token has 43 characters like a real one, but '=' is not in the alphabet.
  const Case cases[] = {
      {"none", {}, "Bearer"},
      {"basic", {{"Authorization", "Basic YWRtaW46eA=="}}, "Bearer"},
      {"scheme_alone", {{"Authorization", "Bearer"}}, "Bearer"},
      {"short_token", Bearer("abc"), "Bearer error=\"invalid_token\""},
      {"unknown_token", Bearer(std::string(43, 'A')), "Bearer error=\"invalid_token\""},
      {"padded_token", Bearer(std::string(42, 'A') + "="), "Bearer error=\"invalid_token\""},
  };
  THttpTestClient client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // "/" is no resource, yet it is refused like the others: the gate does not reveal which paths
    // exist.
    for (const auto& [method, target] :
         {std::pair{"GET", "/v1/contacts"}, std::pair{"DELETE", "/v1/sessions/current"},
          std::pair{"GET", "/"}}) {
      const THttpAnswer answer = client.Request(method, target, "", c.Headers);
      EXPECT_EQ(answer.Status, 401) << method << " " << target;
      EXPECT_EQ(answer.Header("WWW-Authenticate"), c.Challenge);
      EXPECT_EQ(nlohmann::json::parse(answer.Body)["status"], 401);
    }
  }
}

TEST_F(ApiSessionsTest, ASessionEndsWhenItsUserIsDeactivated) {
  THttpTestClient client = Client();
  const std::string token = TokenOf(LogIn(client, "clerk", kPassword));
  // 403 comes from the resource, which proves that the session is valid before the user is
  // changed.
  ASSERT_EQ(client.Request("GET", "/v1/contacts", "", Bearer(token)).Status, 403);
  // Written straight to the database while the server runs, so the next request must notice it
  // without any message to the server.
  Sql(Database(), "update USERS set USERACTIVE = 0 where OPERID = 'clerk'");
  EXPECT_EQ(client.Request("GET", "/v1/contacts", "", Bearer(token)).Status, 401);
  Sql(Database(), "update USERS set USERACTIVE = 1 where OPERID = 'clerk'");
  EXPECT_EQ(client.Request("GET", "/v1/contacts", "", Bearer(token)).Status, 401)
      << "the session was dropped";
  // Activating the user again does not bring back the old session, but a new login works.
  EXPECT_EQ(LogIn(client, "clerk", kPassword).Status, 201);
}

TEST_F(ApiSessionsTest, ALoginBodyThatIsNotAJsonObjectOfTwoTextsIsRefused) {
  struct Case {
    const char* Name;
    std::string ContentType;
    std::string Body;
    int Status;
    std::string Detail;  // the detail begins with it
  };
  const std::string good = Json("admin", kPassword);
  // Syntax, shape and field types are refused with different details. 1e400 is well-formed but too
  // large for a double, which the JSON parser reports as an error of its own. A missing field, an
  // unknown one and one of the wrong type are each named in the detail.
  const Case cases[] = {
      {"plain_text", "text/plain", good, 415, "A login is sent as JSON"},
      {"no_content_type", "", good, 415, "A login is sent as JSON"},
      {"form", "application/x-www-form-urlencoded", "login=admin", 415, "A login is sent as JSON"},
      {"truncated", "application/json", "{\"login\": \"admin\"", 400, "The body is not JSON: "},
      {"empty", "application/json", "", 400, "The body is not JSON: "},
      {"number_overflow", "application/json", "{\"login\": 1e400, \"password\": \"x\"}", 400,
       "The body is not JSON: "},
      {"invalid_utf8", "application/json", "{\"login\": \"\xff\", \"password\": \"x\"}", 400,
       "The body is not JSON: "},
      {"array", "application/json", "[\"admin\"]", 400, "A JSON object was expected"},
      {"text", "application/json", "\"admin\"", 400, "A JSON object was expected"},
      {"no_password", "application/json", "{\"login\": \"admin\"}", 400, "password is missing"},
      {"no_login", "application/json", "{\"password\": \"x\"}", 400, "login is missing"},
      {"unknown_field", "application/json",
       "{\"login\": \"admin\", \"password\": \"x\", \"remember\": true}", 400,
       "There is no field remember in a login"},
      {"login_number", "application/json", "{\"login\": 1, \"password\": \"x\"}", 400,
       "login takes a text, not a number"},
      {"password_null", "application/json", "{\"login\": \"admin\", \"password\": null}", 400,
       "password takes a text, not null"},
      {"login_object", "application/json", "{\"login\": {}, \"password\": \"x\"}", 400,
       "login takes a text, not an object"},
  };
  THttpTestClient client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    THeaders headers;
    // An empty ContentType sends no header at all.
    if (!c.ContentType.empty())
      headers.emplace_back("Content-Type", c.ContentType);
    const THttpAnswer answer = client.Request("POST", "/v1/sessions", c.Body, headers);
    EXPECT_EQ(answer.Status, c.Status) << answer.Body;
    const std::string detail = nlohmann::json::parse(answer.Body)["detail"];
    // Only the beginning is compared, because the parser's own words follow "The body is not JSON:
    // ".
    EXPECT_EQ(detail.rfind(c.Detail, 0), 0u) << detail;
  }
  // The table has more than five rows, so this login would get 429 if refused bodies counted as
  // failures. The media type is matched without regard to case, and its charset parameter is
  // ignored.
  EXPECT_EQ(client
                .Request("POST", "/v1/sessions", good,
                         {{"Content-Type", "Application/JSON; charset=utf-8"}})
                .Status,
            201)
      << "none of them counted as a failure";
  // 405 and not 401: the path is open without a session, and only the method is wrong.
  EXPECT_EQ(client.Request("GET", "/v1/sessions").Status, 405);
}

}  // namespace
}  // namespace zorb::test
