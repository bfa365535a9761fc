// The transport with real sockets and a real HTTP client: keep-alive, the
// bounds it promises (connections, header and body size, idle and slow
// clients, workers), stopping with requests in flight, and TLS on TCP with a
// certificate made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Platform/Exceptions.h"
#include "Server/appserver/HttpServer.h"
#include "support/HttpTestClient.h"
#include "support/TestSupport.h"

namespace zorb::server {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::TempDir;
using test::THttpAnswer;
using test::THttpTestClient;

// A gate handlers wait at until the test opens it; counts who waits.
class TGate {
 public:
  // Handlers call this on worker threads. A caller counts itself before it blocks, so
  // WaitForWaiting sees it while it is held, and uncounts itself once the gate opens.
  void Pass() {
    std::unique_lock guard(fLock);
    ++fWaiting;
    fMost = std::max(fMost, fWaiting);
    // One condition variable serves both sides: the test waiting for a count and the handlers
    // waiting for fOpen. notify_all is needed, as notify_one could wake a held handler and leave
    // the test asleep.
    fChanged.notify_all();
    fChanged.wait(guard, [&] { return fOpen; });
    --fWaiting;
  }
  void WaitForWaiting(int aCount) {
    std::unique_lock guard(fLock);
    fChanged.wait(guard, [&] { return fWaiting >= aCount; });
  }
  void Open() {
    std::lock_guard guard(fLock);
    // Nothing sets this back to false, so a handler that arrives after the opening passes without
    // blocking.
    fOpen = true;
    fChanged.notify_all();
  }
  int Most() {
    std::lock_guard guard(fLock);
    return fMost;
  }

 private:
  std::mutex fLock;
  std::condition_variable fChanged;
  int fWaiting = 0;
  int fMost = 0;
  bool fOpen = false;
};

// Puts what the server parsed into one line, so a test can check method, target, peer, body and a
// header with a single comparison. Without an X-Test header the line ends in the blank after the
// bracket.
THttpResponse Echo(const THttpRequest& aRequest) {
  THttpResponse response;
  response.ContentType = "text/plain";
  response.Body = aRequest.Method + " " + aRequest.Target + " " + aRequest.Peer + " [" +
                  aRequest.Body + "] " + std::string(aRequest.Header("X-Test"));
  return response;
}

// Waits until aCondition holds; false after 10 s.
template <class F>
bool Eventually(F aCondition) {
  // The steady clock keeps the limit at 10 s even if the system time is changed during the run.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::yield();
  }
  return true;
}

// Looks for aText as a part of a single line. Lines may be added by server threads at a later
// moment, so the tests wrap this in Eventually rather than asking once.
bool Logged(const LogCapture& aLog, const std::string& aText) {
  const auto lines = aLog.Lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& aLine) {
    return aLine.find(aText) != std::string::npos;
  });
}

class HttpServerTest : public testing::Test {
 protected:
  // Listening comes before Start, so the socket exists by the time this returns and a test can
  // connect at once. Tests that need TLS on TCP build their server themselves.
  void Start(THttpHandler aHandler, const THttpLimits& aLimits = {}, int aWorkers = 2) {
    fServer = std::make_unique<THttpServer>(std::move(aHandler), aWorkers, aLimits);
    fServer->ListenUnix(Socket());
    fServer->Start();
  }
  std::string Socket() const { return fDir.File("api.sock"); }
  THttpTestClient Client() const { return THttpTestClient::Unix(Socket()); }

  TempDir fDir;
  LogCapture fLog;
  // Declared last and so destroyed first: the server goes while the log capture and the directory
  // holding its socket still exist. It outlives the locals of a test body, so a handler that
  // captures those by reference must have finished before the body returns.
  std::unique_ptr<THttpServer> fServer;
};

TEST_F(HttpServerTest, AnswersOnTheUnixSocketAndKeepsTheConnectionAlive) {
  Start(Echo);
  THttpTestClient client = Client();
  const THttpAnswer first =
      client.Request("POST", "/v1/echo?a=1", "body", {{"X-Test", "header value"}});
  EXPECT_EQ(first.Status, 200);
  EXPECT_EQ(first.Header("Content-Type"), "text/plain");
  // On the Unix socket the peer is given as the user id of the connecting process. Client and
  // server share this process here, hence getuid().
  EXPECT_EQ(first.Body,
            "POST /v1/echo?a=1 unix uid " + std::to_string(getuid()) + " [body] header value");
  EXPECT_TRUE(first.KeepAlive);
  const THttpAnswer second = client.Request("GET", "/again");
  EXPECT_EQ(second.Status, 200);
  // Two requests and still one connection: the second went over the first one's socket.
  EXPECT_EQ(fServer->ConnectionCount(), 1);
  EXPECT_TRUE(Eventually([&] { return Logged(fLog, "GET /again 200 "); }));
}

