#include "Shared/core/omPartBlock.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace zorb {

namespace {

// Every part starts with a header naming its block (null for a part of its
// own on the heap); one pointer wide, so parts are pointer-aligned.
constexpr std::size_t kHeader = kObjectPartAlignment;
static_assert(alignof(std::int64_t) <= kObjectPartAlignment &&
              alignof(double) <= kObjectPartAlignment);

constexpr std::size_t RoundUp(std::size_t aSize) {
  return (aSize + kObjectPartAlignment - 1) / kObjectPartAlignment * kObjectPartAlignment;
}

// A block's count starts this high while its scope lives, so that parts freed
// early never bring it to zero; the scope's end takes back the bias less the
// parts it handed out. One atomic operation per scope instead of one per part.
constexpr std::size_t kScopeBias = std::size_t{1} << 62;

thread_local TomPartBlockScope* tInnermost = nullptr;

}  // namespace

// The live parts of a block, plus the bias while its scope lives.
struct TomPartBlock {
  std::atomic<std::size_t> Live{kScopeBias};
};
static_assert(sizeof(TomPartBlock) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

namespace {

struct THeader {
  TomPartBlock* Block;
};
static_assert(sizeof(THeader) == kHeader);

void Release(TomPartBlock* aBlock, std::size_t aCount) noexcept {
  if (aBlock->Live.fetch_sub(aCount, std::memory_order_acq_rel) == aCount) {
    aBlock->~TomPartBlock();
    ::operator delete(aBlock);
  }
}

}  // namespace

TomPartBlockScope::TomPartBlockScope(std::size_t aBytes) : fOuter(tInnermost) {
  if (aBytes > 0) {
    // The block's own header keeps the heap's alignment in front of the parts.
    constexpr std::size_t kBlockHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    char* start = static_cast<char*>(::operator new(kBlockHeader + RoundUp(aBytes)));
    fBlock = new (start) TomPartBlock;
    fNext = start + kBlockHeader;
    fEnd = fNext + RoundUp(aBytes);
  }
  tInnermost = this;
}

TomPartBlockScope::~TomPartBlockScope() {
  tInnermost = fOuter;
  if (fBlock != nullptr) {
    Release(fBlock, kScopeBias - fParts);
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
      ++scope->fParts;
      block = scope->fBlock;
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
    Release(block, 1);
  }
}

}  // namespace zorb
