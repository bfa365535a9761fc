/*
 * Exercises an object set with small in-memory records: adding, removing, copying, sorting and
 * searching. Helpers build persons with keys counted from 1 and read a set back as a vector of
 * ages or names for comparison. A property sort leaves a mark in the set; a search by the marked
 * property bisects, and another one scans, so the order of sort, swap and search decides a result.
 * Added objects belong to the set until they are removed or cleared without deletion, so a test
 * that shares objects empties one holder before both are destroyed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "Platform/Exceptions.h"
#include "Shared/core/omCore.h"
#include "tests/Shared/core/TestRecords.h"

namespace zorb::test {
namespace {

using testing::ElementsAre;

// A negative aId leaves the key as the constructor set it. An age of 0 leaves the age null, and it
// then reads -1. The caller owns the result until it is added to a set.
TomPerson* NewPerson(int aId, const std::string& aName, int aAge) {
  auto* person = new TomPerson;
  if (aId >= 0) {
    person->fId->SetValue(aId);
  }
  person->fName->SetValue(aName);
  person->fAge->SetValue(aAge);
  return person;
}

std::vector<int> Ages(const TomObjectSet& aSet) {
  std::vector<int> ages;
  for (TOmObject* object : aSet) {
    ages.push_back(static_cast<TomPerson*>(object)->fAge->Value());
  }
  return ages;
}

std::vector<std::string> NamesOf(const TomObjectSet& aSet) {
  std::vector<std::string> names;
  for (TOmObject* object : aSet) {
    names.push_back(static_cast<TomPerson*>(object)->fName->Value());
  }
  return names;
}

// A set of people with the given ages, named p0, p1, ... in that order.
std::unique_ptr<TomObjectSet> People(const std::vector<int>& aAges) {
  // Keys start at 1 and names at 0: People({10, 20}) gives key 1, p0, age 10 and key 2, p1, age
  // 20.
  auto set = std::make_unique<TomObjectSet>(TomPerson::ClassInfo());
  for (std::size_t i = 0; i < aAges.size(); ++i) {
    set->Add(NewPerson(static_cast<int>(i + 1), "p" + std::to_string(i), aAges[i]));
  }
  return set;
}

const TomPerson* PersonTemplate() {
  // The shared pointer returned here is gone after the statement; the raw one stays good because
  // the class keeps its template. Calling FreeTemplate on TomPerson would end that.
  return TomPerson::GetTypedTemplate().get();
}

// ---- adding ----

TEST(ObjectSetTest, AddChecksTheClassAndLeavesTheSetUnchangedOnFailure) {
  TomObjectSet set(TomPerson::ClassInfo());
  // The item lives on the stack, so a refused add must not take it over: the set would free it on
  // destruction.
  TomItem item;
  ExpectInternalError([&] { set.Add(&item); }, "Internal Error (parameter aItem is not TomPerson).",
                      "omObjectSet.cpp");
  ExpectInternalError([&] { set.Add(nullptr, -1); },
                      "Internal Error (parameter aItem is not TomPerson).", "omObjectSet.cpp");
  ExpectInternalError([&] { set.Append(&item); },
                      "Internal Error (parameter aItem is not fObjectClass).", "omObjectSet.cpp");
  EXPECT_EQ(set.Count(), 0);
  set.Add(new TomEmployee);  // a derived class fits
  set.Append(new TomPerson);
  EXPECT_EQ(set.Count(), 2);
  EXPECT_EQ(set.listOf(), TomPerson::ClassInfo());
}

TEST(ObjectSetTest, AddInsertsBeforeAPositionOrAppends) {
  auto set = People({1, 2});
  // Starting from ages 1, 2 the new person goes to position 0; Add(1) builds one at position 1 and
  // Add() one at the end, position 4 of five.
  TomPerson* first = static_cast<TomPerson*>(set->Add(NewPerson(9, "new", 0), 0));
  EXPECT_EQ(set->GetObject(0), first);
  TOmObject* built = set->Add(1);
  EXPECT_EQ(set->GetIndex(built), 1);
  EXPECT_EQ(built->ClassType(), TomPerson::ClassInfo());
  TOmObject* last = set->Add();
  EXPECT_EQ(set->GetIndex(last), 4);
  EXPECT_THROW(set->Add(7), EListError);
  TomPerson stray;
  EXPECT_THROW(set->Add(&stray, 9), EListError);
  EXPECT_EQ(set->Count(), 5);
}

TEST(ObjectSetTest, PositionsOutsideTheListRaiseListErrors) {
  auto set = People({1, 2});
  EXPECT_THROW(set->GetObject(2), EListError);
  EXPECT_THROW(set->GetObject(-1), EListError);
  // An integer argument is a position, not a key: an object with key 2 is in the set, yet position
  // 2 does not exist.
  EXPECT_THROW(set->Remove(2, true), EListError);
  EXPECT_THROW(set->Swap(0, 2), EListError);
  TomPerson stray;
  EXPECT_EQ(set->GetIndex(&stray), -1);
}

// ---- removing ----

TEST(ObjectSetTest, RemoveFindsRecordsByKeyEvenInAnotherInstance) {
  auto set = People({10, 20, 30});
  // Key 2 finds the person aged 20. The set frees its own instance, not the argument, which is a
  // local variable here; an unknown key such as 99 removes nothing and raises nothing.
  TomPerson lookalike;
  lookalike.fId->SetValue(2);
  set->Remove(&lookalike, true);
  EXPECT_THAT(Ages(*set), ElementsAre(10, 30));
  lookalike.fId->SetValue(99);
  set->Remove(&lookalike, true);
  EXPECT_EQ(set->Count(), 2);
}

// Nullable, so that a new object's key is null and reads -1; a person's key cannot be null and
// starts at 0.
const TOmPropertyDef kNullableKey{"K", "", {pfNullable, pfPrimaryKey}};

class TomDraft : public TomRecord<TomDraft, "TomDraft">, public IomDBObject {
 public:
  TomDraft() { fKey = new TomIntegerProperty(this, &kNullableKey); }
  TOmProperty* GetPrimaryInt() const override { return fKey; }
  TomIntegerProperty* fKey;
};

TEST(ObjectSetTest, RemoveOfANewObjectTakesTheLastObjectWithoutKey) {
  TomObjectSet set(TomDraft::ClassInfo());
  auto* first = static_cast<TomDraft*>(set.Add());
  auto* keyed = static_cast<TomDraft*>(set.Add());
  keyed->fKey->SetValue(5);
  auto* last = static_cast<TomDraft*>(set.Add());
  TomDraft fresh;
  // The null key matches both first and last, and the later one goes. With false the set only lets
  // go of it, hence the delete further down.
  set.Remove(&fresh, false);
  EXPECT_EQ(set.Count(), 2);
  EXPECT_EQ(set.GetIndex(last), -1);
  EXPECT_EQ(set.GetObject(0), first);
  delete last;
  EXPECT_EQ(set.Lookup(-1), first);  // a null key reads -1
  EXPECT_EQ(set.Lookup(5), keyed);
  EXPECT_EQ(set.Lookup(6), nullptr);
}

TEST(ObjectSetTest, WithoutKeysRemoveTakesTheObjectItself) {
  TomObjectSet set(TomPlain::ClassInfo());
  TOmObject* a = set.Add();
  TOmObject* b = set.Add();
  TomPlain other;
  set.Remove(&other, true);
  EXPECT_EQ(set.Count(), 2);
  set.Remove(a, true);
  EXPECT_EQ(set.Count(), 1);
  EXPECT_EQ(set.GetObject(0), b);
  EXPECT_EQ(set.Lookup(0), nullptr);  // no primary key to look up
}

TEST(ObjectSetTest, ClearWithoutDeleteLeavesTheObjectsToTheCaller) {
  auto set = People({1, 2});
  // The pointers take over before Clear(false), so for a moment the set and they hold the same
  // objects. Clear(true), or destroying the set first, would free them twice.
  std::unique_ptr<TOmObject> first(set->GetObject(0));
  std::unique_ptr<TOmObject> second(set->GetObject(1));
  set->Clear(false);
  EXPECT_EQ(set->Count(), 0);
  EXPECT_EQ(static_cast<TomPerson*>(first.get())->fAge->Value(), 1);
}

TEST(ObjectSetTest, RemoveByPositionFreesOnlyWhenAsked) {
  auto set = People({1, 2, 3});
  std::unique_ptr<TOmObject> kept(set->GetObject(1));
  set->Remove(1, false);
  set->Remove(0, true);
  EXPECT_THAT(Ages(*set), ElementsAre(3));
}

// ---- state ----

TEST(ObjectSetTest, IsDirtyAndUpdateStateCoverEveryElement) {
  auto set = People({1, 2});
  EXPECT_TRUE(set->IsDirty());
  set->UpdateState(omComponentScope);
  EXPECT_FALSE(set->IsDirty());
  static_cast<TomPerson*>(set->GetObject(1))->fAge->SetValue(7);
  EXPECT_TRUE(set->IsDirty());
}

TEST(ObjectSetTest, TheEnumeratorWalksTheElementsInOrder) {
  auto set = People({4, 5, 6});
  std::vector<int> ages;
  TomObjectSetEnumerator it = set->GetEnumerator();
  while (it.MoveNext()) {
    ages.push_back(static_cast<TomPerson*>(it.Current())->fAge->Value());
  }
  EXPECT_THAT(ages, ElementsAre(4, 5, 6));
}

// ---- copies ----

TEST(ObjectSetTest, CopyFromAppendsClones) {
  auto source = People({1, 2});
  auto target = People({9});
  // False appends after 9; true empties the target first. The clones are new objects but carry the
  // source's guid instead of a fresh one.
  target->CopyFrom(source.get(), false);
  EXPECT_THAT(Ages(*target), ElementsAre(9, 1, 2));
  EXPECT_NE(target->GetObject(1), source->GetObject(0));
  target->CopyFrom(source.get(), true);
  EXPECT_THAT(Ages(*target), ElementsAre(1, 2));
  EXPECT_EQ(static_cast<TomPerson*>(target->GetObject(0))->fGuid->Value(),
            static_cast<TomPerson*>(source->GetObject(0))->fGuid->Value());
}

TEST(ObjectSetTest, CloneHoldsCopiesOfTheSameClass) {
  auto source = People({3, 4});
  const std::unique_ptr<TomObjectSet> copy = source->Clone();
  EXPECT_EQ(copy->listOf(), TomPerson::ClassInfo());
  EXPECT_THAT(Ages(*copy), ElementsAre(3, 4));
  EXPECT_EQ(copy->GetIndex(source->GetObject(0)), -1);
}

TEST(ObjectSetTest, CopyToFillsNewElementsOfTheDestinationsClass) {
  TomObjectSet employees(TomEmployee::ClassInfo());
  auto* employee = static_cast<TomEmployee*>(employees.Add());
  employee->fName->SetValue("Eve");
  TomObjectSet people(TomPerson::ClassInfo());
  people.Add(NewPerson(1, "old", 1));
  // The copy takes its class from the destination, so an employee becomes a plain person; a clone
  // would have stayed an employee. The true clears the old person first.
  employees.CopyTo(&people, true);  // into the ancestor class
  ASSERT_EQ(people.Count(), 1);
  EXPECT_EQ(people.GetObject(0)->ClassType(), TomPerson::ClassInfo());
  EXPECT_THAT(NamesOf(people), ElementsAre("Eve"));
}

TEST(ObjectSetTest, CopyReferenceToSharesTheObjects) {
  auto source = People({1, 2});
  TomObjectSet view(TomPerson::ClassInfo());
  view.Add(NewPerson(5, "own", 5));
  source->CopyReferenceTo(&view, false);
  EXPECT_EQ(view.Count(), 3);
  EXPECT_EQ(view.GetObject(1), source->GetObject(0));
  // The view's own person must be freed here, because the clearing copy below drops references
  // without freeing and would leak it.
  view.Remove(0, true);
  source->CopyReferenceTo(&view, true);  // clears without freeing
  EXPECT_EQ(view.Count(), 2);
  view.Clear(false);  // shared objects stay with the source
  EXPECT_THAT(Ages(*source), ElementsAre(1, 2));
}

TEST(ObjectSetTest, StealFromMovesEverythingWithoutFreeing) {
  auto source = People({1, 2});
  auto target = People({3});
  TOmObject* moved = source->GetObject(0);
  target->StealFrom(source.get());
  EXPECT_EQ(source->Count(), 0);
  EXPECT_THAT(Ages(*target), ElementsAre(3, 1, 2));
  EXPECT_EQ(target->GetObject(1), moved);
  TomObjectSet employees(TomEmployee::ClassInfo());
  ExpectInternalError([&] { employees.StealFrom(target.get()); },
                      "Internal Error (Object classes are not equal).", "omObjectSet.cpp");
  EXPECT_EQ(target->Count(), 3);
}

// ---- sorting ----

TEST(ObjectSetSortTest, SmallSetsAreNeverSortedOrSearchedForNames) {
  // With fewer than two elements the sort returns before it looks up the property, so a foreign
  // property or position 99 goes unnoticed and no sorted mark is set.
  TomItem foreign;
  for (int count : {0, 1}) {
    auto set = People(std::vector<int>(count, 5));
    EXPECT_NO_THROW(set->SortByProperty(foreign.fTitle, sdAscending));
    EXPECT_NO_THROW(set->SortByProperty(99, sdAscending));
    EXPECT_NO_THROW(set->SortByProperties({foreign.fTitle}, sdAscending));
    EXPECT_EQ(set->SortedByProperty(), nullptr);
  }
}

TEST(ObjectSetSortTest, AnUnknownPropertyRaisesBeforeAnythingMoves) {
  auto set = People({3, 1, 2});
  TomItem foreign;
  for (auto sort : std::vector<std::function<void()>>{
           [&] { set->SortByProperty(foreign.fTitle, sdAscending); },
           [&] {
             // The first property is valid, the second is not: both are looked up before the sort
             // starts, so the ages stay 3, 1, 2.
             set->SortByProperties({PersonTemplate()->fAge, foreign.fTitle}, sdAscending);
           }}) {
    try {
      sort();
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "TomPerson.SortByProperty : unable to find property in list.");
    }
  }
  EXPECT_THAT(Ages(*set), ElementsAre(3, 1, 2));
  EXPECT_THROW(set->SortByProperty(7, sdAscending), EListError);
}

TEST(ObjectSetSortTest, SortsByOnePropertyInEitherDirection) {
  auto set = People({5, 3, 9, 1, 7, 3});
  set->SortByProperty(PersonTemplate()->fAge, sdAscending);
  EXPECT_THAT(Ages(*set), ElementsAre(1, 3, 3, 5, 7, 9));
  EXPECT_EQ(set->SortedByProperty(), PersonTemplate()->fAge);
  set->SortByProperty(PersonTemplate()->fAge->Index(), sdDecending);
  EXPECT_THAT(Ages(*set), ElementsAre(9, 7, 5, 3, 3, 1));
}

TEST(ObjectSetSortTest, NamesAreFoundExactlyInTheTemplate) {
  auto set = People({2, 1});
  TOmObject lower;
  const TOmPropertyDef lowerAge{"age", "", {}};
  // The template has AGE, so age is not found: this lookup respects letter case. The set holds two
  // persons because a smaller one would skip the lookup.
  auto* age = new TomIntegerProperty(&lower, &lowerAge);
  EXPECT_THROW(set->SortByProperty(age, sdAscending), Exception);
}

// The exchange of equal neighbours is the mark of this quicksort: it is not stable.
TEST(ObjectSetSortTest, EqualKeysAreExchangedAsThePartitionDictates) {
  auto two = People({4, 4});
  two->SortByProperty(PersonTemplate()->fAge, sdAscending);
  EXPECT_THAT(NamesOf(*two), ElementsAre("p1", "p0"));
  auto three = People({4, 4, 4});
  three->SortByProperty(PersonTemplate()->fAge, sdAscending);
  EXPECT_THAT(NamesOf(*three), ElementsAre("p2", "p1", "p0"));
}

TEST(ObjectSetSortTest, OrdersLikeAReferenceSortOnLargeRandomSets) {
  std::mt19937 random(42);
  std::vector<int> ages(2000);
  for (int& age : ages) {
    // Ages run from 1 to 300, so 2000 persons must share some, and 0, which would be null, is left
    // out. Only ages are compared, as the reference sort says nothing on the order of equals.
    age = 1 + static_cast<int>(random() % 300);
  }
  auto set = People(ages);
  set->SortByProperty(PersonTemplate()->fAge, sdDecending);
  std::sort(ages.begin(), ages.end(), std::greater<>());
  EXPECT_EQ(Ages(*set), ages);
}

// A null integer compares its stored 0 against the other side's -1, so it
// sorts after itself; the sort must still stay inside the list and end.
TEST(ObjectSetSortTest, NullKeysDoNotLeadTheSortOutOfTheList) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<int> ages(1 + random() % 200);
    for (int& age : ages) {
      age = static_cast<int>(random() % 4);  // 0 leaves the age null
    }
    auto set = People(ages);
    set->SortByProperty(PersonTemplate()->fAge, round % 2 ? sdAscending : sdDecending);
    // With nulls the comparison is no proper order, so the resulting sequence is not checked; both
    // sides are sorted again and compared as collections, with null written as -1.
    std::vector<int> sortedAges = Ages(*set);
    std::vector<int> expected;
    for (int age : ages) {
      expected.push_back(age == 0 ? -1 : age);
    }
    std::sort(sortedAges.begin(), sortedAges.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(sortedAges, expected);  // the same elements, none lost or repeated
  }
}

TEST(ObjectSetSortTest, SortsBySeveralPropertiesInArrayOrder) {
  auto set = std::make_unique<TomObjectSet>(TomPerson::ClassInfo());
  set->Add(NewPerson(1, "b", 2));
  set->Add(NewPerson(2, "a", 2));
  set->Add(NewPerson(3, "C", 1));
  set->Add(NewPerson(4, "c", 2));
  // Age 1 puts C first; among the three of age 2 the names order a, b, c. The mark names only the
  // first property.
  set->SortByProperties({PersonTemplate()->fAge, PersonTemplate()->fName}, sdAscending);
  EXPECT_THAT(NamesOf(*set), ElementsAre("C", "a", "b", "c"));
  EXPECT_EQ(set->SortedByProperty(), PersonTemplate()->fAge);
  set->SortByProperties({PersonTemplate()->fName, PersonTemplate()->fAge}, sdDecending);
  EXPECT_THAT(Ages(*set), ElementsAre(2, 1, 2, 2));  // c/C tie on the name: age decides
  set->SortByProperties({}, sdAscending);
  EXPECT_EQ(set->SortedByProperty(), nullptr);
}

TEST(ObjectSetSortTest, SortsByAFunctionWithExtremeResults) {
  auto set = People({2, 9, 4});
  // INT_MIN cannot be negated in an int, so a descending sort must go by the sign alone. For 2, 9,
  // 4 that gives 9, 4, 2; no property is marked.
  set->SortByFunction(
      [](TOmObject* a, TOmObject* b) {
        const int left = static_cast<TomPerson*>(a)->fAge->Value();
        const int right = static_cast<TomPerson*>(b)->fAge->Value();
        return left < right ? INT_MIN : (left > right ? INT_MAX : 0);
      },
      sdDecending);
  EXPECT_THAT(Ages(*set), ElementsAre(9, 4, 2));
  EXPECT_EQ(set->SortedByProperty(), nullptr);
}

TEST(ObjectSetSortTest, AnotherKindAtThePositionRaisesInvalidCast) {
  TomObjectSet set(TomPlain::ClassInfo());
  set.Add();
  TOmObject* odd = set.Add();
  // Replace nothing: compare a plain's integer with a text property by function.
  TomStringProperty text(nullptr, &kPersonName, "x");
  EXPECT_THROW(set.SortByFunction(
                   [&text](TOmObject* a, TOmObject*) { return a->GetProperty(0)->Compare(&text); },
                   sdAscending),
               EInvalidCast);
  EXPECT_EQ(set.GetIndex(odd) >= 0, true);
}

// ---- searching ----

// A property holding aAge, to search with.
std::unique_ptr<TomIntegerProperty> AgeValue(int aAge) {
  // The property has no parent; only its value counts, as the position comes from the first
  // argument of Search. A temporary from here lives to the end of the full expression, long enough
  // for the call.
  return std::make_unique<TomIntegerProperty>(nullptr, &kPersonAge, aAge);
}

TEST(ObjectSetSearchTest, BisectsWhenSortedByThatPosition) {
  auto set = People({5, 2, 7, 1, 6, 3, 4});
  set->SortByProperty(PersonTemplate()->fAge, sdAscending);
  for (int age = 1; age <= 7; ++age) {
    TOmObject* found = set->Search(PersonTemplate()->fAge, AgeValue(age).get());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<TomPerson*>(found)->fAge->Value(), age);
  }
  EXPECT_EQ(set->Search(PersonTemplate()->fAge, AgeValue(8).get()), nullptr);
  // Swapping keeps the sorted mark; bisection then misses what a scan would find.
  set->Swap(0, 6);
  // The order is now 7, 2, 3, 4, 5, 6, 1. Looking for 1, the bisection goes left from 4 and from
  // 2, meets 7 and gives up.
  EXPECT_EQ(set->Search(PersonTemplate()->fAge, AgeValue(1).get()), nullptr);
}

TEST(ObjectSetSearchTest, ScansForTheLastMatchOtherwise) {
  auto set = std::make_unique<TomObjectSet>(TomPerson::ClassInfo());
  set->Add(NewPerson(1, "x", 1));
  TOmObject* last = set->Add(NewPerson(2, "x", 2));
  set->Add(NewPerson(3, "y", 3));
  set->SortByProperty(PersonTemplate()->fAge, sdAscending);
  TomStringProperty name(nullptr, &kPersonName, "X");
  // The set is sorted by age, so a name search scans. Text compares without case, so X matches
  // both x, and the later one is returned.
  EXPECT_EQ(set->Search(PersonTemplate()->fName, &name), last);
  set->SortByFunction([](TOmObject*, TOmObject*) { return 0; }, sdAscending);
  set->Swap(0, 2);
  EXPECT_NE(set->Search(PersonTemplate()->fAge, AgeValue(1).get()), nullptr);
}

TEST(ObjectSetSearchTest, HonoursADescendingSort) {
  auto set = People({5, 2, 7, 1, 6, 3, 4});
  // The set must remember the direction as well as the property: in 7 down to 1, turning the wrong
  // way at the middle 4 would lose every other age.
  set->SortByProperty(PersonTemplate()->fAge, sdDecending);
  for (int age = 1; age <= 7; ++age) {
    TOmObject* found = set->Search(PersonTemplate()->fAge, AgeValue(age).get());
    ASSERT_NE(found, nullptr) << age;
    EXPECT_EQ(static_cast<TomPerson*>(found)->fAge->Value(), age);
  }
}

TEST(ObjectSetSearchTest, SortingBySeveralPropertiesBisectsByTheFirst) {
  auto set = People({3, 1, 2});
  set->SortByProperties({PersonTemplate()->fAge, PersonTemplate()->fName}, sdAscending);
  set->Swap(0, 2);
  EXPECT_EQ(set->Search(PersonTemplate()->fAge, AgeValue(1).get()), nullptr);
}

TEST(ObjectSetSearchTest, TheSearchedPropertyMayComeFromAnyInstance) {
  auto set = People({1, 2, 3});
  // Only the position of probe.fAge is used, 3 in every person, so the probe need not be in the
  // set.
  TomPerson probe;
  TOmObject* found = set->Search(probe.fAge, AgeValue(2).get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(static_cast<TomPerson*>(found)->fAge->Value(), 2);
}

}  // namespace
}  // namespace zorb::test
