#include "Server/zorbdb/ConnectionPool.h"

#include <algorithm>

namespace zorb {

TConnectionPool::TConnectionPool(const std::string& aDefName, int aSize) {
  const int size = std::max(aSize, 1);
  fSlots.reserve(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    auto slot = std::make_unique<TSlot>();
    slot->Connection.SetConnectionDefName(aDefName);
    slot->Connection.Open();  // those opened before close with fSlots when this raises
    fSlots.push_back(std::move(slot));
  }
}

TConnectionPool::TLease TConnectionPool::Lease() {
  const std::thread::id self = std::this_thread::get_id();
  if (fSlots.size() == 1) {
    // One connection: its lock alone is the engine lock, re-entrant on its
    // thread, and taken around each statement by TLockedConnection too.
    fSlots.front()->Lock.lock();
    return TLease(*this, *fSlots.front());
  }
  std::unique_lock guard(fMutex);
  for (const auto& slot : fSlots) {
    if (slot->Owner == self) {
      ++slot->Depth;
      return TLease(*this, *slot);
    }
  }
  TSlot* free = nullptr;
  fReleased.wait(guard, [&] {
    for (const auto& slot : fSlots) {
      if (slot->Depth == 0) {
        free = slot.get();
        return true;
      }
    }
    return false;
  });
  free->Owner = self;
  free->Depth = 1;
  // Taken after the pool's mutex is let go: Release holds the slot's lock
  // when it takes the pool's mutex, so the two are only ever taken in that
  // order. The slot is this thread's already, and its lock is free (Release
  // let it go with the slot).
  guard.unlock();
  free->Lock.lock();
  return TLease(*this, *free);
}

void TConnectionPool::Release(TSlot& aSlot) {
  if (fSlots.size() == 1) {
    aSlot.Lock.unlock();
    return;
  }
  {
    std::lock_guard guard(fMutex);
    if (--aSlot.Depth > 0)
      return;
    aSlot.Owner = std::thread::id();
    aSlot.Lock.unlock();
  }
  fReleased.notify_one();
}

void TConnectionPool::Close() {
  for (const auto& slot : fSlots) {
    if (slot->Connection.Connected())
      slot->Connection.Close();
  }
}

TConnectionPool::TLease::~TLease() {
  if (fSlot)
    fPool->Release(*fSlot);
}

}  // namespace zorb
