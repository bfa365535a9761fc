// Templates shared by threads: built once however many threads ask first, and
// freed while other threads hold and read them.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Shared/core/omCore.h"

namespace zorb {
namespace {

constexpr int kThreads = 8;
constexpr int kColumns = 40;

// Column definitions of static storage, so templates of every generation
// name the same ones.
const std::vector<TOmPropertyDef>& CrowdColumns() {
  // The lambda runs once, even when several threads arrive together, and completes the vector
  // before any constructor takes an element's address. Growing it later could move the elements
  // and leave those addresses dangling.
  static const std::vector<TOmPropertyDef> columns = [] {
    std::vector<TOmPropertyDef> defs;
    for (int i = 0; i < kColumns; ++i) {
      // Position and suffix agree, from COLUMN_0 to COLUMN_39, which is why the tests expect
      // GetProperty(3) to be COLUMN_3.
      defs.push_back({"COLUMN_" + std::to_string(i), "", {pfNullable, pfWritable}});
    }
    return defs;
  }();
  return columns;
}

// Counts completed TomCrowd constructors in the whole process. It is atomic because constructors
// may run on several threads at once.
std::atomic<int> gCrowdBuilt{0};

// Many columns, so that building one takes long enough for threads to meet.
class TomCrowd : public TomRecord<TomCrowd, "TomCrowd">, public IOmDbTable {
 public:
  TomCrowd() {
    for (const TOmPropertyDef& def : CrowdColumns()) {
      new TomStringProperty(this, &def, "default");
    }
    ++gCrowdBuilt;
  }
  std::string GetTableName() const override { return "CROWD"; }
};

TEST(TemplateThreadTest, ThreadsAskingFirstTogetherGetOneTemplate) {
  // The count is never reset, so an earlier test that built a TomCrowd in this process would make
  // the expected total of 1 meaningless.
  if (gCrowdBuilt != 0) {
    GTEST_SKIP() << "needs a process in which the template was never built (ctest runs one)";
  }
  std::latch start(kThreads);
  std::vector<std::shared_ptr<TOmObject>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop changes t, so it is captured by value. Each thread writes only its own element of a
    // vector sized beforehand, so no lock is needed, and the joins make the writes visible to the
    // checks.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      seen[t] = TomCrowd::ClassInfo()->GetTemplate();
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(gCrowdBuilt, 1);
  for (const auto& got : seen) {
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got, seen.front());
    EXPECT_EQ(got->PropertiesCount(), kColumns);
    EXPECT_NE(Supports<IOmDbTable>(got.get()), nullptr);
  }
}

TEST(TemplateThreadTest, ATemplateFreedWhileHeldStaysValidForItsHolder) {
  const std::shared_ptr<TomCrowd> held = TomCrowd::GetTypedTemplate();
  const TOmProperty* column = held->GetProperty(3);
  TomCrowd::FreeTemplate();
  EXPECT_EQ(column->FieldName(), "COLUMN_3");
  const std::shared_ptr<TomCrowd> rebuilt = TomCrowd::GetTypedTemplate();
  // Because held still owns the old object, the new one cannot reuse its address, so unequal
  // pointers do prove a rebuild.
  EXPECT_NE(rebuilt, held);
  EXPECT_EQ(rebuilt->GetProperty(3)->FieldName(), "COLUMN_3");
}

TEST(TemplateThreadTest, FreeTemplateRacesWithReaders) {
  constexpr int kReaders = 6;
  constexpr int kRounds = 400;
  std::atomic<int> readersDone{0};
  std::atomic<int> failures{0};
  // Six readers plus the freeing thread: all seven must arrive before any proceeds.
  std::latch start(kReaders + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) {
        const std::shared_ptr<TOmObject> shape = TomCrowd::ClassInfo()->GetTemplate();
        int index = -1;
        if (shape->PropertiesCount() != kColumns ||
            !shape->FindProperty(std::string_view("COLUMN_39"), index) || index != 39 ||
            Supports<IOmDbTable>(shape.get())->GetTableName() != "CROWD") {
          ++failures;
        }
        // Objects sorted by a template position keep that template alive.
        TomObjectSet set(TomCrowd::ClassInfo());
        set.Add();
        set.Add();
        set.SortByProperty(5, sdAscending);
        if (set.SortedByProperty()->FieldName() != "COLUMN_5") {
          ++failures;
        }
      }
      ++readersDone;
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    int frees = 0;
    // Freeing goes on until all six readers have finished, so it spans their 400 rounds, and
    // happens at least ten times even if they finish first.
    while (readersDone < kReaders || frees < 10) {
      TomCrowd::FreeTemplate();
      ++frees;
      std::this_thread::yield();
    }
  });
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace zorb
