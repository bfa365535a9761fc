// The engine's one connection together with the lock that serialises its use,
// as the engine hands them to the code of its commands.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Platform/DataAccess.h"

namespace zorb {

// Non-owning: both the connection and the lock belong to the engine and must
// outlive this object. Any thread may use it; every member that touches the
// connection holds the lock for exactly that call, except under Hold().
class TLockedConnection {
 public:
  TLockedConnection(TDBConnection& aConnection, std::recursive_mutex& aLock)
      : fConnection(aConnection), fLock(aLock) {}

  // Fresh query and command objects on the connection; the caller frees them.
  std::unique_ptr<TDBQuery> NewQuery() const;
  std::unique_ptr<TDBCommand> NewCommand() const;

  // Each holds the lock exactly around the one open or execute, also when it fails.
  void OpenLocked(TDBQuery& aQuery, const std::string& aSQL) const;
  void ExecuteLocked(TDBCommand& aCommand, const std::string& aSQL) const;

  // Takes the lock for a run of statements (a transaction) and keeps it until
  // the returned guard ends. Inside it, open and execute directly on the query
  // and command objects. The lock is re-entrant on its thread.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Hold() const {
    return std::unique_lock(fLock);
  }

  // The connection itself, for a TDBTransaction under Hold().
  TDBConnection& Connection() const { return fConnection; }

 private:
  TDBConnection& fConnection;
  std::recursive_mutex& fLock;
};

}  // namespace zorb
