#include "Platform/PipeServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "Platform/Exceptions.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

constexpr const char* kPipeName = "ZORB_Clients";

sockaddr_un SocketAddress(const std::string& aPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, aPath.data(), std::min(aPath.size(), sizeof address.sun_path - 1));
  return address;
}

// A client of the pipe at the socket file aPath: connects on construction (or
// later, when asked to wait), leaves on destruction.
class PipeClient {
 public:
  explicit PipeClient(const std::string& aPath, bool aConnectNow = true) : fPath(aPath) {
    fFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (aConnectNow) {
      Connect();
    }
  }
  ~PipeClient() { close(fFd); }
  bool Connect() {
    const sockaddr_un address = SocketAddress(fPath);
    fConnected = connect(fFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    return fConnected;
  }
  bool Connected() const { return fConnected; }
  // Hangs up but keeps the descriptor, so that no descriptor is freed.
  void Leave() { shutdown(fFd, SHUT_RDWR); }

 private:
  std::string fPath;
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

bool IsSocketFile(const std::string& aPath) {
  struct stat info {};
  return lstat(aPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Each test's servers keep their sockets in a folder of the test's own.
class PipeServerTest : public testing::Test {
 protected:
  void Place(TPipeServer& aServer) const { aServer.SetSocketFolder(fDir.Path().string()); }
  test::TempDir fDir;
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

TEST_F(PipeServerTest, RaisesConnectAndDisconnectWithTheCount) {
  TPipeServer server(kPipeName);
  Place(server);
  EventLog events;
  events.Attach(server);
  server.SetActive(true);
  ASSERT_TRUE(server.Listening());
  {
    PipeClient client(server.SocketPath());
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

TEST_F(PipeServerTest, ManyClientsAtOnceLeaveNoDescriptorBehind) {
  constexpr int kClients = 300;
  TPipeServer server(kPipeName);
  Place(server);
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
        auto client = std::make_unique<PipeClient>(server.SocketPath());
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

// A second server (another engine process) starts but leaves the live
// server's socket alone, also when it stops.
TEST_F(PipeServerTest, ALiveServersSocketIsLeftAlone) {
  EventLog events;
  test::LogCapture log;
  TPipeServer first(kPipeName);
  Place(first);
  events.Attach(first);
  first.SetActive(true);
  ASSERT_TRUE(first.Listening());
  TPipeServer second(kPipeName);
  Place(second);
  second.SetActive(true);
  EXPECT_TRUE(second.Active());
  EXPECT_FALSE(second.Listening());
  const std::string pipe = "Client pipe " + first.SocketPath();
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                pipe + " listens for clients",
                pipe + " is in use by another process; this process does not listen on it"}));
  second.SetActive(false);
  EXPECT_FALSE(second.Active());
  EXPECT_TRUE(IsSocketFile(first.SocketPath()));
  PipeClient client(first.SocketPath());
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(events.WaitFor(1).size(), 1u);
}

// A server that died left its socket file (and lock file) behind; nobody
// holds the lock, so the next server takes the name over.
TEST_F(PipeServerTest, AStaleSocketFileIsReplaced) {
  const std::string path = (fDir.Path() / kPipeName).string();
  {
    const int dead = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const sockaddr_un address = SocketAddress(path);
    ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(dead, 1), 0);
    close(dead);
    test::WriteFile(path + ".lock", "");
  }
  ASSERT_TRUE(IsSocketFile(path));
  ASSERT_FALSE(PipeClient(path).Connected());

  EventLog events;
  TPipeServer server(kPipeName);
  Place(server);
  events.Attach(server);
  server.SetActive(true);
  EXPECT_TRUE(server.Listening());
  PipeClient client(path);
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(events.WaitFor(1).size(), 1u);
}

TEST_F(PipeServerTest, TheSocketIsAFileInItsFolderThatEveryLocalUserMayConnectTo) {
  const std::filesystem::path folder = fDir.Path() / "zorb";  // made by the server
  EventLog events;
  TPipeServer server(kPipeName);
  server.SetSocketFolder(folder.string());
  events.Attach(server);
  server.SetActive(true);
  ASSERT_TRUE(server.Listening());
  EXPECT_EQ(server.SocketPath(), (folder / kPipeName).string());
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  ASSERT_EQ(lstat(server.SocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(info.st_uid, geteuid());
}

// Runs aJob in a child process that has become the unprivileged user
// "nobody"; answers its exit code (aJob's result), or -1 when that failed.
int RunAsNobody(const std::function<int()>& aJob) {
  const pid_t child = fork();
  if (child == 0) {
    // Only system calls from here on: the parent has threads.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      _exit(100);
    }
    _exit(aJob());
  }
  int status = -1;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) == 100) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// Another local user who starts first cannot put a socket of theirs where
// clients look for the engine's, and any local user reaches the engine.
TEST_F(PipeServerTest, AnotherAccountCannotTakeTheNameFirst) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "acting as another user needs root to become one";
  }
  std::filesystem::permissions(fDir.Path(), std::filesystem::perms(0755));
  const sockaddr_un address = SocketAddress((fDir.Path() / kPipeName).string());
  const int impostor = RunAsNobody([&address] {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : 1;
  });
  EXPECT_EQ(impostor, 1);

  EventLog events;
  TPipeServer server(kPipeName);
  Place(server);
  events.Attach(server);
  server.SetActive(true);
  ASSERT_TRUE(server.Listening());
  const int client = RunAsNobody([&address] {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    return connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : 1;
  });
  EXPECT_EQ(client, 0);
  EXPECT_EQ(events.WaitFor(2).size(), 2u);  // it came and went
}

struct UnsafeFolderCase {
  std::string Name;
  std::filesystem::perms Mode;
  uid_t Owner;  // -1: this process's account
  std::string Problem;
};

class PipeServerFolderTest : public PipeServerTest,
                             public testing::WithParamInterface<UnsafeFolderCase> {};

// Whoever else may write to the folder could put an impostor in the
// socket's place; such a folder is refused, and the server does not listen.
TEST_P(PipeServerFolderTest, AFolderOthersMayWriteToIsRefused) {
  const UnsafeFolderCase& c = GetParam();
  const std::filesystem::path folder = fDir.Path() / "zorb";
  std::filesystem::create_directory(folder);
  std::filesystem::permissions(folder, c.Mode);
  if (c.Owner != static_cast<uid_t>(-1)) {
    if (geteuid() != 0) {
      GTEST_SKIP() << "giving a folder to another account needs root";
    }
    ASSERT_EQ(chown(folder.c_str(), c.Owner, static_cast<gid_t>(-1)), 0);
  }
  test::LogCapture log;
  TPipeServer server(kPipeName);
  server.SetSocketFolder(folder.string());
  server.SetActive(true);
  EXPECT_TRUE(server.Active());
  EXPECT_FALSE(server.Listening());
  EXPECT_FALSE(std::filesystem::exists(folder / kPipeName));
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"Client pipe " + (folder / kPipeName).string() +
                                     " is not safe: its folder " + folder.string() + " " +
                                     c.Problem + "; this process does not listen on it"});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PipeServerFolderTest,
    testing::Values(UnsafeFolderCase{"WritableByAll", std::filesystem::perms(0777),
                                     static_cast<uid_t>(-1), "is writable by other accounts"},
                    UnsafeFolderCase{"WritableByItsGroup", std::filesystem::perms(0775),
                                     static_cast<uid_t>(-1), "is writable by other accounts"},
                    UnsafeFolderCase{"OfAnotherAccount", std::filesystem::perms(0755), 65534,
                                     "belongs to another account (uid 65534)"}),
    [](const testing::TestParamInfo<UnsafeFolderCase>& aInfo) { return aInfo.param.Name; });

