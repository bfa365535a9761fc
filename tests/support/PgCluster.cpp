/*
 * Runs a PostgreSQL server as a child process for tests. A constructor takes a temporary folder
 * and a port number, fills the data folder (from the initdb cache, or with pg_basebackup for a
 * standby), appends settings and calls Start, which forks the server and polls it until it
 * answers. fPid is the state that starting and stopping share: positive while there is a child to
 * signal and reap, -1 otherwise. SQL travels over a new libpq connection per Execute call, through
 * the Unix socket in the folder.
 */
#include "support/PgCluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zorb::test {

namespace {

const std::filesystem::path kBinFolder = "/usr/lib/postgresql/15/bin";

// The account the cluster belongs to: `postgres` for root, else this one.
struct Account {
  uid_t Uid;
  gid_t Gid;
};

Account ClusterAccount() {
  if (geteuid() != 0)
    return {geteuid(), getegid()};
  // getpwnam returns storage that a later lookup may overwrite, so the ids are copied out at once.
  const passwd* entry = getpwnam("postgres");
  if (!entry)
    throw std::runtime_error("PostgreSQL refuses root, and there is no postgres account to use");
  return {entry->pw_uid, entry->pw_gid};
}

// A TCP port nobody listens on now; the server's socket takes its number.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // The zeroed sin_port asks the kernel to choose an unused port; getsockname then writes the
  // chosen number back into this struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // The socket was only needed to learn the number; closing it leaves the port free for the server
  // to bind.
  close(fd);
  if (!bound)
    throw std::runtime_error(std::string("no free port: ") + std::strerror(errno));
  // The port is in network byte order: 5432 is stored as the bytes 0x15 0x38, which ntohs turns
  // back into 5432.
  return ntohs(address.sin_port);
}

