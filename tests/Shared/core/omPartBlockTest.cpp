// Objects built by their class's Create take themselves and their parts from
// one heap block; parts stay valid however they are freed.
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Shared/core/TestRecords.h"
#include "Shared/core/omPartBlock.h"

namespace zorb::test {
namespace {

// The range is half-open: a part that starts exactly at aFirst + aBytes counts as outside. Only
// the start of the part is checked, not its end.
bool Inside(const void* aPart, const void* aFirst, std::size_t aBytes) {
  const auto* part = static_cast<const char*>(aPart);
  const auto* first = static_cast<const char*>(aFirst);
  return part >= first && part < first + aBytes;
}

TEST(PartBlockTest, ObjectsBuiltByCreateHoldTheirPropertiesInOneBlock) {
  TomPerson::ClassInfo()->Create();  // the class learns its size
  // The hint has to exceed sizeof(TomPerson), since the block must hold the properties as well as
  // the object itself.
  const std::size_t bytes = TomPerson::ClassInfo()->PartBytesHint.load();
  ASSERT_GT(bytes, sizeof(TomPerson));
  // This second object is the one examined: the hint was learned from the first, which is
  // destroyed at the end of its own statement.
  const std::unique_ptr<TOmObject> person = TomPerson::ClassInfo()->Create();
  for (const TOmProperty* property : *person) {
    EXPECT_TRUE(Inside(property, person.get(), bytes)) << property->FieldName();
  }
}

TEST(PartBlockTest, ObjectsOfABlockBehaveAsObjectsOfTheirOwn) {
  TomPerson::ClassInfo()->Create();
  const std::unique_ptr<TOmObject> built = TomPerson::ClassInfo()->Create();
  auto* person = static_cast<TomPerson*>(built.get());
  // A text of 100 characters outgrows the small buffer of common std::string implementations, so
  // the value owns storage apart from the block.
  person->fName->SetValue(std::string(100, 'n'));
  const std::unique_ptr<TOmObject> clone = built->Clone();
  EXPECT_EQ(static_cast<TomPerson*>(clone.get())->fName->Value(), std::string(100, 'n'));
  TomPerson own;
  EXPECT_EQ(own.PropertiesCount(), built->PropertiesCount());
}

TEST(PartBlockTest, APartOutlivesItsScopeAndItsSiblings) {
  void* kept = nullptr;
  std::vector<void*> others;
  {
    TomPartBlockScope scope(1024);
    // The first part is the one kept; with the three of 32 bytes it asks for 160 of the 1024
    // bytes, and it is freed last, long after the scope has ended.
    kept = AllocateObjectPart(64);
    for (int i = 0; i < 3; ++i)
      others.push_back(AllocateObjectPart(32));
  }
  for (void* part : others)
    FreeObjectPart(part);
  std::memset(kept, 0x5A, 64);  // still writable: the block waits for its last part
  EXPECT_EQ(static_cast<unsigned char*>(kept)[63], 0x5A);
  FreeObjectPart(kept);
}

TEST(PartBlockTest, PartsFreedWhileTheirScopeLivesLeaveTheBlockToTheOthers) {
  void* kept = nullptr;
  {
    TomPartBlockScope scope(1024);
    // Each part is freed before the next is taken, so the number of living parts falls back to
    // zero three times. The block must survive that while its scope lives, or the part taken next
    // would lie in freed memory.
    for (int i = 0; i < 3; ++i)
      FreeObjectPart(AllocateObjectPart(24));  // every part so far is gone again
    kept = AllocateObjectPart(40);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(kept) % alignof(std::int64_t), 0u);
  }
  std::memset(kept, 0x3C, 40);
  EXPECT_EQ(static_cast<unsigned char*>(kept)[39], 0x3C);
  FreeObjectPart(kept);
}

TEST(PartBlockTest, PartsPastTheBlockAndOutsideAnyScopeComeFromTheHeap) {
  std::vector<void*> parts;
  {
    // A block of 64 bytes has room for at most one part of 48, so the later ones must come from
    // elsewhere.
    TomPartBlockScope scope(64);
    for (int i = 0; i < 4; ++i) {
      parts.push_back(AllocateObjectPart(48));
      // Each part is filled with its own index, so parts that overlapped would show a wrong last
      // byte below.
      std::memset(parts.back(), i, 48);
    }
    // Requested also counts the parts that did not fit: 4 * 48 = 192 bytes from a scope of 64.
    EXPECT_GE(scope.Requested(), 4 * 48u);
  }
  parts.push_back(AllocateObjectPart(16));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(static_cast<unsigned char*>(parts[static_cast<std::size_t>(i)])[47], i);
  for (void* part : parts)
    FreeObjectPart(part);
  // Freeing a null part is allowed and does nothing the test could notice.
  FreeObjectPart(nullptr);
}

TEST(PartBlockTest, NestedScopesServeTheInnermostAndRestoreTheOuter) {
  TomPartBlockScope outer(256);
  void* first = AllocateObjectPart(16);
  void* inner = nullptr;
  {
    TomPartBlockScope nested(256);
    inner = AllocateObjectPart(16);
    EXPECT_EQ(nested.Requested(), outer.Requested());  // one part each so far
  }
  void* second = AllocateObjectPart(16);
  // After the nested scope ends, parts come from the outer block again, within 256 bytes of its
  // first part.
  EXPECT_TRUE(Inside(second, first, 256));
  EXPECT_FALSE(Inside(inner, first, 240));
  // The nested scope is already gone here, while the outer one still lives; its parts are freed
  // before it ends.
  FreeObjectPart(inner);
  FreeObjectPart(first);
  FreeObjectPart(second);
}

TEST(PartBlockTest, ObjectsOfOneBlockFreedOnOtherThreads) {
  TomPerson::ClassInfo()->Create();
  std::vector<std::unique_ptr<TOmObject>> people;
  for (int i = 0; i < 64; ++i)
    people.push_back(TomPerson::ClassInfo()->Create());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&people, t] {
      // Thread t takes the objects t, t + 4, t + 8 and so on, 16 of the 64 each. No element is
      // touched by two threads, and the vector itself is not resized, so no lock is needed.
      for (std::size_t i = static_cast<std::size_t>(t); i < people.size(); i += 4)
        people[i].reset();
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  // There is no value to compare: the test passes if the blocks survive being freed away from the
  // thread that built them.
  SUCCEED();
}

}  // namespace
}  // namespace zorb::test
