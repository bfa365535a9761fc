// The API under load and under faults, through the real zorbdb process: many
// clients at once, a server killed in the middle of a stream of writes, and
// requests no client should send. After each, the database is whole and the
// server (or its successor) still serves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Server/appserver/ZorbdbProcess.h"
#include "support/HelpdeskFixture.h"
#include "support/HttpTestClient.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs a zorbdb process on a folder of its own and puts it under strain over the Unix socket, with
// client threads or with raw bytes. The tests note what the server answered and then read the
// database file directly with SQL, so the server's answers are checked against what is really
// stored. The server creates the database itself and takes the first administrator's password from
// a file holding the constant below. Every client logs in with it before sending requests, and the
// folder lets a second server continue where a killed one stopped.
constexpr const char* kAdminPassword = "first-admin-secret";

class ApiStressTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(fDir.Path() / "data");
    // The file ends with a newline that is not part of the password: Login sends kAdminPassword
    // without it.
    WriteFile(fDir.File("admin.pw"), std::string(kAdminPassword) + "\n");
    WriteFile(fDir.File("zorbdb.conf"),
              "[database]\nadmin_password_file = " + fDir.File("admin.pw") +
                  "\n[backup]\ntime =\n"
                  // A request cut short is given up soon.
                  "[api]\nrequest_timeout_seconds = 1\n");
  }

  std::string Database() const { return (fDir.Path() / "data" / "helpdesk.db3").string(); }

  // May be called again in one test: database, configuration and folders stay the same, so the new
  // process takes over the data of the one before. The expectation is not fatal, as a function
  // that returns a value cannot use ASSERT.
  std::unique_ptr<TZorbdbProcess> StartServer() {
    TZorbdbStart start;
    start.Args = {"-database:" + Database(), "-config:" + fDir.File("zorbdb.conf")};
    start.RuntimeFolder = fDir.Path() / "run";
    start.WorkingFolder = fDir.Path();
    auto server = std::make_unique<TZorbdbProcess>(start);
    EXPECT_TRUE(server->WaitReady()) << server->StdErr();
    return server;
  }

  // A bearer header of a new session of the first administrator.
  static std::vector<std::pair<std::string, std::string>> Login(THttpTestClient& aClient) {
    const THttpAnswer answer = aClient.Request(
        "POST", "/v1/sessions", json{{"login", "admin"}, {"password", kAdminPassword}}.dump(),
        {{"Content-Type", "application/json"}});
    // Throws because this also runs inside client threads, where the catch of the thread deals
    // with it.
    if (answer.Status != 201)
      throw std::runtime_error("login: " + std::to_string(answer.Status) + " " + answer.Body);
    // The Authorization header must stay first: the test of bad requests takes the token from
    // headers.front().
    return {{"Authorization", "Bearer " + json::parse(answer.Body).at("token").get<std::string>()},
            {"Content-Type", "application/json"}};
  }

  // The company name marks contacts as made here; the tests select by it, or by the text it is
  // changed to.
  static std::string NewContact(const std::string& aName) {
    return json{{"CONTACT_NAME", aName}, {"COMPANY_NAME", "Stress Ltd"}}.dump();
  }

  TempDir fDir;
};

