// The engine's list queries on several threads while a class's template is
// built for the first time, or freed and rebuilt.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "Server/zorbdb/EngineFixture.h"
#include "Shared/core/omCore.h"

namespace zorb {
namespace {

constexpr int kThreads = 8;
constexpr int kRows = 20;

const TOmPropertyDef kGadgetInt{"GADGET_INT", "", {pfReadOnly, pfPrimaryKey}};
const TOmPropertyDef kGadgetName{"NAME", "", {pfWritable}};
const TOmPropertyDef kGadgetSize{"SIZE", "", {pfNullable, pfWritable}};

// Counts constructor runs over the whole process and is not reset between tests. It is atomic
// because the query threads build gadgets at the same time.
std::atomic<int> gGadgetsBuilt{0};

// Used by this file only, so that its template is first built by the threads.
class TomGadget : public TomRecord<TomGadget, "TomGadget">, public IOmDbTable, public IomDBObject {
 public:
  TomGadget() {
    fInt = new TomIntegerProperty(this, &kGadgetInt);
    fName = new TomStringProperty(this, &kGadgetName);
    fSize = new TomIntegerProperty(this, &kGadgetSize);
    ++gGadgetsBuilt;
  }
  std::string GetTableName() const override { return "GADGETS"; }
  TOmProperty* GetPrimaryInt() const override { return fInt; }

  TomIntegerProperty* fInt;
  TomStringProperty* fName;
  TomIntegerProperty* fSize;
};

class TemplateThreadTest : public test::EngineFixture {
 protected:
  // The inserts leave out GADGET_INT, so SQLite numbers the rows itself. Row i gets NAME 'g<i>'
  // and SIZE i, which is what QueryAllGadgets checks. The connection definition serves this set-up
  // only and is deleted at the end.
  void PrepareDatabase(const std::string& aPath) override {
    ConnectionManager().AddConnectionDef("gadget_schema", "SQLite", {"database=" + aPath});
    TDBConnection connection;
    connection.SetConnectionDefName("gadget_schema");
    connection.Open();
    std::string sql =
        "create table GADGETS (GADGET_INT integer primary key, NAME text, SIZE integer);";
    for (int i = 1; i <= kRows; ++i) {
      sql += "insert into GADGETS (NAME, SIZE) values ('g" + std::to_string(i) + "', " +
             std::to_string(i) + ");";
    }
    TDBCommand(connection).Execute(sql);
    ConnectionManager().DeleteConnectionDef("gadget_schema");
  }

  // One list query in the form a screen makes it: a condition and an order
  // on properties of the template, which the caller holds meanwhile.
  bool QueryAllGadgets() {
    // The condition and the order below take raw property pointers from shape, so this shared
    // pointer has to outlive the Query call while another thread calls FreeTemplate.
    const std::shared_ptr<TomGadget> shape = TomGadget::GetTypedTemplate();
    TomObjectSet gadgets(TomGadget::ClassInfo());
    // "g%" matches all twenty names. Sorting by the number SIZE puts g1 first and g20 last;
    // sorting by NAME as text would end with g9.
    fEngine->Query(&gadgets, std::make_shared<TomPropertyIsValue>(shape->fName, "g%"),
                   {shape->fSize}, -1);
    if (gadgets.Count() != kRows) {
      return false;
    }
    const auto* first = static_cast<const TomGadget*>(gadgets.GetObject(0));
    const auto* last = static_cast<const TomGadget*>(gadgets.GetObject(kRows - 1));
    return first->fSize->Value() == 1 && last->fName->Value() == "g" + std::to_string(kRows);
  }
};

TEST_F(TemplateThreadTest, EightThreadsMakeTheFirstListQueryOfAClass) {
  // A gadget built earlier in this process, for instance by the other test, would spoil both the
  // first build and the exact count at the end.
  if (gGadgetsBuilt != 0) {
    GTEST_SKIP() << "needs a process in which no gadget was built yet (ctest runs one)";
  }
  // No thread passes the latch until all eight have arrived, so their first queries start
  // together.
  std::latch start(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      try {
        TomObjectSet gadgets(TomGadget::ClassInfo());
        fEngine->Query(&gadgets, nullptr, {}, -1);
        if (gadgets.Count() != kRows) {
          ++failures;
        }
      } catch (const std::exception& e) {
        // An exception that leaves a thread function ends the whole process, so it is turned into
        // a test failure here.
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  // 8 threads with 20 rows each make 160 objects, and the template makes 161. A second template
  // built in a race would raise the count to 162.
  EXPECT_EQ(failures, 0);
  // One template, and one object per row for each thread.
  EXPECT_EQ(gGadgetsBuilt, 1 + kThreads * kRows);
}

TEST_F(TemplateThreadTest, FreeTemplateRacesWithListQueries) {
  constexpr int kQueryThreads = 4;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::atomic<int> done{0};
  // One more than the query threads, for the thread that frees the template.
  std::latch start(kQueryThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kQueryThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      try {
        for (int round = 0; round < kRounds; ++round) {
          if (!QueryAllGadgets()) {
            ++failures;
          }
          TomGadget probe;
          if (fEngine->Count(&probe, nullptr) != kRows) {
            ++failures;
          }
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
      // Stands after the catch block so that a failed thread is counted too; otherwise the freeing
      // thread would wait for it without end.
      ++done;
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    int frees = 0;
    // Goes on freeing while a query thread still runs, and at least ten times even if the queries
    // finish first.
    while (done < kQueryThreads || frees < 10) {
      TomGadget::FreeTemplate();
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
