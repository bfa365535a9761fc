#include "Shared/core/omPartBlock.h"

#include <atomic>
#include <new>

namespace zorb {

namespace {

// Every part starts with a header naming its block (null for a part of its
// own on the heap); parts keep the alignment operator new gives.
constexpr std::size_t kAlignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr std::size_t kHeader = kAlignment;

constexpr std::size_t RoundUp(std::size_t aSize) {
  return (aSize + kAlignment - 1) / kAlignment * kAlignment;
}

thread_local TomPartBlockScope* tInnermost = nullptr;

}  // namespace

// The live parts of a block plus one while its scope lives.
struct TomPartBlock {
  std::atomic<std::size_t> Live{1};
};
static_assert(sizeof(TomPartBlock) <= kHeader);

namespace {

struct THeader {
  TomPartBlock* Block;
};
static_assert(sizeof(THeader) <= kHeader);

void Release(TomPartBlock* aBlock) noexcept {
  if (aBlock->Live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    aBlock->~TomPartBlock();
    ::operator delete(aBlock);
  }
}

}  // namespace

TomPartBlockScope::TomPartBlockScope(std::size_t aBytes) : fOuter(tInnermost) {
  if (aBytes > 0) {
    char* start = static_cast<char*>(::operator new(kHeader + RoundUp(aBytes)));
    fBlock = new (start) TomPartBlock;
    fNext = start + kHeader;
    fEnd = fNext + RoundUp(aBytes);
  }
  tInnermost = this;
}

TomPartBlockScope::~TomPartBlockScope() {
  tInnermost = fOuter;
  if (fBlock != nullptr) {
    Release(fBlock);
  }
}

void* AllocateObjectPart(std::size_t aSize) {
  const std::size_t size = kHeader + RoundUp(aSize);
  TomPartBlockScope* scope = tInnermost;
  char* chunk = nullptr;
  TomPartBlock* block = nullptr;
  if (scope != nullptr) {
    scope->fRequested += size;
    if (scope->fBlock != nullptr && size <= static_cast<std::size_t>(scope->fEnd - scope->fNext)) {
      chunk = scope->fNext;
      scope->fNext += size;
      block = scope->fBlock;
      block->Live.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (chunk == nullptr) {
    chunk = static_cast<char*>(::operator new(size));
  }
  new (chunk) THeader{block};
  return chunk + kHeader;
}

void FreeObjectPart(void* aPart) noexcept {
  if (aPart == nullptr) {
    return;
  }
  char* chunk = static_cast<char*>(aPart) - kHeader;
  TomPartBlock* block = reinterpret_cast<THeader*>(chunk)->Block;
  if (block == nullptr) {
    ::operator delete(chunk);
  } else {
    Release(block);
  }
}

}  // namespace zorb
