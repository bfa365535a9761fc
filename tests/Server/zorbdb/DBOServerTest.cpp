/*
 * Takes the database server singleton through creation, use and destruction on a SQLite file in a
 * temporary folder, and checks what it leaves in the log. The file name goes into the server model
 * before a test first asks for the engine, because the connection definition is made from it at
 * creation unless one is registered already. Teardown frees the engine first, then the model and
 * the definition. The last test connects real local sockets and reads the client count from the
 * log.
 */
#include "Server/zorbdb/dmDBOServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "Platform/Exceptions.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::LogCapture;
using test::TempDir;

class DBOServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // A definition that is already registered is used unchanged, so one left behind would send
    // this test to another database file.
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
    TServerModel::GetSingleton().SetDatabaseName(fDir.File("helpdesk.db3"));
  }
  void TearDown() override {
    // Some tests have freed the engine themselves or never got one, so this call must also work
    // when there is none.
    TDBOServer::FreeSingleton();
    TServerModel::FreeSingleton();
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  }

  TempDir fDir;
};

// The lines of aLines that are not about the pipe being taken by another process.
std::vector<std::string> EngineLines(const std::vector<std::string>& aLines) {
  std::vector<std::string> result;
  // A line is kept unless it starts with the prefix. The filter makes the exact comparison of log
  // lines independent of other processes on the machine.
  std::copy_if(aLines.begin(), aLines.end(), std::back_inserter(result),
               [](const std::string& l) { return l.rfind("Client pipe ", 0) != 0; });
  return result;
}

TEST_F(DBOServerTest, CreationAndDestructionLogInOrder) {
  LogCapture log;
  EXPECT_EQ(DBEngine, nullptr);
  TDBOServer& engine = TDBOServer::GetSingleton();
  EXPECT_TRUE(engine.FDConnection1().Connected());
  EXPECT_EQ(DBEngine, &engine);
  EXPECT_TRUE(engine.ClientsPipeServer.Active());
  TDBOServer::FreeSingleton();
  EXPECT_EQ(DBEngine, nullptr);
  EXPECT_EQ(
      EngineLines(log.Lines()),
      (std::vector<std::string>{"SQLite version " + std::string(sqlite3_libversion()),
                                "Created TDBOServer Instance", "Destroyed TDBOServer Instance"}));
  EXPECT_TRUE(std::filesystem::exists(fDir.File("helpdesk.db3")));
}

TEST_F(DBOServerTest, GetDBEngineCreatesOnceAndReferencesDoNotOwn) {
  IomDBEngine* first = TDBOServer::GetDBEngine();
  IomDBEngine* second = TDBOServer::GetDBEngine();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, &TDBOServer::GetSingleton());
  first = nullptr;  // dropping a reference frees nothing
  EXPECT_TRUE(TDBOServer::GetSingleton().FDConnection1().Connected());
}

TEST_F(DBOServerTest, APreRegisteredDefinitionIsUsedUnchanged) {
  // The two file names differ, so the files on disk show which setting won: the registered
  // definition's file is created and the model's is not.
  const std::string hostChoice = fDir.File("host-choice.db3");
  ConnectionManager().AddConnectionDef(TDBOServer::kConnectionDefName, "SQLite",
                                       {"database=" + hostChoice});
  TServerModel::GetSingleton().SetDatabaseName(fDir.File("ignored.db3"));
  TDBOServer& engine = TDBOServer::GetSingleton();
  EXPECT_EQ(engine.FDConnection1().DatabasePath(), hostChoice);
  EXPECT_TRUE(std::filesystem::exists(hostChoice));
  EXPECT_FALSE(std::filesystem::exists(fDir.File("ignored.db3")));
  const auto def = ConnectionManager().FindConnectionDef(TDBOServer::kConnectionDefName);
  EXPECT_EQ(def->Params, std::vector<std::string>{"database=" + hostChoice});
}

TEST_F(DBOServerTest, TheDefinitionCarriesTheFourParameters) {
  TDBOServer::GetSingleton();
  const auto def = ConnectionManager().FindConnectionDef(TDBOServer::kConnectionDefName);
  ASSERT_TRUE(def);
  EXPECT_EQ(def->DriverID, "SQLite");
  EXPECT_EQ(def->Params,
            (std::vector<std::string>{"database=" + fDir.File("helpdesk.db3"), "Pooled=True",
                                      "Synchronous=Full", "SharedCache=False"}));
}

