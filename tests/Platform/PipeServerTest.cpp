#include "Platform/PipeServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/TestSupport.h"

namespace zorb {
namespace {

std::string UniquePipeName() {
  static int counter = 0;
  return "zorb_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// A client of the pipe: connects on construction, leaves on destruction.
class PipeClient {
 public:
  explicit PipeClient(const std::string& aName) {
    fFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, aName.data(), aName.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + aName.size());
    fConnected = connect(fFd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  }
  ~PipeClient() { close(fFd); }
  bool Connected() const { return fConnected; }

 private:
  int fFd;
  bool fConnected = false;
};

// Records the events a server raises and lets a test wait for a number of them.
class EventLog {
 public:
  void Attach(TPipeServer& aServer) {
    aServer.OnPipeConnect = [this](TPipeServer& s, HPIPE h) { Add('+', h, s.ClientCount()); };
    aServer.OnPipeDisconnect = [this](TPipeServer& s, HPIPE h) { Add('-', h, s.ClientCount()); };
  }

  struct Event {
    char Kind;
    HPIPE Pipe;
    int Count;
  };

  std::vector<Event> WaitFor(std::size_t aCount) {
    std::unique_lock guard(fLock);
    fChanged.wait_for(guard, std::chrono::seconds(20), [&] { return fEvents.size() >= aCount; });
    return fEvents;
  }

 private:
  void Add(char aKind, HPIPE aPipe, int aCount) {
    std::lock_guard guard(fLock);
    fEvents.push_back({aKind, aPipe, aCount});
    fChanged.notify_all();
  }

  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<Event> fEvents;
};

TEST(PipeServerTest, RaisesConnectAndDisconnectWithTheCount) {
  TPipeServer server(UniquePipeName());
  EventLog events;
  events.Attach(server);
  server.SetActive(true);
  ASSERT_TRUE(server.Listening());
  {
    PipeClient client(server.PipeName());
    ASSERT_TRUE(client.Connected());
    const auto connected = events.WaitFor(1);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].Kind, '+');
    EXPECT_EQ(connected[0].Count, 1);
  }
  const auto all = events.WaitFor(2);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].Kind, '-');
  EXPECT_EQ(all[1].Pipe, all[0].Pipe);
  EXPECT_EQ(all[1].Count, 0);
  EXPECT_EQ(server.ClientCount(), 0);
}

TEST(PipeServerTest, ManyClientsAtOnceLeaveNoDescriptorBehind) {
  constexpr int kClients = 300;
  TPipeServer server(UniquePipeName());
  EventLog events;
  events.Attach(server);
  server.SetActive(true);
  const int baseline = test::OpenDescriptorCount();

  std::vector<std::thread> threads;
  std::mutex lock;
  std::vector<std::unique_ptr<PipeClient>> clients;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kClients / 4; ++i) {
        auto client = std::make_unique<PipeClient>(server.PipeName());
        std::lock_guard guard(lock);
        clients.push_back(std::move(client));
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (const auto& client : clients)
    ASSERT_TRUE(client->Connected());
  events.WaitFor(kClients);
  EXPECT_EQ(server.ClientCount(), kClients);

  clients.clear();
  const auto all = events.WaitFor(2 * kClients);
  EXPECT_EQ(all.size(), 2u * kClients);
  EXPECT_EQ(server.ClientCount(), 0);
  EXPECT_EQ(all.back().Count, 0);
  // The server closes a client's socket right after its disconnect event.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (test::OpenDescriptorCount() != baseline && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(test::OpenDescriptorCount(), baseline);
}

TEST(PipeServerTest, ANameInUseLeavesTheSecondServerActiveButQuiet) {
  TPipeServer first(UniquePipeName());
  first.SetActive(true);
  TPipeServer second(first.PipeName());
  EventLog events;
  events.Attach(second);
  second.SetActive(true);
  EXPECT_TRUE(second.Active());
  EXPECT_FALSE(second.Listening());
  PipeClient client(first.PipeName());
  EXPECT_TRUE(client.Connected());
  second.SetActive(false);
  EXPECT_FALSE(second.Active());
}

TEST(PipeServerTest, DeactivatingDropsClientsAndFreesTheName) {
  const int baseline = test::OpenDescriptorCount();
  TPipeServer server(UniquePipeName());
  EventLog events;
  events.Attach(server);
  server.SetActive(true);
  {
    PipeClient client(server.PipeName());
    events.WaitFor(1);
    server.SetActive(false);
    EXPECT_EQ(server.ClientCount(), 0);
  }
  EXPECT_EQ(test::OpenDescriptorCount(), baseline);
  server.SetActive(true);  // the name is free again
  EXPECT_TRUE(server.Listening());
}

}  // namespace
}  // namespace zorb