// Every client reads lists and single contacts, adds contacts and changes
// its own, all at once; every answer is the one its request asks for, and
// the table ends with exactly the contacts that were answered 201.
TEST_F(ApiStressTest, SixtyFourClientsOfMixedReadsAndWritesAllGetTheirAnswers) {
  auto server = StartServer();
  constexpr int kClients = 64;
  constexpr int kRounds = 6;
  std::atomic<int> created{0};
  std::mutex failuresLock;
  std::vector<std::string> failures;
  // Called from all client threads, so the vector is changed only under the lock. Failures are
  // collected and reported once the threads have ended.
  auto fail = [&](const std::string& aWhat) {
    const std::lock_guard<std::mutex> guard(failuresLock);
    failures.push_back(aWhat);
  };
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // c is captured by value because the loop goes on changing it while the thread starts. The
    // rest is captured by reference, which holds because the threads are joined before those
    // objects go away.
    clients.emplace_back([&, c] {
      // An exception that left the thread function would end the whole test program through
      // std::terminate.
      try {
        THttpTestClient client = THttpTestClient::Unix(server->ApiSocket());
        const auto headers = Login(client);
        for (int round = 0; round < kRounds; ++round) {
          const std::string name = "client" + std::to_string(c) + "-" + std::to_string(round);
          const THttpAnswer added =
              client.Request("POST", "/v1/contacts", NewContact(name), headers);
          if (added.Status != 201) {
            fail("POST " + std::to_string(added.Status) + " " + added.Body);
            // Without a created contact there is no key for the remaining steps of this round.
            continue;
          }
          ++created;
          const json contact = json::parse(added.Body);
          const std::string key = std::to_string(contact.at("CONTACT_INT").get<long long>());
          // Changes only the company. The GET that follows then checks that the contact still has
          // the name this client gave it, and not that of another client.
          const THttpAnswer changed =
              client.Request("PATCH", "/v1/contacts/" + key,
                             json{{"COMPANY_NAME", name + " changed"}}.dump(), headers);
          if (changed.Status != 200 ||
              json::parse(changed.Body).at("COMPANY_NAME") != name + " changed")
            fail("PATCH " + std::to_string(changed.Status) + " " + changed.Body);
          const THttpAnswer one = client.Request("GET", "/v1/contacts/" + key, "", headers);
          if (one.Status != 200 || json::parse(one.Body).at("CONTACT_NAME") != name)
            fail("GET one " + std::to_string(one.Status) + " " + one.Body);
          const THttpAnswer list = client.Request("GET", "/v1/contacts?limit=50", "", headers);
          if (list.Status != 200 || !json::parse(list.Body).is_array())
            fail("GET list " + std::to_string(list.Status) + " " + list.Body);
        }
      } catch (const std::exception& e) {
        fail(std::string("client: ") + e.what());
      }
    });
  }
  for (std::thread& client : clients)
    client.join();
  // The streamed part is evaluated only when the expectation fails, so front() is never called on
  // an empty vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
  // 64 clients with 6 rounds each make 384 contacts.
  EXPECT_EQ(created.load(), kClients * kRounds);
  EXPECT_EQ(server->Stop(SIGTERM), 0);
  // Counts in the file itself after the server has ended: a lost or doubled write changes the
  // number even if every answer looked right.
  EXPECT_EQ(Column(Database(), "select count(*) from CONTACTS where COMPANY_NAME like '% changed'"),
            std::vector<std::string>{std::to_string(kClients * kRounds)});
}

