/*
 * Pins down the exact SQL text that the criteria classes produce, and the values that
 * TomPropertiesEqual hands over for binding. Most cases are rows of one table: each CriteriaCase
 * holds a function that builds a criterion and the text expected from GetExpression. The function
 * runs inside the test body, when the fixture has already set the ISO formats. Single tests then
 * cover other regional settings, quoting, parameter names and the lifetime of the bound record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "Platform/DateUtils.h"
#include "Shared/core/omCore.h"
#include "tests/Shared/core/TestRecords.h"

namespace zorb::test {
namespace {

const TOmPropertyDef kName{"NAME", "", {pfNullable}};
const TOmPropertyDef kDay{"D", "", {pfNullable}};
const TOmPropertyDef kField{"F", "", {pfNullable}};

// These columns belong to no record, hence the null first argument; the criteria need only their
// field names. The definitions must stand above them, as objects in one file are initialized from
// top to bottom and each property takes the address of its definition.
const TomStringProperty gName(nullptr, &kName);
const TomDateTimeProperty gDay(nullptr, &kDay);
const TomIntegerProperty gField(nullptr, &kField);
// Columns named by SQL keywords (custom contact fields may be).
const TOmPropertyDef kOrder{"ORDER", "", {pfNullable}};
const TOmPropertyDef kPlan{"PLAN", "", {pfNullable}};
// Such names are rendered in double quotes, as in "ORDER"=7, while NAME, D and F stay bare.
const TomStringProperty gOrder(nullptr, &kOrder);
const TomDateTimeProperty gPlan(nullptr, &kPlan);

// Without an hour and minute the result is midnight, which decides between a day range and an
// equality in the cases below.
TDateTime Moment(int aYear, int aMonth, int aDay, int aHour = 0, int aMinute = 0) {
  return EncodeDateTime({aYear, aMonth, aDay, aHour, aMinute, 0, 0});
}

struct CriteriaCase {
  // Also becomes the last part of the test's name, so it has to be unique in the table and may
  // hold only letters, digits and underscores.
  const char* Name;
  // A function and not a finished criterion, because the table is filled before any fixture exists
  // and the regional settings would not be in place yet.
  std::function<IOmDBCriteriaPtr()> Build;
  std::string Expression;
  friend void PrintTo(const CriteriaCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

template <class... TArgs>
std::function<IOmDBCriteriaPtr()> IsValue(const TOmProperty* aProperty, TArgs... aArgs) {
  // The argument's type selects the constructor: 7 gives NAME=7, true gives the bare NAME, and
  // "50%_x" gives a like condition. The lambda copies its arguments, but a const char* only as a
  // pointer, so pass literals.
  return [=] { return std::make_shared<TomPropertyIsValue>(aProperty, aArgs...); };
}

// A property of the given kind holding aValue (or null), as the property overload reads it.
template <class TKind, class... TArgs>
std::function<IOmDBCriteriaPtr()> IsPropertyValue(std::function<void(TKind&)> aFill) {
  return [=] {
    // value is gone when the lambda returns, and GetExpression is called later. These cases
    // therefore depend on the constructor reading the property at once.
    TKind value(nullptr, &kName);
    // A function that does nothing leaves the property null, which the PropertyNull cases use.
    aFill(value);
    return std::make_shared<TomPropertyIsValue>(&gField, &value);
  };
}

class CriteriaTest : public testing::TestWithParam<CriteriaCase> {
  // As a fixture member it sets the ISO forms before each test body and puts the previous settings
  // back afterwards.
  ScopedFormatSettings fSettings{IsoSettings()};
};

TEST_P(CriteriaTest, RendersTheCondition) {
  const IOmDBCriteriaPtr criteria = GetParam().Build();
  EXPECT_EQ(criteria->GetExpression(), GetParam().Expression);
}

// In the text form the first two of the eight last bytes make the fourth group, 0123, and the
// other six make the fifth, 456789ABCDEF.
const TGUID kGuid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

// With a date, the flag true drops the time of day. With false, midnight still means the whole
// day, but 10:30 gives an equality. A day runs from its own midnight up to, but not including, the
// next one, so 28 February 2024 ends at the 29th. Plain text is compared with like, so that % and
// _ work as patterns, whereas the value of a text property is compared with =. The shift by 40
// gives 1099511627776, which does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Overloads, CriteriaTest,
    testing::Values(
        CriteriaCase{"Simple", [] { return std::make_shared<TomSimpleCriteria>("A=1 or B<>'x'"); },
                     "A=1 or B<>'x'"},
        CriteriaCase{"Int64Negative", IsValue(&gName, std::int64_t{-5}), "NAME=-5"},
        CriteriaCase{"Int", IsValue(&gName, 7), "NAME=7"},
        CriteriaCase{"Int64Wide", IsValue(&gName, std::int64_t{1} << 40), "NAME=1099511627776"},
        CriteriaCase{"TextDoublesQuotes", IsValue(&gName, std::string("O'Brien")),
                     "NAME like 'O''Brien'"},
        CriteriaCase{"TextKeepsPatternCharacters", IsValue(&gName, "50%_x"), "NAME like '50%_x'"},
        CriteriaCase{"TextEmpty", IsValue(&gName, ""), "NAME like ''"},
        CriteriaCase{"GuidQuotedBraced", IsValue(&gName, kGuid),
                     "NAME='{01234567-89AB-CDEF-0123-456789ABCDEF}'"},
        CriteriaCase{"BooleanTrue", IsValue(&gName, true), "NAME"},
        CriteriaCase{"BooleanFalse", IsValue(&gName, false), "not NAME"},
        CriteriaCase{"ListEmpty", IsValue(&gName, std::vector<std::int32_t>{}), "NAME in ()"},
        CriteriaCase{"ListInOrder", IsValue(&gName, std::vector<std::int32_t>{1, 2, 3}),
                     "NAME in (1,2,3)"},
        CriteriaCase{"ListNegative", IsValue(&gName, std::vector<std::int32_t>{-1, 10}),
                     "NAME in (-1,10)"},
        CriteriaCase{"DayAtMidnight", IsValue(&gDay, Moment(2024, 3, 5), false),
                     "(D >= '2024-03-05' and D < '2024-03-06')"},
        CriteriaCase{"DayOnlyIgnoresTime", IsValue(&gDay, Moment(2024, 3, 5, 10, 30), true),
                     "(D >= '2024-03-05' and D < '2024-03-06')"},
        CriteriaCase{"DayAcrossTheYear", IsValue(&gDay, Moment(2024, 12, 31), true),
                     "(D >= '2024-12-31' and D < '2025-01-01')"},
        CriteriaCase{"DayIntoLeapDay", IsValue(&gDay, Moment(2024, 2, 28, 23, 0), true),
                     "(D >= '2024-02-28' and D < '2024-02-29')"},
        CriteriaCase{"MomentEquality", IsValue(&gDay, Moment(2024, 3, 5, 10, 30), false),
                     "D='2024-03-05 10:30:00'"},
        CriteriaCase{"PropertyText",
                     IsPropertyValue<TomStringProperty>([](auto& p) { p.SetValue("abc"); }),
                     "F='abc'"},
        CriteriaCase{"PropertyTextQuoted",
                     IsPropertyValue<TomStringProperty>([](auto& p) { p.SetValue("O'B"); }),
                     "F='O''B'"},
        CriteriaCase{"PropertyNullText", IsPropertyValue<TomStringProperty>([](auto&) {}), "F=''"},
        CriteriaCase{"PropertyInteger",
                     IsPropertyValue<TomIntegerProperty>([](auto& p) { p.SetValue(7); }), "F=7"},
        CriteriaCase{"PropertyNullInteger", IsPropertyValue<TomIntegerProperty>([](auto&) {}),
                     "F="},
        CriteriaCase{"PropertyDouble",
                     IsPropertyValue<TomDoubleProperty>([](auto& p) { p.SetValue(1.5); }), "F=1.5"},
        CriteriaCase{"PropertyBoolean",
                     IsPropertyValue<TomBooleanProperty>([](auto& p) { p.SetValue(true); }),
                     "F=True"},
        CriteriaCase{"PropertyNullGuid", IsPropertyValue<TomGuidProperty>([](auto&) {}),
                     "F='{00000000-0000-0000-0000-000000000000}'"},
        CriteriaCase{"PropertyDate", IsPropertyValue<TomDateProperty>([](auto& p) {
                       // The eight o'clock is there to be dropped: a date property yields only the
                       // day.
                       p.SetValue(Moment(2024, 3, 5, 8));
                     }),
                     "F='2024-03-05'"},
        CriteriaCase{"KeywordInt", IsValue(&gOrder, 7), "\"ORDER\"=7"},
        CriteriaCase{"KeywordText", IsValue(&gOrder, "a%"), "\"ORDER\" like 'a%'"},
        CriteriaCase{"KeywordGuid", IsValue(&gOrder, kGuid),
                     "\"ORDER\"='{01234567-89AB-CDEF-0123-456789ABCDEF}'"},
        CriteriaCase{"KeywordBooleanTrue", IsValue(&gOrder, true), "\"ORDER\""},
        CriteriaCase{"KeywordBooleanFalse", IsValue(&gOrder, false), "not \"ORDER\""},
        CriteriaCase{"KeywordList", IsValue(&gOrder, std::vector<std::int32_t>{1, 2}),
                     "\"ORDER\" in (1,2)"},
        CriteriaCase{"KeywordDay", IsValue(&gPlan, Moment(2024, 3, 5), false),
                     "(\"PLAN\" >= '2024-03-05' and \"PLAN\" < '2024-03-06')"},
        CriteriaCase{"KeywordMoment", IsValue(&gPlan, Moment(2024, 3, 5, 10, 30), false),
                     "\"PLAN\"='2024-03-05 10:30:00'"},
        CriteriaCase{"KeywordProperty",
                     [] {
                       // Written out by hand because IsPropertyValue has gField as its fixed
                       // column, and this case needs the keyword column.
                       TomIntegerProperty value(nullptr, &kField);
                       value.SetValue(3);
                       return std::make_shared<TomPropertyIsValue>(&gOrder, &value);
                     },
                     "\"ORDER\"=3"}),
    [](const testing::TestParamInfo<CriteriaCase>& aInfo) { return aInfo.param.Name; });

TEST(CriteriaLocaleTest, AMomentIsWrittenInTheRegionalForm) {
  ScopedFormatSettings german(GermanSettings());
  // With a time of day, the moment is written by the regional patterns, here day first with dots.
  // The German settings must be in force before this line.
  TomPropertyIsValue criteria(&gDay, Moment(2024, 3, 5, 10, 30), false);
  EXPECT_EQ(criteria.GetExpression(), "D='05.03.2024 10:30:00'");
  // The day range keeps its fixed form whatever the settings.
  EXPECT_EQ(TomPropertyIsValue(&gDay, Moment(2024, 3, 5), false).GetExpression(),
            "(D >= '2024-03-05' and D < '2024-03-06')");
}

TEST(CriteriaLocaleTest, OnlyTheFieldNameOfTheColumnPropertyIsUsed) {
  // The shared pointer returned here is gone after this statement, so person stays valid only
  // while something else holds the template.
  const TomPerson* person = TomPerson::GetTypedTemplate().get();
  EXPECT_EQ(TomPropertyIsValue(person->fAge, 3).GetExpression(), "AGE=3");
  // The template's fStamp still has its starting value "tester". Only the value comes from the
  // second property; its field name CREATED_BY does not appear.
  EXPECT_EQ(TomPropertyIsValue(person->fName, person->fStamp).GetExpression(), "NAME='tester'");
}

TEST(QuotedSQLTextTest, DoublesEverySingleQuote) {
  EXPECT_EQ(QuotedSQLText(""), "''");
  // One quote is doubled and then enclosed in two more, which makes four.
  EXPECT_EQ(QuotedSQLText("'"), "''''");
  EXPECT_EQ(QuotedSQLText("a''b"), "'a''''b'");
}

}  // namespace
}  // namespace zorb::test

namespace zorb::test {
namespace {

TEST(PropertiesEqualTest, NamesParametersAndCarriesTheValues) {
  auto values = std::make_shared<TomPerson>();
  values->fName->SetValue("O'Brien");
  values->fAge->SetValue(7);
  // fBorn was never set, so it becomes "is null" and uses up no parameter; the two set values are
  // numbered w0 and w1.
  const TomPropertiesEqual criteria(values, {values->fName, values->fAge, values->fBorn});
  EXPECT_EQ(criteria.GetExpression(), "NAME = :w0 and AGE = :w1 and BORN is null");
  // An ASSERT, because the lines below index the list and must not run if it is shorter.
  ASSERT_EQ(criteria.BoundValues().size(), 2u);
  EXPECT_EQ(criteria.BoundValues()[0].first, "w0");
  // Compares addresses: the criterion hands out the record's own properties, not copies.
  EXPECT_EQ(criteria.BoundValues()[0].second, values->fName);
  EXPECT_EQ(criteria.BoundValues()[1].first, "w1");
  EXPECT_EQ(criteria.BoundValues()[1].second, values->fAge);
}

TEST(PropertiesEqualTest, PutsTheCallersConditionFirstAndNeedsNoProperty) {
  auto values = std::make_shared<TomPerson>();
  values->fAge->SetValue(3);
  // The parentheses keep an "or" in the caller's condition from mixing with the "and" that
  // follows.
  EXPECT_EQ(TomPropertiesEqual(values, {values->fAge}, "NAME like 'A%'").GetExpression(),
            "(NAME like 'A%') and AGE = :w0");
  EXPECT_EQ(TomPropertiesEqual(values, {}, "NAME like 'A%'").GetExpression(), "(NAME like 'A%')");
  // With nothing to compare, the result is a condition that is true for each row, so it can still
  // stand after "where".
  EXPECT_EQ(TomPropertiesEqual(values, {}).GetExpression(), "1 = 1");
}

TEST(PropertiesEqualTest, KeepsItsObjectAlive) {
  auto values = std::make_shared<TomPerson>();
  values->fName->SetValue("kept");
  const TomPropertiesEqual criteria(values, {values->fName});
  // Drops the test's own reference. The bound values are plain pointers into the record, so the
  // next line works only because the criterion shares its ownership.
  values.reset();
  EXPECT_EQ(static_cast<const TomStringProperty*>(criteria.BoundValues()[0].second)->Value(),
            "kept");
}

}  // namespace
}  // namespace zorb::test
