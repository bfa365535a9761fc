// Calls at the edges of the object model: positions past an object's
// properties, a set given itself as argument, date-times without a date. Each
// raises a clear error or leaves everything as it was; none may crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/TextConversions.h"
#include "Shared/core/omCore.h"
#include "tests/Shared/core/TestRecords.h"

namespace zorb::test {
namespace {

const TOmRelationDef kEdgeRelation{"EDGE_ITEMS", {}};
// Ordered comparisons with NaN are false, so a check of the form below-minimum or above-maximum
// lets it pass. That is why it needs cases beside the merely huge 1e20.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A set of two items (four properties each).
std::unique_ptr<TomObjectSet> TwoItems() {
  // Add without an argument builds a new object of the set's class and the set owns it, so the
  // returned pointer frees both items. The valid property positions of an item are 0 to 3.
  auto set = std::make_unique<TomObjectSet>(TomItem::ClassInfo());
  set->Add();
  set->Add();
  return set;
}

enum class TRaises { ListIndex, Convert, Internal };

struct RaiseCase {
  const char* Name;
  TRaises Raises;
  const char* Message;  // the start of the message
  std::function<void()> Call;
};

class EdgeCallRaisesTest : public testing::TestWithParam<RaiseCase> {};

// An exception of the wrong kind among the three fails on Raises and shows its message; one of
// another class leaves the body and GoogleTest reports it as a failure. Only the start of the text
// is compared.
TEST_P(EdgeCallRaisesTest, RaisesAClearError) {
  const RaiseCase& c = GetParam();
  try {
    c.Call();
    FAIL() << "no error";
  } catch (const EListError& e) {
    EXPECT_EQ(c.Raises, TRaises::ListIndex) << e.Message();
    EXPECT_THAT(e.Message(), testing::StartsWith(c.Message));
  } catch (const EConvertError& e) {
    EXPECT_EQ(c.Raises, TRaises::Convert) << e.Message();
    EXPECT_THAT(e.Message(), testing::StartsWith(c.Message));
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(c.Raises, TRaises::Internal) << e.Message();
    EXPECT_THAT(e.Message(), testing::StartsWith(c.Message));
  }
}

// GoogleTest takes the case name from the lambda at the end, so every Name must be unique and hold
// letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeCallRaisesTest,
    testing::Values(
        RaiseCase{"SearchByAPositionPastTheElementsProperties", TRaises::ListIndex,
                  "List index out of bounds (6)",
                  [] {
                    TomPerson person;  // its stamp sits at position 6; items have 4
                    TwoItems()->Search(person.fStamp, person.fStamp);
                  }},
        RaiseCase{"SearchByAPositionEqualToThePropertyCount", TRaises::ListIndex,
                  "List index out of bounds (4)",
                  [] {
                    // fBorn sits at position 4, exactly the number of an item's properties.
                    // GetProperty answers null at that position instead of raising, so Search has
                    // to refuse it itself.
                    TomPerson person;
                    TwoItems()->Search(person.fBorn, person.fBorn);
                  }},
        RaiseCase{"SearchByAPropertyOfNoObject", TRaises::ListIndex,
                  "List index out of bounds (-1)",
                  [] {
                    // Without a parent object the property has no position and reads -1, which the
                    // expected message shows.
                    TomStringProperty loose(nullptr, &kItemTitle);
                    TwoItems()->Search(&loose, &loose);
                  }},
        RaiseCase{"RelationQueryWithAnItemPositionPastTheItemClass", TRaises::ListIndex,
                  "List index out of bounds (6)",
                  [] {
                    TomPerson parent;
                    // Constructing a relation with a parent attaches it there, which is how
                    // GetRelation(0) finds it. The parent position 0 is valid; fStamp's 6 is
                    // looked up among the item's 0 to 3 and raises.
                    new TomRelation(&parent, &kEdgeRelation, parent.fId, parent.fStamp,
                                    std::make_unique<TomObjectSet>(TomItem::ClassInfo()), true);
                    parent.GetRelation(0)->DBQuery();
                  }},
        RaiseCase{"RelationQueryWithAParentPositionPastTheParent", TRaises::ListIndex,
                  "List index out of bounds (7)",
                  [] {
                    TomPerson parent;
                    TomEmployee employee;  // its salary sits at position 7; persons have 7
                    // Here the item side is valid and the parent side is not: position 7 is one
                    // past a person's last, 6. The two cases together cover both positions a query
                    // reads.
                    new TomRelation(&parent, &kEdgeRelation, employee.fSalary,
                                    TomItem::GetTypedTemplate()->fOwner,
                                    std::make_unique<TomObjectSet>(TomItem::ClassInfo()), true);
                    parent.GetRelation(0)->DBQuery();
                  }},
        RaiseCase{"ReferencesOfASetAppendedToItself", TRaises::Internal,
                  "Internal Error (a set cannot hold its own objects twice).",
                  [] {
                    // With false nothing is cleared first, so each of the two items would be
                    // listed twice and freed twice on destruction. The clearing form keeps the set
                    // as it was and stands among the cases further down.
                    auto set = TwoItems();
                    set->CopyReferenceTo(set.get(), false);
                  }},
        RaiseCase{"DateTimeTextOfNaN", TRaises::Convert, "Invalid date-time value nan",
                  [] { DateTimeToStr(kNaN); }},
        RaiseCase{"DateTimeTextOf1e20", TRaises::Convert, "Invalid date-time value 1e+20",
                  [] { DateTimeToStr(1e20); }},
        RaiseCase{"DateTimeTextOfMinus1e20", TRaises::Convert, "Invalid date-time value -1e+20",
                  [] { DateToStr(-1e20); }},
        RaiseCase{"DateTimeTextOfInfinity", TRaises::Convert, "Invalid date-time value inf",
                  [] { FormatDateTime("yyyy", kInfinity); }},
        RaiseCase{"StoredTextOfNaN", TRaises::Convert, "Invalid date-time value nan",
                  [] { DateTimeToISOText(kNaN); }},
        RaiseCase{"DatePropertyTextOfNaN", TRaises::Convert, "Invalid date-time value nan",
                  [] {
                    TomPerson person;
                    // Storing NaN is accepted, as the sort test at the end relies on; the error is
                    // expected when the value is read through AsTValue.
                    person.fBorn->SetValue(kNaN);
                    person.fBorn->AsTValue();
                  }},
        RaiseCase{"DateCriteriaOfNaN", TRaises::Convert, "Invalid date-time value nan",
                  [] { TomPropertyIsValue(TomPerson::GetTypedTemplate()->fBorn, kNaN, false); }},
        RaiseCase{"DayCriteriaOfNaN", TRaises::Convert, "Invalid date-time value nan",
                  [] { TomPropertyIsValue(TomPerson::GetTypedTemplate()->fBorn, kNaN, true); }},
        RaiseCase{"DateCriteriaOf1e20", TRaises::Convert, "Invalid date-time value 1e+20",
                  [] { TomPropertyIsValue(TomPerson::GetTypedTemplate()->fBorn, 1e20, false); }},
        RaiseCase{"DayCriteriaOf1e20", TRaises::Convert, "Invalid date-time value 1e+20",
                  [] { TomPropertyIsValue(TomPerson::GetTypedTemplate()->fBorn, 1e20, true); }}),
    [](const testing::TestParamInfo<RaiseCase>& aInfo) { return aInfo.param.Name; });

// A set handed itself: the set keeps exactly the objects it held.
struct SelfCase {
  const char* Name;
  std::function<void(TomObjectSet&)> Call;
};

class SetGivenItselfTest : public testing::TestWithParam<SelfCase> {};

// Addresses are compared as well as the count, so clones of equal content would fail here.
// Appending a different set of two would give a count of 4; given itself, CopyFrom must stay at 2.
TEST_P(SetGivenItselfTest, LeavesTheSetAsItWas) {
  auto set = TwoItems();
  TOmObject* first = set->GetObject(0);
  TOmObject* second = set->GetObject(1);
  // The title lets the last check tell an untouched object from one reset or built anew at the
  // same address.
  static_cast<TomItem*>(first)->fTitle->SetValue("first");
  GetParam().Call(*set);
  ASSERT_EQ(set->Count(), 2);
  EXPECT_EQ(set->GetObject(0), first);
  EXPECT_EQ(set->GetObject(1), second);
  EXPECT_EQ(static_cast<TomItem*>(first)->fTitle->Value(), "first");
  // Destroying the set frees each object once (the sanitizer build checks).
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetGivenItselfTest,
    testing::Values(SelfCase{"CopyFromClearing", [](TomObjectSet& s) { s.CopyFrom(&s, true); }},
                    SelfCase{"CopyFromAppending", [](TomObjectSet& s) { s.CopyFrom(&s, false); }},
                    SelfCase{"CopyToClearing", [](TomObjectSet& s) { s.CopyTo(&s, true); }},
                    SelfCase{"CopyToAppending", [](TomObjectSet& s) { s.CopyTo(&s, false); }},
                    SelfCase{"CopyReferenceToClearing",
                             [](TomObjectSet& s) { s.CopyReferenceTo(&s, true); }},
                    SelfCase{"StealFrom", [](TomObjectSet& s) { s.StealFrom(&s); }}),
    [](const testing::TestParamInfo<SelfCase>& aInfo) { return aInfo.param.Name; });

TEST(EdgeCallTest, DateTimesWithoutADateSortWithoutFailing) {
  TomObjectSet set(TomPerson::ClassInfo());
  // The values go in unordered, with NaN in the middle of the list. NaN satisfies no ordered
  // comparison, so the sort needs a place of its own for it: before everything, minus infinity
  // included.
  for (double value : {1e20, 40000.5, kNaN, -kInfinity, 2.0}) {
    static_cast<TomPerson*>(set.Add())->fBorn->SetValue(value);
  }
  set.SortByProperty(TomPerson::GetTypedTemplate()->fBorn, sdAscending);
  std::vector<double> sorted;
  for (TOmObject* object : set) {
    sorted.push_back(static_cast<TomPerson*>(object)->fBorn->Value());
  }
  // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
  EXPECT_TRUE(std::isnan(sorted[0]));
  EXPECT_EQ(sorted[1], -kInfinity);
  EXPECT_EQ(sorted[2], 2.0);
  EXPECT_EQ(sorted[3], 40000.5);
  EXPECT_EQ(sorted[4], 1e20);
}

}  // namespace
}  // namespace zorb::test