TEST_F(DBOServerTest, CloseDatabaseTwiceKeepsTheEngine) {
  TDBOServer& engine = TDBOServer::GetSingleton();
  engine.CloseDatabase();
  EXPECT_FALSE(engine.FDConnection1().Connected());
  // The second call finds the connection already closed and must change nothing. Closing the
  // database ends neither the engine nor its pipe server.
  engine.CloseDatabase();
  EXPECT_FALSE(engine.FDConnection1().Connected());
  EXPECT_EQ(&TDBOServer::GetSingleton(), &engine);
  EXPECT_TRUE(engine.ClientsPipeServer.Active());
}

TEST_F(DBOServerTest, ACreationErrorPropagatesAndLeavesNoEngine) {
  // The file exists but is no database, so opening it fails. The global pointer must stay null,
  // and the file must keep its contents and not be replaced by a new database.
  test::WriteFile(fDir.File("helpdesk.db3"), "not a database");
  EXPECT_THROW(TDBOServer::GetSingleton(), EDatabaseError);
  EXPECT_EQ(DBEngine, nullptr);
  EXPECT_EQ(test::ReadFile(fDir.File("helpdesk.db3")), "not a database");
}

TEST_F(DBOServerTest, UnknownPragmaAnswersFalseAndCountWithoutAnObjectFails) {
  TDBOServer& engine = TDBOServer::GetSingleton();
  EXPECT_FALSE(engine.Pragma("no_such_command", "", nullptr));
  EXPECT_THROW(engine.Count(nullptr, nullptr), Exception);
}

bool ConnectClient(const std::string& aPath, int& aFd) {
  // The descriptor is handed back through aFd even when connect fails. The path must be shorter
  // than sun_path, and the zeroed structure then supplies the terminating null.
  aFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, aPath.data(), aPath.size());
  return connect(aFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Polls until aCount client lines are there or 20 seconds have passed. On a timeout it returns
// what it has, so a caller that needs the count must check the size.
std::vector<std::string> WaitForClientLines(LogCapture& aLog, std::size_t aCount) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::vector<std::string> lines;
    for (const std::string& line : aLog.Lines()) {
      if (line[0] == '+' || line[0] == '-')
        lines.push_back(line);
    }
    if (lines.size() >= aCount || std::chrono::steady_clock::now() > deadline)
      return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(DBOServerTest, ClientsComingAndGoingAreLoggedWithTheCount) {
  TDBOServer& engine = TDBOServer::GetSingleton();
  // Other test processes may hold the well-known socket; use a folder of our own.
  engine.ClientsPipeServer.SetActive(false);
  engine.ClientsPipeServer.SetSocketFolder(fDir.Path().string());
  engine.ClientsPipeServer.SetActive(true);
  const std::string path = engine.ClientsPipeServer.SocketPath();

  LogCapture log;
  int first = -1, second = -1;
  ASSERT_TRUE(ConnectClient(path, first));
  // Waiting after each step fixes the order of the log lines. Without it the two connections, or a
  // connection and a close, could be logged in either order.
  WaitForClientLines(log, 1);
  ASSERT_TRUE(ConnectClient(path, second));
  WaitForClientLines(log, 2);
  close(first);
  WaitForClientLines(log, 3);
  close(second);
  const auto lines = WaitForClientLines(log, 4);
  ASSERT_EQ(lines.size(), 4u);
  // The rest of a line is the client's label followed by the count, so cutting at the first blank
  // leaves the label. Each disconnect line must repeat the label from its own connect line, while
  // the counts run 1, 2, 1, 0.
  const std::string h1 = lines[0].substr(std::strlen("+Client connected "));
  const std::string h2 = lines[1].substr(std::strlen("+Client connected "));
  EXPECT_EQ(lines[0], "+Client connected " + h1.substr(0, h1.find(' ')) + " count = 1");
  EXPECT_EQ(lines[1], "+Client connected " + h2.substr(0, h2.find(' ')) + " count = 2");
  EXPECT_EQ(lines[2], "-Client disconnected " + h1.substr(0, h1.find(' ')) + " count = 1");
  EXPECT_EQ(lines[3], "-Client disconnected " + h2.substr(0, h2.find(' ')) + " count = 0");
}

}  // namespace
}  // namespace zorb
