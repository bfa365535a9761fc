// A real PostgreSQL 15 server that a test process starts for itself.
//
// The cluster lives in a temporary folder of /dev/shm: `initdb` makes it
// (trust authentication, UTF8, locale C, fsync off) once per account, later
// clusters copy that (/dev/shm/zorb-pg15-initdb-<uid>, since ctest runs each
// test in a process of its own), and `postgres` runs as
// a child of the test process with the folder as its socket directory and a
// free port as the socket's number; it listens on no TCP address unless the
// options ask for it. When the process runs as root the cluster belongs to
// the `postgres` account (PostgreSQL refuses root) and the server runs as it.
//
// The server stops when the object is destroyed, and also on every other end
// of the test process (a crash, kill -9): it is started with the parent-death
// signal SIGQUIT, which the kernel sends when the thread that started it
// ends, so start clusters from the test's main thread. A folder of a process
// that was killed stays behind in /dev/shm.
//
// Not for use by several threads at once. Failures raise std::runtime_error
// with the server's or the tool's own words.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/TestSupport.h"

namespace zorb::test {

class PgCluster {
 public:
  struct Options {
    // Also listen on 127.0.0.1 at Port() (for tests that need TCP).
    bool Tcp = false;
  };

  // Makes a new cluster with initdb and starts it (a few seconds).
  PgCluster() : PgCluster(Options()) {}
  explicit PgCluster(const Options& aOptions);
  // Stops the server (fast shutdown) and removes the folder.
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // One cluster per test process, started on first use and stopped at exit,
  // so a test program pays for initdb once. Tests take a database of their
  // own in it (CreateDatabase) and must leave the server running.
  static PgCluster& Shared();

  // The libpq URI of database aDatabase as the superuser `postgres`:
  // "postgresql://postgres@/<db>?host=<folder>&port=<port>".
  std::string Uri(const std::string& aDatabase = "postgres") const;
  // A fresh empty database named aName (a plain lower-case identifier),
  // copied from template0; an existing one of that name is dropped first.
  void CreateDatabase(const std::string& aName);
  // Runs aSql (one or several statements) in database aDatabase; the first
  // column of the first row of the last result, or empty text.
  std::string Execute(const std::string& aSql, const std::string& aDatabase = "postgres") const;

  const std::filesystem::path& Folder() const { return fFolder.Path(); }
  int Port() const { return fPort; }
  bool Running() const { return fPid > 0; }

  // Starts the server of the folder again after a stop.
  void Start();
  // Fast shutdown (SIGINT): sessions are ended, then waited for.
  void Stop();
  // Immediate shutdown (SIGQUIT), as a crash of the machine would end it.
  void StopImmediately();

  // For failover tests: a streaming standby of this cluster made by
  // pg_basebackup -R in a folder of its own, started and connected. With
  // aSynchronous, this cluster waits for the standby at every commit
  // (synchronous_standby_names = '*'), so nothing committed is lost when
  // it fails.
  std::unique_ptr<PgCluster> MakeStandby(bool aSynchronous = true);
  // Makes a standby the new primary (pg_promote) and waits until it is.
  void Promote();
  // A URI over several clusters that connects to whichever accepts writes
  // (target_session_attrs=read-write), trying them in the order given.
  static std::string MultiHostUri(const PgCluster& aFirst, const PgCluster& aSecond,
                                  const std::string& aDatabase);

 private:
  struct StandbyTag {};
  PgCluster(StandbyTag, const PgCluster& aPrimary);

  // Runs a PostgreSQL program as the cluster's account and waits for it;
  // raises with its output when it fails.
  void RunTool(const std::string& aProgram, const std::vector<std::string>& aArgs) const;
  // The cluster's data folder: a copy of the account's initdb output kept
  // in /dev/shm, made by initdb when there is none yet.
  void MakeData();
  void WaitUntilReady();

  TempDir fFolder;
  std::filesystem::path fData;
  Options fOptions;
  int fPort = 0;
  pid_t fPid = -1;
};

}  // namespace zorb::test