TEST_F(PipeServerTest, NamesThatAreNoFileNameOrTooLongRaise) {
  for (const std::string& name :
       {std::string(), std::string("a/b"), std::string(".."), std::string(200, 'x')}) {
    TPipeServer server(name);
    Place(server);
    EXPECT_THROW(server.SetActive(true), Exception) << name;
    EXPECT_FALSE(server.Active());
  }
}

struct FolderChoiceCase {
  std::string Name;
  const char* RuntimeDirectory;
  const char* XdgRuntimeDir;
  bool Root;
  bool SystemFolderIsOurs;  // the stand-in for /run/zorb exists and is the account's
  std::string Expected;     // "<system>" for the stand-in
};

class SocketFolderChoiceTest : public testing::TestWithParam<FolderChoiceCase> {};

TEST_P(SocketFolderChoiceTest, TakesTheFirstFolderThatApplies) {
  const FolderChoiceCase& c = GetParam();
  test::TempDir dir;
  // An account other than root; when the tests run as root, one that owns nothing.
  const uid_t ordinary = geteuid() == 0 ? 54321 : geteuid();
  if (c.SystemFolderIsOurs && geteuid() == 0) {
    ASSERT_EQ(chown(dir.Path().c_str(), ordinary, static_cast<gid_t>(-1)), 0);
  }
  const std::string system = c.SystemFolderIsOurs ? dir.Path().string() : dir.File("missing");
  const std::string expected = c.Expected == "<system>" ? system : c.Expected;
  EXPECT_EQ(ChooseSocketFolder(c.RuntimeDirectory, c.XdgRuntimeDir, c.Root ? 0 : ordinary, system),
            expected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, SocketFolderChoiceTest,
    testing::Values(
        FolderChoiceCase{"ServiceFolderFirst", "/run/zorb", "/run/user/1000", false, false,
                         "/run/zorb"},
        FolderChoiceCase{"FirstOfSeveralServiceFolders", "/run/zorb:/run/other", nullptr, false,
                         false, "/run/zorb"},
        FolderChoiceCase{"LoginUsersFolder", nullptr, "/run/user/1000", false, false,
                         "/run/user/1000"},
        FolderChoiceCase{"EmptyOrRelativeValuesAreUnset", "", "run/user", false, false, ""},
        FolderChoiceCase{"RootTakesTheSystemFolder", nullptr, nullptr, true, false, "<system>"},
        FolderChoiceCase{"AnAccountThatOwnsTheSystemFolder", nullptr, nullptr, false, true,
                         "<system>"},
        FolderChoiceCase{"NoneForAnyoneElse", nullptr, nullptr, false, false, ""}),
    [](const testing::TestParamInfo<FolderChoiceCase>& aInfo) { return aInfo.param.Name; });

TEST_F(PipeServerTest, DeactivatingDropsClientsAndFreesTheName) {
  const int baseline = test::OpenDescriptorCount();
  TPipeServer server(kPipeName);
  Place(server);
  EventLog events;
  events.Attach(server);
  server.SetActive(true);
  {
    PipeClient client(server.SocketPath());
    events.WaitFor(1);
    server.SetActive(false);
    EXPECT_EQ(server.ClientCount(), 0);
  }
  EXPECT_EQ(test::OpenDescriptorCount(), baseline);
  // Neither the socket nor its lock is left behind.
  EXPECT_FALSE(std::filesystem::exists(fDir.Path() / kPipeName));
  EXPECT_FALSE(std::filesystem::exists(fDir.Path() / (std::string(kPipeName) + ".lock")));
  server.SetActive(true);  // the name is free again
  EXPECT_TRUE(server.Listening());
}

// Out of descriptors, accept fails while the listener stays readable; the
// thread must not poll it again at once. It waits for a descriptor it frees
// itself (a client leaving) and counts every client it gets to.
TEST_F(PipeServerTest, OutOfDescriptorsItWaitsInsteadOfSpinning) {
  EventLog events;
  test::LogCapture log;
  TPipeServer server(kPipeName);
  Place(server);
  server.SetAcceptRetryDelay(std::chrono::hours(1));  // only freed descriptors wake it
  events.Attach(server);
  server.SetActive(true);
  PipeClient first(server.SocketPath());
  ASSERT_EQ(events.WaitFor(1).size(), 1u);
  std::vector<std::unique_ptr<PipeClient>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(std::make_unique<PipeClient>(server.SocketPath(), false));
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
TEST_F(PipeServerTest, OutOfDescriptorsItRetriesAfterTheDelay) {
  EventLog events;
  test::LogCapture log;
  TPipeServer server(kPipeName);
  Place(server);
  server.SetAcceptRetryDelay(std::chrono::milliseconds(5));
  events.Attach(server);
  server.SetActive(true);
  PipeClient client(server.SocketPath(), false);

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
