// The engine's database connections: one on SQLite, several on PostgreSQL,
// where statements of different threads can run at once. An operation leases
// a connection for exactly as long as it needs one.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/DataAccess.h"
#include "Server/zorbdb/LockedConnection.h"

namespace zorb {

class TConnectionPool {
 public:
  // Opens aSize connections (at least one) of the connection definition
  // aDefName; raises what opening the first failing one raised, having
  // closed those opened before.
  TConnectionPool(const std::string& aDefName, int aSize);
  TConnectionPool(const TConnectionPool&) = delete;
  TConnectionPool& operator=(const TConnectionPool&) = delete;

  class TLease;

  // A connection for the calling thread. A thread that holds one of this
  // pool's connections already gets the same one again (so code called from
  // inside an operation, such as an object's constructor during a list
  // query, sees the operation's transaction and cannot wait for itself);
  // otherwise the first free one, waiting until one is given back. With one
  // connection, a lease is its lock, re-entrant per thread: a thread inside
  // LockedFirst()'s Hold() gets it again too.
  TLease Lease();

  int Size() const { return static_cast<int>(fSlots.size()); }
  // The first connection; with one, the only one.
  TDBConnection& First() { return fSlots.front()->Connection; }
  // The first connection with the lock every lease of it takes, for code
  // that takes the lock around each statement itself (TLockedConnection)
  // rather than holding a lease.
  TLockedConnection LockedFirst() {
    return TLockedConnection(fSlots.front()->Connection, fSlots.front()->Lock);
  }
  TDBDialect Dialect() const { return fSlots.front()->Connection.Dialect(); }
  // Closes every connection. No lease may be held.
  void Close();

 private:
  struct TSlot {
    TDBConnection Connection;
    // Held by the lease's thread while it holds the slot, so that the
    // commands' TLockedConnection, which takes it again, runs on it.
    std::recursive_mutex Lock;
    std::thread::id Owner;
    int Depth = 0;
  };

  void Release(TSlot& aSlot);

  std::mutex fMutex;
  std::condition_variable fReleased;
  std::vector<std::unique_ptr<TSlot>> fSlots;
};

// One thread's hold on a connection of the pool; given back when the last
// lease of the thread on it ends. Used by the thread that took it only.
class TConnectionPool::TLease {
 public:
  TLease(TLease&& aOther) noexcept : fPool(aOther.fPool), fSlot(aOther.fSlot) {
    aOther.fSlot = nullptr;
  }
  TLease& operator=(TLease&&) = delete;
  ~TLease();

  TDBConnection& Connection() const { return fSlot->Connection; }
  // The connection with its lock, for the engine's commands.
  TLockedConnection Locked() const { return TLockedConnection(fSlot->Connection, fSlot->Lock); }

 private:
  friend class TConnectionPool;
  TLease(TConnectionPool& aPool, TSlot& aSlot) : fPool(&aPool), fSlot(&aSlot) {}

  TConnectionPool* fPool;
  TSlot* fSlot;
};

}  // namespace zorb
