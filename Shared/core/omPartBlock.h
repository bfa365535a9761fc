// One heap block for an object and its parts. An object built by its class's
// virtual constructor (list queries, clones, sets) takes itself, its property
// list and its properties from one block, sized by what the class's objects
// took before, instead of one heap block for each.
#pragma once

#include <cstddef>
#include <new>

namespace zorb {

struct TomPartBlock;

// Parts are aligned for pointers and 64-bit values, not for the heap's 16
// bytes, so that a part's bookkeeping is one pointer; classes whose objects
// are parts refuse over-aligned members (their aligned operator new is deleted).
constexpr std::size_t kObjectPartAlignment = alignof(void*);

// Storage for a part of an object (the record object, a property, the property
// list): from the block of this thread's innermost TomPartBlockScope while it
// has room, else from the heap. Parts may be freed in any order and on any
// thread; a block goes back to the heap once its scope has ended and its last
// part is freed, so a part never outlives its storage.
void* AllocateObjectPart(std::size_t aSize);
void FreeObjectPart(void* aPart) noexcept;

// A block of aBytes for the parts built on this thread while the scope lives
// (parts go to the heap when aBytes is 0 or the block is full). Scopes nest:
// the innermost one serves.
class TomPartBlockScope {
 public:
  explicit TomPartBlockScope(std::size_t aBytes);
  ~TomPartBlockScope();
  TomPartBlockScope(const TomPartBlockScope&) = delete;
  TomPartBlockScope& operator=(const TomPartBlockScope&) = delete;

  // What the parts built in the scope took, bookkeeping included: the size of
  // a block that holds them all.
  std::size_t Requested() const { return fRequested; }

 private:
  friend void* AllocateObjectPart(std::size_t aSize);

  TomPartBlock* fBlock = nullptr;
  char* fNext = nullptr;
  char* fEnd = nullptr;
  std::size_t fRequested = 0;
  std::size_t fParts = 0;
  TomPartBlockScope* fOuter;
};

// The allocator of a container that is an object part.
template <class T>
struct TomPartAllocator {
  using value_type = T;

  TomPartAllocator() = default;
  template <class U>
  TomPartAllocator(const TomPartAllocator<U>&) noexcept {}

  T* allocate(std::size_t aCount) {
    return static_cast<T*>(AllocateObjectPart(aCount * sizeof(T)));
  }
  void deallocate(T* aPointer, std::size_t) noexcept { FreeObjectPart(aPointer); }

  template <class U>
  bool operator==(const TomPartAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace zorb