// kill -9 while four clients write: what the server answered 201 is stored,
// the file passes SQLite's integrity check, and a new server serves it.
TEST_F(ApiStressTest, AKilledServerKeepsEveryWriteItAnswered) {
  auto server = StartServer();
  std::mutex answeredLock;
  std::set<std::string> answered;
  std::atomic<bool> stop{false};
  std::atomic<int> count{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      try {
        THttpTestClient client = THttpTestClient::Unix(server->ApiSocket());
        const auto headers = Login(client);
        for (int i = 0; !stop; ++i) {
          const std::string name = "writer" + std::to_string(w) + "-" + std::to_string(i);
          // A name is noted only after its 201 has arrived. A write that was stored but not yet
          // answered when the server died is missing from the set.
          if (client.Request("POST", "/v1/contacts", NewContact(name), headers).Status == 201) {
            const std::lock_guard<std::mutex> guard(answeredLock);
            answered.insert(name);
            ++count;
          }
        }
      } catch (const std::exception&) {
        // The server is gone: the connection broke mid-request.
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for enough answered writes so that the kill lands in a running stream; the deadline
  // keeps a stuck server from blocking the test forever.
  while (count < 200 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // stop is still false here, so the writers are sending when the signal arrives. The expected
  // status is 128 + 9 = 137.
  EXPECT_EQ(server->Stop(SIGKILL), 128 + SIGKILL);
  // Ends a writer that did not leave its loop through a broken connection; without it join could
  // wait forever.
  stop = true;
  for (std::thread& writer : writers)
    writer.join();
  // With only a few answered writes the checks below would prove little.
  ASSERT_GE(answered.size(), 200U);

  // The first access after the kill comes from the test: SQLite recovers what the dead process
  // left in its journal when the file is opened and read.
  EXPECT_EQ(Column(Database(), "pragma integrity_check"), std::vector<std::string>{"ok"});
  const std::vector<std::string> stored =
      Column(Database(), "select CONTACT_NAME from CONTACTS where COMPANY_NAME = 'Stress Ltd'");
  const std::set<std::string> storedSet(stored.begin(), stored.end());
  // Checked in one direction only: the table may hold contacts whose answer never arrived, but
  // none that was answered may be missing.
  for (const std::string& name : answered)
    EXPECT_TRUE(storedSet.count(name)) << name << " was answered 201 but is not stored";

  auto successor = StartServer();
  THttpTestClient client = THttpTestClient::Unix(successor->ApiSocket());
  const auto headers = Login(client);
  const THttpAnswer list = client.Request("GET", "/v1/contacts?limit=10000", "", headers);
  ASSERT_EQ(list.Status, 200);
  // Compared with the stored rows, not with the answered ones, which may be fewer. It relies on
  // there being no more than 10000 contacts, the largest limit a list takes.
  EXPECT_EQ(json::parse(list.Body).size(), stored.size());
}

struct TBadRequest {
  const char* Name;
  std::string Bytes;  // as written to the socket; "TOKEN" is replaced by a session's token
  int Status;         // 0: any 4xx
};

void PrintTo(const TBadRequest& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

// Builds the bytes by hand so that they can contain what an HTTP client would not send. TOKEN
// stays a placeholder, because the test parameters are made before any server has opened a
// session.
std::string Request(const std::string& aMethod, const std::string& aTarget,
                    const std::string& aBody = "",
                    const std::string& aContentType = "application/json") {
  std::string bytes =
      aMethod + " " + aTarget + " HTTP/1.1\r\nHost: zorbdb\r\nAuthorization: Bearer TOKEN\r\n";
  // POST and PATCH state a length even for an empty body; the other methods only when there is
  // one.
  if (!aBody.empty() || aMethod == "POST" || aMethod == "PATCH")
    bytes += "Content-Type: " + aContentType +
             "\r\nContent-Length: " + std::to_string(aBody.size()) + "\r\n";
  return bytes + "\r\n" + aBody;
}

const std::string kInjection = "x'; DROP TABLE CONTACTS; --";
// kInjection percent-encoded, for use in a request target, where a raw space would end the target.
const std::string kInjectionQuery = "x%27%3B%20DROP%20TABLE%20CONTACTS%3B%20--";

// ApiStressTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second testing::Test.
class ApiBadInputTest : public ApiStressTest, public testing::WithParamInterface<TBadRequest> {};

// Each request is refused with a 4xx; afterwards the server answers a good
// request on a new connection and the database holds what it held.
TEST_P(ApiBadInputTest, IsRefusedAndChangesNothing) {
  const TBadRequest& c = GetParam();
  auto server = StartServer();
  THttpTestClient setup = THttpTestClient::Unix(server->ApiSocket());
  const auto headers = Login(setup);
  // Gives the table one known row, so that a dropped, emptied or extended table shows in the
  // comparison at the end.
  ASSERT_EQ(setup.Request("POST", "/v1/contacts", NewContact("kept"), headers).Status, 201);
  // Joins all contacts into one text, here "kept/Stress Ltd".
  const std::vector<std::string> before =
      Column(Database(), "select group_concat(CONTACT_NAME || '/' || COMPANY_NAME) from CONTACTS");
  const std::string token = headers.front().second.substr(std::string("Bearer ").size());

  std::string bytes = c.Bytes;
  // Replaces the first TOKEN only, which is the one in the Authorization header. Bytes without it,
  // as in HugeHeader, are sent as they are.
  if (const std::size_t at = bytes.find("TOKEN"); at != std::string::npos)
    bytes.replace(at, 5, token);
  THttpTestClient attacker = THttpTestClient::Unix(server->ApiSocket());
  try {
    const THttpAnswer answer = attacker.Raw(bytes);
    // Status 0 leaves the code open, but an answer that does arrive must still be a 4xx.
    if (c.Status != 0) {
      EXPECT_EQ(answer.Status, c.Status) << answer.Body;
    }
    EXPECT_GE(answer.Status, 400) << answer.Body;
    EXPECT_LT(answer.Status, 500) << answer.Body;
  } catch (const std::runtime_error&) {
    // A request cut short may be closed without an answer.
    EXPECT_EQ(c.Status, 0);
  }

  // A new connection, since the server may have closed the one that carried the bad request.
  THttpTestClient after = THttpTestClient::Unix(server->ApiSocket());
  EXPECT_EQ(after.Request("GET", "/v1/contacts", "", Login(after)).Status, 200);
  EXPECT_EQ(
      Column(Database(), "select group_concat(CONTACT_NAME || '/' || COMPANY_NAME) from CONTACTS"),
      before);
  EXPECT_EQ(Column(Database(), "pragma integrity_check"), std::vector<std::string>{"ok"});
  // Exit status 0 shows that the same process lived through the request and could still shut down
  // in order.
  EXPECT_EQ(server->Stop(SIGTERM), 0);
}

// Nested(3) gives "[[[]]]": the brackets always match, so the text is valid JSON at every depth.
std::string Nested(int aDepth) {
  return std::string(aDepth, '[') + std::string(aDepth, ']');
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ApiBadInputTest,
    testing::Values(
        // The body stops five bytes short; the server gives up on it.
        TBadRequest{"TruncatedBody",
                    [] {
                      // The length is computed from the whole body before the cut: Content-Length
                      // says 21, but only 16 bytes follow. The server waits for the rest until the
                      // configured timeout of one second.
                      const std::string whole =
                          Request("POST", "/v1/contacts", "{\"CONTACT_NAME\": \"a\"}");
                      return whole.substr(0, whole.size() - 5);
                    }(),
                    0},
        // Refused at 16 KiB; the rest may meet a closed connection.
        TBadRequest{"HugeHeader",
                    "GET /v1/contacts HTTP/1.1\r\nHost: z\r\nX-Big: " +
                        std::string(64 * 1024, 'a') + "\r\n\r\n",
                    0},
        TBadRequest{"InvalidUtf8InBody",
                    Request("POST", "/v1/contacts", "{\"CONTACT_NAME\": \"\xC3\x28\xFF\"}"), 400},
        TBadRequest{"InvalidUtf8InPath", Request("GET", "/v1/contacts/\xFF\xFE"), 0},
        TBadRequest{"DeeplyNestedJson", Request("POST", "/v1/contacts", Nested(100000)), 400},
        TBadRequest{"DeeplyNestedField",
                    Request("POST", "/v1/contacts", "{\"CONTACT_NAME\": " + Nested(50000) + "}"),
                    400},
        TBadRequest{"WrongType", Request("POST", "/v1/contacts", "{\"CONTACT_NAME\": 5}"), 400},
        TBadRequest{"UnknownField", Request("PATCH", "/v1/contacts/1", "{\"NO_SUCH\": \"x\"}"),
                    400},
        TBadRequest{"NotJson", Request("POST", "/v1/contacts", "name=x", "text/plain"), 415},
        // Refused on its header, before the body is sent.
        TBadRequest{"BodyTooLarge",
                    "POST /v1/contacts HTTP/1.1\r\nHost: z\r\nAuthorization: Bearer TOKEN\r\n"
                    "Content-Type: application/json\r\nContent-Length: 2097152\r\n\r\n",
                    413},
        TBadRequest{"InjectionInOrder", Request("GET", "/v1/contacts?order=" + kInjectionQuery),
                    400},
        TBadRequest{"InjectionInFilterName",
                    Request("GET", "/v1/contacts?" + kInjectionQuery + "=1"), 400},
        TBadRequest{"InjectionInLimit", Request("GET", "/v1/contacts?limit=" + kInjectionQuery),
                    400},
        TBadRequest{"InjectionInKey", Request("GET", "/v1/contacts/" + kInjectionQuery), 0},
        TBadRequest{"InjectionInView", Request("GET", "/v1/views/" + kInjectionQuery), 404},
        TBadRequest{"InjectionInStatistics",
                    Request("GET", "/v1/statistics/alerts?user=" + kInjectionQuery), 400},
        TBadRequest{"InjectionInFieldName",
                    Request("POST", "/v1/contact-fields",
                            json{{"FIELD_NAME", kInjection},
                                 {"FIELD_TYPE", "Text"},
                                 {"FIELD_SIZE", 10},
                                 {"PROMPT", "x"}}
                                .dump()),
                    400},
        TBadRequest{"InjectionInLogin",
                    Request("POST", "/v1/sessions",
                            json{{"login", kInjection}, {"password", kInjection}}.dump()),
                    401}),
    [](const testing::TestParamInfo<TBadRequest>& aInfo) { return aInfo.param.Name; });

}  // namespace
}  // namespace zorb::test
