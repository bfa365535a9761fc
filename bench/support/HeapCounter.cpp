/*
 * Replaces the global operator new and delete with versions that keep two atomic totals of the
 * memory now allocated, which HeapCount reads.
 */
#include "bench/support/HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free themselves, which GCC cannot see.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long long> gLiveBytes{0};
std::atomic<long long> gLiveBlocks{0};
}  // namespace

void* operator new(std::size_t aSize) {
  void* p = std::malloc(aSize);
  if (!p)
    throw std::bad_alloc();
  gLiveBytes += static_cast<long long>(malloc_usable_size(p));
  ++gLiveBlocks;
  return p;
}
void operator delete(void* aPointer) noexcept {
  if (!aPointer)
    return;
  // The size is read before the free, while the block still exists; it is the figure operator new
  // added, so the totals balance.
  gLiveBytes -= static_cast<long long>(malloc_usable_size(aPointer));
  --gLiveBlocks;
  std::free(aPointer);
}
void operator delete(void* aPointer, std::size_t) noexcept {
  operator delete(aPointer);
}

namespace zorb::bench {

THeapCount HeapCount() {
  return {gLiveBytes.load(), gLiveBlocks.load()};
}

}  // namespace zorb::bench
