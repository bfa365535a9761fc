#include "Platform/PipeServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "support/TestSupport.h"

namespace zorb {
namespace {

std::string UniquePipeName() {
  static int counter = 0;
  return "zorb_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// A client of the pipe: connects on construction (or later, when asked to
// wait), leaves on destruction.
class PipeClient {
 public:
  explicit PipeClient(const std::string& aName, bool aConnectNow = true) : fName(aName) {
    fFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (aConnectNow) {
      Connect();
    }
  }
  ~PipeClient() { close(fFd); }
  bool Connect() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, fName.data(), fName.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + fName.size());
    fConnected = connect(fFd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    return fConnected;
  }
  bool Connected() const { return fConnected; }
  // Hangs up but keeps the descriptor, so that no descriptor is freed.
  void Leave() { shutdown(fFd, SHUT_RDWR); }

 private:
  std::string fName;
  int fFd;
  bool fConnected = false;
};

// Waits until aDone() holds, at most 20 seconds; answers aDone().
bool WaitUntil(const std::function<bool()>& aDone) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!aDone() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return aDone();
}

std::size_t CountLines(const test::LogCapture& aLog, const std::string& aPart) {
  const auto lines = aLog.Lines();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
    return l.find(aPart) != std::string::npos;
  }));
}

// The process out of file descriptors: the limit lowered and every descriptor
// below it taken, so the next one asked for fails with EMFILE. Ending it frees
// them and restores the limit.
class DescriptorShortage {
 public:
  DescriptorShortage() {
    getrlimit(RLIMIT_NOFILE, &fSaved);
    fSpare = open("/dev/null", O_RDONLY | O_CLOEXEC);
    rlimit lowered = fSaved;
    lowered.rlim_cur = std::min<rlim_t>(fSaved.rlim_cur, 64);
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = fcntl(fSpare, F_DUPFD_CLOEXEC, 0)) >= 0;) {
      fTaken.push_back(fd);
    }
    fExhausted = errno == EMFILE;
  }
  ~DescriptorShortage() { End(); }
  bool Exhausted() const { return fExhausted; }
  void End() {
    for (const int fd : fTaken) {
      close(fd);
    }
    fTaken.clear();
    if (fSpare >= 0) {
      close(fSpare);
      setrlimit(RLIMIT_NOFILE, &fSaved);
      fSpare = -1;
    }
  }

 private:
  rlimit fSaved{};
  int fSpare = -1;
  std::vector<int> fTaken;
  bool fExhausted = false;
};

constexpr const char* kCannotAccept = "cannot accept clients";
constexpr const char* kAcceptsAgain = "accepts clients again";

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

// Out of descriptors, accept fails while the listener stays readable; the
// thread must not poll it again at once. It waits for a descriptor it frees
// itself (a client leaving) and counts every client it gets to.
TEST(PipeServerTest, OutOfDescriptorsItWaitsInsteadOfSpinning) {
  EventLog events;
  test::LogCapture log;
  TPipeServer server(UniquePipeName());
  server.SetAcceptRetryDelay(std::chrono::hours(1));  // only freed descriptors wake it
  events.Attach(server);
  server.SetActive(true);
  PipeClient first(server.PipeName());
  ASSERT_EQ(events.WaitFor(1).size(), 1u);
  std::vector<std::unique_ptr<PipeClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<PipeClient>(server.PipeName(), false));
  }

  DescriptorShortage shortage;
  ASSERT_TRUE(shortage.Exhausted());
  for (const auto& client : waiting) {
    ASSERT_TRUE(client->Connect());  // queued: connecting takes no descriptor here
  }
  // A spinning thread wakes thousands of times while this waits.
  WaitUntil([&] { return CountLines(log, kCannotAccept) > 0 || server.WakeCount() > 10000; });
  ASSERT_EQ(CountLines(log, kCannotAccept), 1u);
  const std::uint64_t wakesWhenStuck = server.WakeCount();

  // The server closes the first client's socket, and that one descriptor
  // lets exactly one waiting client in.
  first.Leave();
  auto seen = events.WaitFor(3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].Kind, '-');
  EXPECT_EQ(seen[1].Count, 0);
  EXPECT_EQ(seen[2].Kind, '+');
  EXPECT_EQ(seen[2].Count, 1);
  EXPECT_LE(server.WakeCount(), wakesWhenStuck + 2);
  EXPECT_EQ(CountLines(log, kCannotAccept), 1u);  // still short: not logged again

  // With descriptors to spare, both others get in (at once, or when the next
  // client leaves), and every event carries the count of its moment.
  shortage.End();
  waiting[0]->Leave();
  seen = events.WaitFor(6);
  ASSERT_EQ(seen.size(), 6u);
  int count = 0;
  for (const auto& event : seen) {
    count += event.Kind == '+' ? 1 : -1;
    EXPECT_EQ(event.Count, count);
  }
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& e) { return e.Kind == '+'; }),
            4);
  EXPECT_EQ(server.ClientCount(), 2);
  EXPECT_TRUE(WaitUntil([&] { return CountLines(log, kAcceptsAgain) == 1; }));
  EXPECT_EQ(CountLines(log, kCannotAccept), 1u);
}

// Descriptors freed elsewhere in the process are found by retrying after the delay.
TEST(PipeServerTest, OutOfDescriptorsItRetriesAfterTheDelay) {
  EventLog events;
  test::LogCapture log;
  TPipeServer server(UniquePipeName());
  server.SetAcceptRetryDelay(std::chrono::milliseconds(5));
  events.Attach(server);
  server.SetActive(true);
  PipeClient client(server.PipeName(), false);

  DescriptorShortage shortage;
  ASSERT_TRUE(shortage.Exhausted());
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(WaitUntil([&] { return CountLines(log, kCannotAccept) > 0; }));
  shortage.End();

  const auto seen = events.WaitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Kind, '+');
  EXPECT_EQ(seen[0].Count, 1);
  EXPECT_TRUE(WaitUntil([&] { return CountLines(log, kAcceptsAgain) == 1; }));
  EXPECT_EQ(CountLines(log, kCannotAccept), 1u);  // however many retries failed
}

}  // namespace
}  // namespace zorb
