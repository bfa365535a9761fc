// Costs of the object model's hot paths: GUID text, building and dirty-checking
// records, sorting large sets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Platform/DateUtils.h"
#include "Platform/GuidGenerator.h"
#include "Shared/core/omCore.h"

namespace zorb {
namespace {

// The size is a power of two so that the callers can wrap their index with "& 1023": after 1023
// comes 1024 & 1023, which is 0. Creating the GUIDs beforehand keeps that cost out of the timed
// loops.
std::vector<TGUID> SomeGuids() {
  std::vector<TGUID> guids(1024);
  for (TGUID& guid : guids) {
    guid = CreateGUID();
  }
  return guids;
}

// The straightforward version: one formatting call.
std::string GuidToTextByFormat(const TGUID& aGuid) {
  // Two braces, 32 hex digits and four hyphens make 38 characters, plus one for the terminator
  // that snprintf writes.
  char text[39];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", aGuid.D1,
                aGuid.D2, aGuid.D3, aGuid.D4[0], aGuid.D4[1], aGuid.D4[2], aGuid.D4[3], aGuid.D4[4],
                aGuid.D4[5], aGuid.D4[6], aGuid.D4[7]);
  return std::string(text, 38);
}

void BM_GuidToText_Table(benchmark::State& state) {
  const std::vector<TGUID> guids = SomeGuids();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GuidToText(guids[i++ & 1023]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuidToText_Table);

void BM_GuidToText_Snprintf(benchmark::State& state) {
  const std::vector<TGUID> guids = SomeGuids();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GuidToTextByFormat(guids[i++ & 1023]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuidToText_Snprintf);

// ---- a record of 25 columns ----

const TOmPropertyDef kDefs[25] = {
    {"REC_INT", "", {pfPrimaryKey}},
    {"REC_GUID", "", {pfRecordGuid, pfWritable}},
    {"NAME", "", {pfNullable, pfWritable}},
    {"FIRST_NAME", "", {pfNullable, pfWritable}},
    {"LAST_NAME", "", {pfNullable, pfWritable}},
    {"EMAIL", "", {pfNullable, pfWritable}},
    {"PHONE", "", {pfNullable, pfWritable}},
    {"STREET", "", {pfNullable, pfWritable}},
    {"CITY", "", {pfNullable, pfWritable}},
    {"ZIP", "", {pfNullable, pfWritable}},
    {"COUNTRY", "", {pfNullable, pfWritable}},
    {"DEPT_INT", "", {pfNullable, pfWritable}},
    {"LEVEL", "", {pfNullable, pfWritable}},
    {"PRIORITY", "", {pfNullable, pfWritable}},
    {"VISITS", "", {pfNullable, pfWritable}},
    {"SCORE", "", {pfNullable, pfWritable}},
    {"RATE", "", {pfNullable, pfWritable}},
    {"BALANCE", "", {pfNullable, pfWritable}},
    {"ACTIVE", "", {pfWritable}},
    {"LOCKED", "", {pfWritable}},
    {"BIRTHDAY", "", {pfNullable, pfWritable}},
    {"CREATED_ON", "", {pfWritable}},
    {"MODIFIED_ON", "", {pfWritable}},
    {"CREATED_BY", "", {pfWritable}},
    {"MODIFIED_BY", "", {pfWritable}},
};

class TomWide : public TomRecord<TomWide, "TomWide">, public IOmDbTable, public IomDBObject {
 public:
  // The creation order gives each property its index, which must match kDefs. The sort data below
  // relies on it with unchecked casts: 4 is LAST_NAME, 11 DEPT_INT, 12 LEVEL and 15 SCORE.
  TomWide() {
    fId = new TomIntegerProperty(this, &kDefs[0], -1);
    new TomGuidProperty(this, &kDefs[1], NewRecordGuid());
    for (int i = 2; i <= 10; ++i) {
      new TomStringProperty(this, &kDefs[i]);
    }
    for (int i = 11; i <= 14; ++i) {
      new TomIntegerProperty(this, &kDefs[i]);
    }
    new TomDoubleProperty(this, &kDefs[15]);
    new TomDoubleProperty(this, &kDefs[16]);
    new TomCurrencyProperty(this, &kDefs[17]);
    new TomBooleanProperty(this, &kDefs[18], true);
    new TomBooleanProperty(this, &kDefs[19]);
    new TomDateProperty(this, &kDefs[20]);
    new TomDateTimeProperty(this, &kDefs[21], kCreatedOn);
    new TomDateTimeProperty(this, &kDefs[22], kCreatedOn);
    // A fixed stamp: the environment lookup is not what is measured here.
    new TomStringProperty(this, &kDefs[23], "DOMAIN\\user on HOST");
    new TomStringProperty(this, &kDefs[24], "DOMAIN\\user on HOST");
  }
  std::string GetTableName() const override { return "WIDE"; }
  TOmProperty* GetPrimaryInt() const override { return fId; }

  // A TDateTime counts days, so adding 0.5 makes this noon on 5 March 2024. Being static, it is
  // computed once and no clock is read while objects are built.
  static inline const TDateTime kCreatedOn = EncodeDate(2024, 3, 5) + 0.5;
  TomIntegerProperty* fId;
};

// The object is local to the loop, so the time covers creating and destroying all 25 properties,
// the new record GUID included.
void BM_BuildObject25(benchmark::State& state) {
  for (auto _ : state) {
    TomWide object;
    benchmark::DoNotOptimize(object.PropertiesCount());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildObject25);

// A clean object: IsDirty scans every column.
void BM_IsDirty25_Clean(benchmark::State& state) {
  TomWide object;
  // Brings the new object into the clean state first; a column still marked dirty could end the
  // scan early.
  object.UpdateState(omCompositeScope);
  for (auto _ : state) {
    benchmark::DoNotOptimize(object.IsDirty());
  }
}
BENCHMARK(BM_IsDirty25_Clean);

// Each round measures both answers of IsDirty, first with all columns marked and then after
// UpdateState has cleared them. It ends clean, so the next round starts from the same state.
void BM_SetAllDirtyAndCheck25(benchmark::State& state) {
  TomWide object;
  for (auto _ : state) {
    object.SetAllDirty(omComponentScope, true);
    benchmark::DoNotOptimize(object.IsDirty());
    object.UpdateState(omComponentScope);
    benchmark::DoNotOptimize(object.IsDirty());
  }
}
BENCHMARK(BM_SetAllDirtyAndCheck25);

// ---- sorting 100,000 objects ----

constexpr int kSortCount = 100000;

// Objects with random department (few values), name, score and level.
struct SortData {
  // This struct owns the objects and deletes them; the sets in RunSort only borrow them.
  std::vector<TOmObject*> Objects;

  SortData() {
    // The fixed seed yields the same sequence on each run, so timings are compared on equal data.
    std::mt19937 random(2024);
    for (int i = 0; i < kSortCount; ++i) {
      auto* object = new TomWide;
      object->fId->SetValue(i + 1);
      // Departments run from 1 to 20, so about 5,000 objects share each one. Names are drawn from
      // 50,000 values, which leaves many duplicates, while levels from 0 to 999,999 seldom repeat.
      static_cast<TomIntegerProperty*>(object->GetProperty(11))->SetValue(1 + random() % 20);
      static_cast<TomStringProperty*>(object->GetProperty(4))
          ->SetValue("Name" + std::to_string(random() % 50000));
      static_cast<TomDoubleProperty*>(object->GetProperty(15))->SetValue((random() % 100000) / 7.0);
      static_cast<TomIntegerProperty*>(object->GetProperty(12))->SetValue(random() % 1000000);
      Objects.push_back(object);
    }
  }
  ~SortData() {
    for (TOmObject* object : Objects) {
      delete object;
    }
  }
};

// Built once, on the first sort benchmark, and shared by all three; sorting rearranges the set and
// leaves this vector in its original order.
const SortData& Data() {
  static const SortData data;
  return data;
}

// Runs aSort on the set refilled in the original order before each run.
template <class TSort>
void RunSort(benchmark::State& state, const TSort& aSort) {
  const SortData& data = Data();
  TomObjectSet set(TomWide::ClassInfo());
  for (auto _ : state) {
    // The refill happens with the clock stopped. Without it, every run after the first would sort
    // a set that is already in order.
    state.PauseTiming();
    // Passing false empties the set without deleting the objects, which are still needed for the
    // next refill.
    set.Clear(false);
    for (TOmObject* object : data.Objects) {
      set.Add(object);
    }
    state.ResumeTiming();
    aSort(set);
  }
  // The set must be empty before it goes out of scope, because its objects belong to Data() and
  // are used again by the next benchmark.
  set.Clear(false);
  state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_Sort100k_ByInteger(benchmark::State& state) {
  const TOmProperty* level = TomWide::GetTypedTemplate()->GetProperty(12);
  RunSort(state, [level](TomObjectSet& aSet) { aSet.SortByProperty(level, sdAscending); });
}
BENCHMARK(BM_Sort100k_ByInteger)->Unit(benchmark::kMillisecond);

void BM_Sort100k_ByText(benchmark::State& state) {
  const TOmProperty* name = TomWide::GetTypedTemplate()->GetProperty(4);
  RunSort(state, [name](TomObjectSet& aSet) { aSet.SortByProperty(name, sdAscending); });
}
BENCHMARK(BM_Sort100k_ByText)->Unit(benchmark::kMillisecond);

void BM_Sort100k_ByThree(benchmark::State& state) {
  // Held in a local so that the template outlives the property pointers stored in the sort order.
  const std::shared_ptr<TomWide> wide = TomWide::GetTypedTemplate();
  // Department, name, score. With only 20 departments the name is compared often, whereas a tie on
  // both is rare and seldom reaches the score.
  const TomPropArray order{wide->GetProperty(11), wide->GetProperty(4), wide->GetProperty(15)};
  RunSort(state, [&order](TomObjectSet& aSet) { aSet.SortByProperties(order, sdAscending); });
}
BENCHMARK(BM_Sort100k_ByThree)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorb

BENCHMARK_MAIN();
