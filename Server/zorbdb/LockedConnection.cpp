/*
 * Creates statements on the engine's shared connection and runs single ones under its lock, which
 * the guard releases even on a throw; reading rows after OpenLocked happens outside that lock.
 */
#include "Server/zorbdb/LockedConnection.h"

namespace zorb {

std::unique_ptr<TDBQuery> TLockedConnection::NewQuery() const {
  return std::make_unique<TDBQuery>(fConnection);
}

std::unique_ptr<TDBCommand> TLockedConnection::NewCommand() const {
  return std::make_unique<TDBCommand>(fConnection);
}

void TLockedConnection::OpenLocked(TDBQuery& aQuery, const std::string& aSQL) const {
  std::lock_guard guard(fLock);
  aQuery.Open(aSQL);
}

void TLockedConnection::ExecuteLocked(TDBCommand& aCommand, const std::string& aSQL) const {
  std::lock_guard guard(fLock);
  aCommand.Execute(aSQL);
}

}  // namespace zorb