// Gives the last 4000 bytes at most, where the cause of a failure usually stands: of a 10000-byte
// log, bytes 6000 to 9999. A log that cannot be opened gives empty text.
std::string ReadLog(const std::filesystem::path& aLog) {
  std::ifstream in(aLog);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

// Starts aProgram as aAccount with its output appended to aLog. With
// aDieWithParent the kernel sends the child SIGQUIT when this thread ends.
// Only async-signal-safe calls run between fork and exec: the arguments are
// made before.
pid_t Spawn(const std::filesystem::path& aProgram, const std::vector<std::string>& aArgs,
            const std::filesystem::path& aLog, const std::filesystem::path& aCwd,
            bool aDieWithParent) {
  const Account account = ClusterAccount();
  const bool switchAccount = geteuid() != account.Uid;
  std::vector<std::string> texts{aProgram.string()};
  texts.insert(texts.end(), aArgs.begin(), aArgs.end());
  std::vector<char*> argv;
  // argv points into the strings of texts, so texts must not change from here until execv.
  for (std::string& text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  const std::string log = aLog.string();
  const std::string cwd = aCwd.string();
  // Taken before the fork, so the child can tell whether its parent is still the same process.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  // The parent returns without knowing whether the program started; a failure shows later as exit
  // status 126 (setup) or 127 (exec). The child gives up its groups first and its user id last,
  // because after setuid it may no longer change groups.
  if (pid > 0)
    return pid;
  // The parent-death signal is cleared when the account changes: set it after.
  if (switchAccount &&
      (setgroups(0, nullptr) != 0 || setgid(account.Gid) != 0 || setuid(account.Uid) != 0))
    _exit(126);
  if (aDieWithParent) {
    // A parent that died before prctl took effect would send no signal; the child then has another
    // parent, and the getppid test makes it quit.
    if (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent)
      _exit(126);
  }
  // Opened after the account switch, so a new log belongs to the cluster's account. O_APPEND keeps
  // the output of earlier starts when the server is restarted.
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int in = open("/dev/null", O_RDONLY);
  if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 ||
      chdir(cwd.c_str()) != 0)
    _exit(126);
  execv(argv[0], argv.data());
  // Reached only when execv fails. _exit skips the exit handlers and stdio buffers that the child
  // inherited from the test process.
  _exit(127);
}

// Reaps the child and returns the raw wait status, to be read with WIFEXITED and WEXITSTATUS. A
// signal that interrupts waitpid does not mean the child ended, so the wait is repeated.
int WaitFor(pid_t aPid) {
  int status = 0;
  while (waitpid(aPid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// libpq wants PQfinish even after a failed connection attempt; the deleter also covers the paths
// that throw.
struct ConnectionDeleter {
  void operator()(PGconn* aConnection) const { PQfinish(aConnection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionDeleter>;
struct ResultDeleter {
  void operator()(PGresult* aResult) const { PQclear(aResult); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

}  // namespace

PgCluster::PgCluster(const Options& aOptions)
    : fFolder("/dev/shm"), fData(fFolder.Path() / "data"), fOptions(aOptions), fPort(FreePort()) {
  const Account account = ClusterAccount();
  // The server and the tools run as this account and create the data folder and their logs in
  // here.
  if (chown(Folder().c_str(), account.Uid, account.Gid) != 0)
    throw std::runtime_error("chown " + Folder().string() + ": " + std::strerror(errno));
  // MakeData stores its cache before the settings below are appended, so the cached copy keeps the
  // configuration as initdb wrote it.
  MakeData();
  // Speed over durability: the cluster lives as long as a test program.
  std::ofstream(fData / "postgresql.conf", std::ios::app)
      << "fsync = off\nfull_page_writes = off\n"
         "shared_buffers = 32MB\nmax_connections = 50\n";
  Start();
}

// Needs a running primary, which pg_basebackup reaches through the primary's socket folder. The
// copied postgresql.conf already holds the speed settings; -R adds what makes the copy start as a
// standby of that primary.
PgCluster::PgCluster(StandbyTag, const PgCluster& aPrimary)
    : fFolder("/dev/shm"),
      fData(fFolder.Path() / "data"),
      fOptions(aPrimary.fOptions),
      fPort(FreePort()) {
  const Account account = ClusterAccount();
  if (chown(Folder().c_str(), account.Uid, account.Gid) != 0)
    throw std::runtime_error("chown " + Folder().string() + ": " + std::strerror(errno));
  RunTool("pg_basebackup",
          {"-D", fData.string(), "-R", "-X", "stream", "-c", "fast", "-h",
           aPrimary.Folder().string(), "-p", std::to_string(aPrimary.fPort), "-U", "postgres"});
  // A standby that becomes the primary waits for no standby of its own.
  std::ofstream(fData / "postgresql.auto.conf", std::ios::app)
      << "synchronous_standby_names = ''\n";
  Start();
}

// The server has ended before the members are destroyed, so fFolder goes away with no process
// still writing to it.
PgCluster::~PgCluster() {
  Stop();
}

PgCluster& PgCluster::Shared() {
  static PgCluster cluster;
  return cluster;
}

// The part before the slash names no host; an absolute path as host makes libpq use the Unix
// socket in that folder, and the port selects the socket file. Nothing is escaped, so aDatabase
// must be valid in a URI as it stands.
std::string PgCluster::Uri(const std::string& aDatabase) const {
  return "postgresql://postgres@/" + aDatabase + "?host=" + Folder().string() +
         "&port=" + std::to_string(fPort);
}

// libpq pairs hosts and ports by position: folders /a and /b with ports 5001 and 5002 give
// host=/a,/b&port=5001,5002.
std::string PgCluster::MultiHostUri(const PgCluster& aFirst, const PgCluster& aSecond,
                                    const std::string& aDatabase) {
  return "postgresql://postgres@/" + aDatabase + "?host=" + aFirst.Folder().string() + "," +
         aSecond.Folder().string() + "&port=" + std::to_string(aFirst.fPort) + "," +
         std::to_string(aSecond.fPort) + "&target_session_attrs=read-write";
}

std::string PgCluster::Execute(const std::string& aSql, const std::string& aDatabase) const {
  const Connection connection(PQconnectdb(Uri(aDatabase).c_str()));
  if (PQstatus(connection.get()) != CONNECTION_OK)
    throw std::runtime_error(PQerrorMessage(connection.get()));
  // Without this libpq prints notices to stderr, such as the one DROP DATABASE IF EXISTS gives for
  // a missing database.
  PQsetNoticeProcessor(
      connection.get(), [](void*, const char*) {}, nullptr);
  const Result result(PQexec(connection.get(), aSql.c_str()));
  // A null result reads as PGRES_FATAL_ERROR, so it ends in the throw below.
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw std::runtime_error(aSql + ": " + PQresultErrorMessage(result.get()));
  // A statement without rows has no value to fetch. An SQL NULL also comes back as empty text, so
  // callers cannot tell the two apart.
  if (PQntuples(result.get()) == 0 || PQnfields(result.get()) == 0)
    return std::string();
  return PQgetvalue(result.get(), 0, 0);
}

void PgCluster::CreateDatabase(const std::string& aName) {
  // FORCE ends sessions still open in the old database. The two statements are sent separately
  // because PostgreSQL refuses both inside a transaction block, which a multi-statement PQexec
  // would form.
  Execute("DROP DATABASE IF EXISTS " + aName + " WITH (FORCE)");
  Execute("CREATE DATABASE " + aName + " TEMPLATE template0");
}

void PgCluster::MakeData() {
  namespace fs = std::filesystem;
  const Account account = ClusterAccount();
  const fs::path shared = "/dev/shm/zorb-pg15-initdb-" + std::to_string(account.Uid);
  std::error_code error;
  if (fs::exists(shared / "PG_VERSION", error)) {
    fs::copy(shared, fData, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // A copy made by root belongs to root, and PostgreSQL refuses a data folder that its account
    // does not own. lchown changes a symbolic link itself, not its target.
    if (geteuid() != account.Uid) {
      if (chown(fData.c_str(), account.Uid, account.Gid) != 0)
        throw std::runtime_error("chown " + fData.string() + ": " + std::strerror(errno));
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fData)) {
        if (lchown(entry.path().c_str(), account.Uid, account.Gid) != 0)
          throw std::runtime_error("chown " + entry.path().string() + ": " + std::strerror(errno));
      }
    }
    return;
  }
  RunTool("initdb", {"-D", fData.string(), "-U", "postgres", "--auth=trust", "-E", "UTF8",
                     "--locale=C", "--no-sync", "--no-instructions"});
  // Kept for the next clusters: copied under a name of this process and
  // renamed whole, so a cluster never starts from half a copy; a process
  // that lost the race removes its copy.
  const fs::path copy = shared.string() + "." + std::to_string(getpid());
  // Clears what an earlier process with the same pid may have left. Errors from here on are not
  // raised: fData is complete, and only the cache is lost.
  fs::remove_all(copy, error);
  fs::copy(fData, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  // rename does not replace a folder that has contents, so the first process to finish keeps its
  // copy in place.
  if (error || rename(copy.c_str(), shared.c_str()) != 0)
    fs::remove_all(copy, error);
}

void PgCluster::RunTool(const std::string& aProgram, const std::vector<std::string>& aArgs) const {
  const std::filesystem::path log = Folder() / (aProgram + ".log");
  const int status = WaitFor(Spawn(kBinFolder / aProgram, aArgs, log, Folder(), false));
  // A tool killed by a signal counts as failed too, as do the 126 and 127 of Spawn.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(aProgram + " failed: " + ReadLog(log));
}

void PgCluster::Start() {
  if (Running())
    return;
  // The port stays the same across restarts, so URIs handed out earlier remain valid. An empty -h
  // means no TCP socket at all.
  fPid = Spawn(kBinFolder / "postgres",
               {"-D", fData.string(), "-k", Folder().string(), "-p", std::to_string(fPort), "-h",
                fOptions.Tcp ? "127.0.0.1" : ""},
               Folder() / "postgres.log", Folder(), true);
  WaitUntilReady();
}

void PgCluster::WaitUntilReady() {
  const std::string uri = Uri();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (PQping(uri.c_str()) != PQPING_OK) {
    int status = 0;
    // WNOHANG gives 0 while the server lives. Once it has ended this call reaps it, so fPid is
    // reset and no later kill can hit a reused pid.
    if (waitpid(fPid, &status, WNOHANG) == fPid) {
      fPid = -1;
      throw std::runtime_error("postgres ended while starting: " +
                               ReadLog(Folder() / "postgres.log"));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // When a constructor is running, a throw skips ~PgCluster, so the child must be ended here.
      StopImmediately();
      throw std::runtime_error("postgres did not accept connections within 60 s: " +
                               ReadLog(Folder() / "postgres.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void PgCluster::Stop() {
  if (!Running())
    return;
  kill(fPid, SIGINT);
  WaitFor(fPid);
  fPid = -1;
}

// The server writes no shutdown checkpoint, so the next Start goes through recovery from the
// write-ahead log.
void PgCluster::StopImmediately() {
  if (!Running())
    return;
  kill(fPid, SIGQUIT);
  WaitFor(fPid);
  fPid = -1;
}

std::unique_ptr<PgCluster> PgCluster::MakeStandby(bool aSynchronous) {
  std::unique_ptr<PgCluster> standby(new PgCluster(StandbyTag(), *this));
  // Both loops share this deadline: if streaming takes 50 s, 10 s are left for becoming
  // synchronous.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Execute("SELECT count(*) FROM pg_stat_replication WHERE state = 'streaming'") == "0") {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("the standby did not stream within 60 s: " +
                               ReadLog(standby->Folder() / "postgres.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Set only once the standby streams; before that, commits here would wait for a standby that is
  // not there.
  if (aSynchronous) {
    Execute("ALTER SYSTEM SET synchronous_standby_names = '*'");
    Execute("SELECT pg_reload_conf()");
    // The reload only signals the server, so the new state is polled for.
    while (Execute("SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'") == "0") {
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("the standby did not become synchronous within 60 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return standby;
}

void PgCluster::Promote() {
  // pg_promote itself waits up to 60 s and returns a boolean, which libpq delivers as the text t
  // or f.
  if (Execute("SELECT pg_promote(true, 60)") != "t")
    throw std::runtime_error("the standby was not promoted within 60 s: " +
                             ReadLog(Folder() / "postgres.log"));
}

}  // namespace zorb::test