TEST_F(HttpServerTest, TheSocketFileIsOpenToEveryLocalAccountAndGoneAfterTheStop) {
  Start(Echo);
  // Connecting to a Unix socket on Linux needs write permission on its file, so other accounts can
  // reach the server only if the mode includes it.
  EXPECT_EQ(std::filesystem::status(Socket()).permissions(), std::filesystem::perms(0666));
  fServer->Stop(1s);
  EXPECT_FALSE(std::filesystem::exists(Socket()));
}

// Request holds the raw bytes to send, valid or not. Detail needs to be only a part of the
// answer's body, while Status must match exactly.
struct RefusalCase {
  const char* Name;
  THttpLimits Limits;
  std::string Request;
  int Status;
  const char* Detail;
};

// GoogleTest finds this by its name and shows the case name in its messages instead of the bytes
// of the struct.
void PrintTo(const RefusalCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

THttpLimits SmallLimits() {
  THttpLimits limits;
  // 1024 is 400 in hexadecimal, the size of the first chunk in the chunked case. That chunk fills
  // the limit exactly, and the one-byte chunk after it makes 1025.
  limits.MaxBodyBytes = 1024;
  limits.MaxHeaderBytes = 2048;
  return limits;
}

class HttpRefusalTest : public HttpServerTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(HttpRefusalTest, AnswersWithAProblemClosesAndServesOthersOn) {
  const RefusalCase& c = GetParam();
  Start(Echo, c.Limits);
  THttpTestClient client = Client();
  const THttpAnswer answer = client.Raw(c.Request);
  EXPECT_EQ(answer.Status, c.Status);
  EXPECT_EQ(answer.Header("Content-Type"), "application/problem+json");
  EXPECT_NE(answer.Body.find(c.Detail), std::string::npos) << answer.Body;
  EXPECT_FALSE(answer.KeepAlive);
  // After a refusal the server can't rely on where the next request starts, since unread body
  // bytes could be taken for one. The connection therefore has to end with the answer.
  EXPECT_TRUE(client.WaitForClose());
  // A new client is needed here, because the refused connection is gone.
  EXPECT_EQ(Client().Request("GET", "/next").Status, 200);
}

// The two body cases are over the limit by one byte, once announced by Content-Length and once
// found only by adding up chunks. The header case sends 3000 bytes against 2048. The case names
// become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRefusalTest,
    testing::Values(RefusalCase{"body_over_the_limit", SmallLimits(),
                                "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 1025\r\n\r\n" +
                                    std::string(1025, 'b'),
                                413, "larger than 1024 bytes"},
                    RefusalCase{"chunked_body_over_the_limit", SmallLimits(),
                                "POST /x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "400\r\n" +
                                    std::string(1024, 'b') + "\r\n1\r\nb\r\n0\r\n\r\n",
                                413, "larger than 1024 bytes"},
                    RefusalCase{"header_over_the_limit", SmallLimits(),
                                "GET /x HTTP/1.1\r\nHost: h\r\nX-Big: " + std::string(3000, 'h') +
                                    "\r\n\r\n",
                                431, "larger than 2048 bytes"},
                    RefusalCase{"not_http", {}, "HELLO THERE\r\n\r\n", 400, "not valid HTTP/1.1"},
                    RefusalCase{"bad_content_length",
                                {},
                                "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: many\r\n\r\n",
                                400,
                                "not valid HTTP/1.1"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(HttpServerTest, ABodyOverTheLimitIsRefusedBeforeTheClientSendsIt) {
  Start(Echo, SmallLimits());
  THttpTestClient client = Client();
  // Only the header goes out. The 413 must therefore come from the announced 5000 bytes against
  // the limit of 1024; a server that first read the body would wait for bytes that don't come.
  const THttpAnswer answer = client.Raw(
      "POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 5000\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(answer.Status, 413);
}

TEST_F(HttpServerTest, AClientThatWaitsForContinueGetsItAndThenItsAnswer) {
  Start(Echo, SmallLimits());
  THttpTestClient client = Client();
  // 100 is an interim answer: it ends neither the request nor the exchange. The final answer is
  // read after the four announced bytes are sent.
  EXPECT_EQ(client
                .Raw("POST /x HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\n"
                     "Expect: 100-continue\r\n\r\n")
                .Status,
            100);
  const THttpAnswer answer = client.Raw("abcd");
  EXPECT_EQ(answer.Status, 200);
  EXPECT_NE(answer.Body.find("[abcd]"), std::string::npos);
}

TEST_F(HttpServerTest, AnIdleConnectionIsClosedAfterTheIdleTime) {
  THttpLimits limits;
  limits.IdleTimeout = 100ms;
  Start(Echo, limits);
  THttpTestClient client = Client();
  EXPECT_EQ(client.Request("GET", "/").Status, 200);
  EXPECT_TRUE(client.WaitForClose());
  // The client has seen the close, but the server may count the connection out a little later, so
  // the count is polled.
  EXPECT_TRUE(Eventually([&] { return fServer->ConnectionCount() == 0; }));
}

TEST_F(HttpServerTest, AClientTooSlowToSendItsRequestIsCutOffAndLogged) {
  THttpLimits limits;
  limits.RequestTimeout = 100ms;
  Start(Echo, limits);
  THttpTestClient client = Client();
  // The blank line that ends a header is left out, so the request stays incomplete until the time
  // runs out.
  client.Write("GET /slow?secret=1 HTTP/1.1\r\nHost: h\r\n");
  EXPECT_TRUE(client.WaitForClose());
  // The entry has dashes where a served request shows method and target, as in "GET /again 200 ".
  EXPECT_TRUE(Eventually([&] { return Logged(fLog, "- - 408 "); }));
}

TEST_F(HttpServerTest, ConnectionsBeyondTheBoundWaitUntilOneCloses) {
  THttpLimits limits;
  limits.MaxConnections = 1;
  // Raised on worker threads and read by the test thread, hence atomic.
  std::atomic<int> answered{0};
  Start(
      [&](const THttpRequest& aRequest) {
        ++answered;
        return Echo(aRequest);
      },
      limits);
  // Held by pointer so that the test can close this connection at a chosen moment with reset().
  auto first = std::make_unique<THttpTestClient>(Client());
  EXPECT_EQ(first->Request("GET", "/first").Status, 200);
  THttpTestClient second = Client();  // queued by the kernel, not accepted
  second.Write("GET /second HTTP/1.1\r\nHost: h\r\n\r\n");
  // The answer on the first connection shows that the server is still working while the second
  // waits. The count of 2 then proves that /second hasn't reached the handler.
  EXPECT_EQ(first->Request("GET", "/first-again").Status, 200);
  EXPECT_EQ(answered.load(), 2);
  EXPECT_EQ(fServer->ConnectionCount(), 1);
  EXPECT_TRUE(Eventually([&] { return Logged(fLog, "1 connections open, its bound"); }));
  // Closing the first connection frees the single place. The request written earlier is then read
  // and answered without being sent again.
  first.reset();
  EXPECT_EQ(second.Read().Status, 200);
  EXPECT_EQ(answered.load(), 3);
}

TEST_F(HttpServerTest, NoMoreHandlersRunAtOnceThanThereAreWorkers) {
  TGate gate;
  Start(
      [&](const THttpRequest& aRequest) {
        gate.Pass();
        return Echo(aRequest);
      },
      {}, 2);
  std::vector<std::future<int>> answers;
  for (int i = 0; i < 4; ++i) {
    answers.push_back(
        std::async(std::launch::async, [&] { return Client().Request("GET", "/").Status; }));
  }
  // Returns once both workers are held in the gate, so the peak is at least 2 before it opens.
  gate.WaitForWaiting(2);
  // Four connections are open with two workers busy: the number of workers bounds the handlers,
  // not the connections.
  EXPECT_TRUE(Eventually([&] { return fServer->ConnectionCount() == 4; }));
  gate.Open();
  for (auto& answer : answers)
    EXPECT_EQ(answer.get(), 200);
  // The peak also covers the two requests that run after the opening. A third handler at the same
  // time would have made it 3.
  EXPECT_EQ(gate.Most(), 2);
}

TEST_F(HttpServerTest, AHandlerThatThrowsIsAnswered500AndTheServerServesOn) {
  Start([](const THttpRequest& aRequest) -> THttpResponse {
    if (aRequest.Target == "/fail")
      throw Exception("broken on purpose");
    return Echo(aRequest);
  });
  THttpTestClient client = Client();
  const THttpAnswer failed = client.Request("GET", "/fail");
  EXPECT_EQ(failed.Status, 500);
  EXPECT_EQ(failed.Header("Content-Type"), "application/problem+json");
  EXPECT_EQ(failed.Body.find("broken"), std::string::npos) << "no inner detail leaks out";
  EXPECT_EQ(client.Request("GET", "/fine").Status, 200);
  // The text of the exception is kept from the client but must be in the log, where the cause can
  // be found.
  EXPECT_TRUE(Eventually([&] { return Logged(fLog, "broken on purpose"); }));
}

TEST_F(HttpServerTest, StopAnswersTheRequestInFlightAndClosesIdleConnections) {
  TGate gate;
  Start([&](const THttpRequest& aRequest) {
    if (aRequest.Target == "/slow")
      gate.Pass();
    return Echo(aRequest);
  });
  THttpTestClient idle = Client();
  // A finished request makes sure this connection is accepted and idle before the stop begins.
  EXPECT_EQ(idle.Request("GET", "/").Status, 200);
  auto busy = std::async(std::launch::async, [&] { return Client().Request("GET", "/slow"); });
  gate.WaitForWaiting(1);
  // Stop blocks while a request is in flight, so it runs on its own thread and leaves this one
  // free to open the gate.
  auto stopped = std::async(std::launch::async, [&] { return fServer->Stop(10s); });
  // The close of the idle connection is the sign that the stop is under way. The attempt to
  // connect has to come after it, or it could still succeed.
  EXPECT_TRUE(idle.WaitForClose());
  EXPECT_THROW(Client(), std::exception) << "no longer accepting";
  gate.Open();
  const THttpAnswer answer = busy.get();
  EXPECT_EQ(answer.Status, 200);
  EXPECT_FALSE(answer.KeepAlive);
  // Stop returns the number of requests left unanswered: 0 here, 1 in the test below where the
  // grace runs out.
  EXPECT_EQ(stopped.get(), 0);
}

TEST_F(HttpServerTest, StopGivesUpOnRequestsThatOutlastTheGrace) {
  TGate gate;
  Start([&](const THttpRequest& aRequest) {
    gate.Pass();
    return Echo(aRequest);
  });
  auto busy = std::async(std::launch::async, [&] {
    try {
      return Client().Request("GET", "/stuck").Status;
    } catch (const std::exception&) {
      // 0 is no HTTP status, so it stands for a connection that ended without an answer.
      return 0;
    }
  });
  gate.WaitForWaiting(1);
  auto stopped = std::async(std::launch::async, [&] { return fServer->Stop(50ms); });
  // The gate must stay shut until this line is logged. Opened earlier, the handler could finish
  // within the 50 ms and the request would be answered after all.
  EXPECT_TRUE(Eventually([&] { return Logged(fLog, "stopped with 1 requests unanswered"); }));
  gate.Open();
  EXPECT_EQ(stopped.get(), 1);
  // The server is destroyed while the gate still exists, since its handler refers to the gate. It
  // also goes before busy.get(), which waits for the client to see its connection end.
  fServer.reset();
  EXPECT_EQ(busy.get(), 0);
}

// A certificate for "localhost" made by the openssl program.
class HttpTlsTest : public HttpServerTest {
 protected:
  // Each test gets a fresh key and certificate in its own directory. A failed ASSERT in SetUp
  // makes GoogleTest skip the test body, so no test runs without the files.
  void SetUp() override {
    const auto made = test::RunProgram(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
         "-keyout", fDir.File("key.pem"), "-out", fDir.File("cert.pem"), "-days", "2", "-subj",
         "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"},
        fDir.Path());
    ASSERT_EQ(made.ExitCode, 0) << made.StdErr;
  }
  TTlsFiles Files() const { return {fDir.File("cert.pem"), fDir.File("key.pem")}; }
};

TEST_F(HttpTlsTest, AnswersOverTlsOnTcpWithKeepAlive) {
  fServer = std::make_unique<THttpServer>(Echo, 2, THttpLimits{});
  // Port 0 lets the system choose a free port, so parallel runs don't collide. The chosen port is
  // returned for the client.
  const unsigned short port = fServer->ListenTls("127.0.0.1", 0, Files());
  fServer->Start();
  // The certificate is self-signed, so the same file serves the client as the authority to check
  // it against.
  THttpTestClient client = THttpTestClient::Tls(port, fDir.File("cert.pem"));
  const THttpAnswer first = client.Request("GET", "/v1/health");
  EXPECT_EQ(first.Status, 200);
  EXPECT_EQ(first.Body, "GET /v1/health 127.0.0.1 [] ");
  EXPECT_EQ(client.Request("GET", "/again").Status, 200);
  EXPECT_EQ(fServer->ConnectionCount(), 1);
  EXPECT_EQ(fServer->Stop(1s), 0);
}

TEST_F(HttpTlsTest, RefusesACertificateItCannotReadNamingTheFile) {
  THttpServer server(Echo, 1, THttpLimits{});
  try {
    // The key file exists and only the certificate is missing, so the message has to name the
    // right one of the two. The server isn't started: the refusal comes from ListenTls itself.
    server.ListenTls("127.0.0.1", 0, {fDir.File("missing.pem"), fDir.File("key.pem")});
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find(fDir.File("missing.pem")), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zorb::server
