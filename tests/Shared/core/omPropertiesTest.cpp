/*
 * Checks how typed properties keep a value together with its null and dirty flags, and how they
 * convert, copy, compare, print and hash it. Most properties are built without a parent from a few
 * shared definitions, whose flags decide whether null is allowed and whether a new property starts
 * dirty. Table-driven suites hold factories or comparisons that build fresh properties when a case
 * runs, so cases share no property state. Text depends on the regional settings in force, which
 * the fixtures set before the test body and some tests replace. Small derived classes at the point
 * of use make the change hook, the loading state and the base class behaviour visible.
 */
#include "Shared/core/omProperties.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/GuidGenerator.h"
#include "Platform/Lookup3.h"
#include "tests/Shared/core/TestRecords.h"

namespace zorb::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

// The definitions live at namespace scope because properties hold on to the address they are
// given: ReadsItsDefinition gets the same pointer back. A local definition would have to outlive
// its property.
const TOmPropertyDef kNullable{"NAME", "", {pfNullable, pfWritable}};
// Without pfNullable the property can never be null: a missing default leaves an ordinary zero or
// empty value, and Clear and SetIsNull(true) raise.
const TOmPropertyDef kFixed{"FIXED", "", {pfWritable}};
// The key and record GUID flags matter for the dirty flag: such properties can start dirty
// although nobody has written to them.
const TOmPropertyDef kKey{"ID", "", {pfPrimaryKey}};
const TOmPropertyDef kRecordGuid{"RGUID", "", {pfRecordGuid}};
const TOmPropertyDef kNullableRecordGuid{"RGUID", "", {pfRecordGuid, pfNullable}};

// Every byte of the first half differs from its neighbours, so a swapped field or byte shows both
// in the text and in the hash input further down.
const TGUID kGuidA{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

using PropertyPtr = std::unique_ptr<TOmProperty>;
using Factory = std::function<PropertyPtr()>;

template <class TKind, class... TArgs>
Factory Make(pOmPropertyDef aDef, TArgs... aArgs) {
  // The arguments are captured by value, so a factory stored in a static test table stays usable,
  // and each call gives a new property. The null parent leaves the returned pointer as the only
  // owner.
  return [=] { return PropertyPtr(std::make_unique<TKind>(nullptr, aDef, aArgs...)); };
}

TDateTime Moment(int aYear, int aMonth, int aDay, int aHour = 0, int aMinute = 0, int aSecond = 0,
                 int aMSec = 0) {
  // The result counts days, with the time of day as the fraction. Parts left out are zero, so
  // Moment(2024, 3, 5) is midnight and an hour of 12 adds half a day.
  return EncodeDateTime({aYear, aMonth, aDay, aHour, aMinute, aSecond, aMSec});
}

class PropertyTest : public testing::Test {
 private:
  // The settings hold for as long as the fixture lives, which covers the whole test body. Expected
  // texts therefore do not depend on the machine's locale; a test that needs other settings opens
  // a further scope on top.
  ScopedFormatSettings fSettings{IsoSettings()};
};

// ---- construction ----

struct CtorCase {
  // Also becomes the last part of the test's name, so it must be unique within the table and use
  // only characters that GoogleTest accepts in names.
  const char* Name;
  Factory Create;
  bool IsNull;
  // Expected straight after construction, before any write: false for ordinary properties, true
  // for a key or a record GUID given as a TGUID.
  bool IsDirty;
  std::string Text;
};

class PropertyCtorTest : public testing::TestWithParam<CtorCase> {
  // Repeated here because a TEST_P suite needs a TestWithParam fixture and so cannot use
  // PropertyTest.
  ScopedFormatSettings fSettings{IsoSettings()};
};

TEST_P(PropertyCtorTest, AppliesTheDefaultAndItsSentinel) {
  const auto& c = GetParam();
  const PropertyPtr property = c.Create();
  EXPECT_EQ(property->IsNull(), c.IsNull);
  EXPECT_EQ(property->IsDirty(), c.IsDirty);
  EXPECT_EQ(property->ToString(), c.Text);
  // A property without a parent has no place in a property list, which reads as index -1.
  EXPECT_EQ(property->Index(), -1);
  EXPECT_EQ(property->ParentObj(), nullptr);
}

// A default equal to the kind's "none" value leaves a nullable property null: an empty text, -1 or
// 0 for an integer, 0.0, false or a zero GUID. On a non-nullable definition the same default gives
// a real value, so the key built with -1 prints "0". Currency holds ten-thousandths: raw 15000
// prints 1.5. A record GUID starts dirty when given as a TGUID, even a zero one, but clean when
// given as text. A null GUID still prints its zeros, where other null kinds print nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PropertyCtorTest,
    testing::Values(
        CtorCase{"TextNone", Make<TomStringProperty>(&kNullable, std::string()), true, false, ""},
        CtorCase{"TextDefault", Make<TomStringProperty>(&kNullable, std::string("abc")), false,
                 false, "abc"},
        CtorCase{"TextNotNullable", Make<TomStringProperty>(&kFixed, std::string()), false, false,
                 ""},
        CtorCase{"IntegerNone", Make<TomIntegerProperty>(&kNullable, -1), true, false, ""},
        CtorCase{"IntegerZeroStaysNull", Make<TomIntegerProperty>(&kNullable, 0), true, false, ""},
        CtorCase{"IntegerFive", Make<TomIntegerProperty>(&kNullable, 5), false, false, "5"},
        CtorCase{"IntegerKeyStartsDirty", Make<TomIntegerProperty>(&kKey, -1), false, true, "0"},
        CtorCase{"Int64Wide", Make<TomInt64Property>(&kNullable, std::int64_t{1} << 40), false,
                 false, "1099511627776"},
        CtorCase{"DoubleNone", Make<TomDoubleProperty>(&kNullable, 0.0), true, false, ""},
        CtorCase{"DoubleDefault", Make<TomDoubleProperty>(&kNullable, 2.5), false, false, "2.5"},
        CtorCase{"CurrencyNone", Make<TomCurrencyProperty>(&kNullable, Currency{}), true, false,
                 ""},
        CtorCase{"CurrencyDefault", Make<TomCurrencyProperty>(&kNullable, Currency::FromRaw(15000)),
                 false, false, "1.5"},
        CtorCase{"BooleanFalseIsNone", Make<TomBooleanProperty>(&kNullable, false), true, false,
                 ""},
        CtorCase{"BooleanTrue", Make<TomBooleanProperty>(&kNullable, true), false, false, "True"},
        CtorCase{"DateTimeDefault",
                 Make<TomDateTimeProperty>(&kNullable, Moment(2024, 3, 5, 10, 30)), false, false,
                 "2024-03-05 10:30:00"},
        CtorCase{"DateDefault", Make<TomDateProperty>(&kNullable, Moment(2024, 3, 5, 10, 30)),
                 false, false, "2024-03-05"},
        CtorCase{"GuidZeroStaysNull", Make<TomGuidProperty>(&kNullable, TGUID{}), true, false,
                 "{00000000-0000-0000-0000-000000000000}"},
        CtorCase{"GuidValue", Make<TomGuidProperty>(&kNullable, kGuidA), false, false,
                 "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
        CtorCase{"RecordGuidStaysDirty", Make<TomGuidProperty>(&kRecordGuid, kGuidA), false, true,
                 "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
        CtorCase{"NullRecordGuidIsDirtyToo", Make<TomGuidProperty>(&kNullableRecordGuid, TGUID{}),
                 true, true, "{00000000-0000-0000-0000-000000000000}"},
        CtorCase{"GuidTextNone", Make<TomGuidProperty>(&kNullable, std::string()), true, false,
                 "{00000000-0000-0000-0000-000000000000}"},
        CtorCase{"GuidTextOfRecordGuidIsClean",
                 Make<TomGuidProperty>(&kRecordGuid,
                                       std::string("{01234567-89ab-cdef-0123-456789abcdef}")),
                 false, false, "{01234567-89AB-CDEF-0123-456789ABCDEF}"}),
    [](const testing::TestParamInfo<CtorCase>& aInfo) { return aInfo.param.Name; });

TEST_F(PropertyTest, AMalformedGuidDefaultRaisesBeforeTheParentSeesIt) {
  TomPlain parent;
  const int before = parent.PropertiesCount();
  // The text lacks its braces, which is enough to be rejected. The conversion has to fail before
  // the property joins the parent, or the parent would be left with a pointer to an object that
  // was never completed.
  EXPECT_THROW(TomGuidProperty(&parent, &kNullable, "01234567-89AB-CDEF-0123-456789ABCDEF"),
               EConvertError);
  EXPECT_EQ(parent.PropertiesCount(), before);
}

TEST_F(PropertyTest, ReadsItsDefinition) {
  // Only three flags are given, so the test can also see that an absent one, pfNullable, reads as
  // false.
  const TOmPropertyDef def{"COL", "Caption", {pfHidden, pfProtected, pfNotReportable}};
  TomIntegerProperty property(nullptr, &def);
  EXPECT_EQ(property.FieldName(), "COL");
  EXPECT_EQ(property.PropertyDef(), &def);
  EXPECT_TRUE(property.IsHidden());
  EXPECT_TRUE(property.IsProtected());
  EXPECT_FALSE(property.IsReportable());
  EXPECT_FALSE(property.IsNullable());
  // Each flag occupies the bit of its ordinal. The third flag of the definition is checked by the
  // plain number 13, so moving pfNotReportable within its enumeration fails here.
  EXPECT_EQ(property.Flags().Bits(), (1u << pfProtected) | (1u << pfHidden) | (1u << 13));
  EXPECT_EQ(property.FieldType(), "integer");
}

TEST_F(PropertyTest, EachKindNamesItsFieldType) {
  std::vector<std::pair<PropertyPtr, std::string>> kinds;
  // Make only returns a factory; the second pair of parentheses calls it at once, because this
  // table needs the properties themselves.
  kinds.emplace_back(Make<TomStringProperty>(&kFixed, std::string())(), "string");
  kinds.emplace_back(Make<TomIntegerProperty>(&kFixed, -1)(), "integer");
  kinds.emplace_back(Make<TomInt64Property>(&kFixed, std::int64_t{-1})(), "int64");
  kinds.emplace_back(Make<TomDoubleProperty>(&kFixed, 0.0)(), "double");
  kinds.emplace_back(Make<TomCurrencyProperty>(&kFixed, Currency{})(), "currency");
  kinds.emplace_back(Make<TomBooleanProperty>(&kFixed, false)(), "boolean");
  kinds.emplace_back(Make<TomDateTimeProperty>(&kFixed, 0.0)(), "datetime");
  kinds.emplace_back(Make<TomDateProperty>(&kFixed, 0.0)(), "date");
  kinds.emplace_back(Make<TomGuidProperty>(&kFixed, TGUID{})(), "guid");
  for (const auto& [property, type] : kinds) {
    EXPECT_EQ(property->FieldType(), type);
    // Text, date-time, date and GUID values are quoted in SQL.
    const bool quoted = type == "string" || type == "datetime" || type == "date" || type == "guid";
    // Whether a kind is quoted is told by its implementing the interface, not by a flag: Supports
    // gives null for the numeric and boolean kinds.
    EXPECT_EQ(Supports<IomDbQuoteValue>(property.get()) != nullptr, quoted) << type;
  }
}

// ---- writing Value ----

TEST_F(PropertyTest, WritingTheStoredValueKeepsANullPropertyNullAndClean) {
  // A default of 0 makes the property null with 0 stored, while Value reads -1 as long as it is
  // null.
  TomIntegerProperty number(nullptr, &kNullable, 0);
  EXPECT_EQ(number.Value(), -1);
  // The new value is compared with the stored 0, not with the -1 that Value shows. They are equal,
  // so the write is dropped and the property stays null. Writing 5 differs from the stored value
  // and ends both the null and the clean state.
  number.SetValue(0);
  EXPECT_TRUE(number.IsNull());
  EXPECT_FALSE(number.IsDirty());
  number.SetValue(5);
  EXPECT_FALSE(number.IsNull());
  EXPECT_TRUE(number.IsDirty());
  EXPECT_EQ(number.Value(), 5);

  TomStringProperty text(nullptr, &kNullable);
  text.SetValue("");
  EXPECT_TRUE(text.IsNull());
  EXPECT_FALSE(text.IsDirty());
}

TEST_F(PropertyTest, TextIsComparedCaseSensitivelyWhenWritten) {
  TomStringProperty text(nullptr, &kNullable, "abc");
  text.SetValue("abc");
  EXPECT_FALSE(text.IsDirty());
  // A change of case alone counts as a change here, although Compare treats "abc" and "ABC" as
  // equal.
  text.SetValue("ABC");
  EXPECT_TRUE(text.IsDirty());
  EXPECT_EQ(text.Value(), "ABC");
}

TEST_F(PropertyTest, ANanIsAlwaysWritten) {
  TomDoubleProperty number(nullptr, &kNullable);
  number.SetValue(std::nan(""));
  EXPECT_FALSE(number.IsNull());
  EXPECT_TRUE(number.IsDirty());
  // The flag is taken back by hand so that the second write can be seen to set it again. NaN is
  // unequal to itself, so the test for an unchanged value never holds, even with NaN already
  // stored.
  number.SetIsDirty(false);
  number.SetValue(std::nan(""));
  EXPECT_TRUE(number.IsDirty());
}

TEST_F(PropertyTest, NullKindsReadTheirSentinelsOrTheStoredValue) {
  TomIntegerProperty number(nullptr, &kNullable, 7);
  TomInt64Property wide(nullptr, &kNullable, 7);
  TomGuidProperty guid(nullptr, &kNullable, kGuidA);
  TomDoubleProperty real(nullptr, &kNullable, 2.5);
  TomBooleanProperty flag(nullptr, &kNullable, true);
  // The list needs its element type spelled out, since the addresses of five different classes do
  // not deduce to one common pointer type.
  for (TOmProperty* property :
       std::initializer_list<TOmProperty*>{&number, &wide, &guid, &real, &flag}) {
    // Only the null flag changes; the stored values 7, 2.5 and true remain underneath.
    property->SetIsNull(true);
  }
  // The integer kinds and the GUID hide the stored value behind a sentinel while null. The double
  // and the boolean do not, so a caller must ask IsNull before relying on what their Value
  // returns.
  EXPECT_EQ(number.Value(), -1);
  EXPECT_EQ(wide.Value(), -1);
  EXPECT_EQ(guid.Value(), TGUID{});
  EXPECT_EQ(real.Value(), 2.5);
  EXPECT_TRUE(flag.Value());
}

// ---- Clear and IsNull ----

TEST_F(PropertyTest, ClearOfANonNullablePropertyRaisesNamingIt) {
  TomIntegerProperty number(nullptr, &kFixed, 5);
  // The exception is caught by hand because its message is examined. FAIL ends the test if Clear
  // returns normally.
  try {
    number.Clear();
    FAIL();
  } catch (const EAssertionFailed& e) {
    // The message goes on in parentheses with the place that raised it. That part changes with the
    // source, so only the fixed start and the words ", line " are compared.
    EXPECT_THAT(e.Message(),
                StartsWith("Internal Error (attempt to clear non-nullable property FIXED). ("));
    EXPECT_THAT(e.Message(), HasSubstr(", line "));
  }
  // The check comes before any change, so a refused Clear leaves both the value and the dirty flag
  // as they were.
  EXPECT_EQ(number.Value(), 5);
  EXPECT_FALSE(number.IsDirty());
}

TEST_F(PropertyTest, ClearMakesNullAndDirtyAndResetsTheValue) {
  TomDoubleProperty number(nullptr, &kNullable, 2.5);
  number.Clear();
  EXPECT_TRUE(number.IsNull());
  EXPECT_TRUE(number.IsDirty());
  // Value of a null double reads what is stored, so this shows that Clear really reset 2.5 and did
  // not merely set the flag.
  EXPECT_EQ(number.Value(), 0.0);
}

TEST_F(PropertyTest, ClearOfANullPropertyOnlyResetsTheValue) {
  TomStringProperty text(nullptr, &kNullable);
  // Text taken this way is stored without ending the null state. That gives a null property with
  // something left in it for Clear to reset.
  text.SetAsTValue(TValue("stashed"));
  text.Clear();
  EXPECT_TRUE(text.IsNull());
  // The property was null before and after, so Clear has no change of state to mark, even though
  // it emptied the stored text.
  EXPECT_FALSE(text.IsDirty());
  EXPECT_EQ(text.StoredValue(), "");
}

TEST_F(PropertyTest, ACleredGuidPrintsZerosAndGivesAnEmptyTValue) {
  TomGuidProperty guid(nullptr, &kNullable, kGuidA);
  guid.Clear();
  EXPECT_EQ(guid.ToString(), "{00000000-0000-0000-0000-000000000000}");
  // The two readings differ for a null GUID: ToString prints zeros, while AsTValue gives no
  // content at all, so a caller can still tell null from a value.
  EXPECT_TRUE(guid.AsTValue().IsEmpty());
}

TEST_F(PropertyTest, SettingANonNullablePropertyNullRaisesAndChangesNothing) {
  TomIntegerProperty number(nullptr, &kFixed, 5);
  try {
    number.SetIsNull(true);
    FAIL();
  } catch (const EAssertionFailed& e) {
    // The wording differs from the one Clear raises with, and it does not name the property.
    EXPECT_THAT(e.Message(), StartsWith("Internal Error (Property is not nullable). ("));
  }
  EXPECT_FALSE(number.IsNull());
  EXPECT_FALSE(number.IsDirty());
  number.SetIsNull(false);  // allowed: nothing to change
  EXPECT_FALSE(number.IsDirty());
}

// Walks one property through not null, null and back. The dirty flag is reset in between so that
// each step shows its own effect.
TEST_F(PropertyTest, WritingIsNullMarksDirtyOnlyOnChangeAndKeepsTheValue) {
  TomIntegerProperty number(nullptr, &kNullable, 5);
  number.SetIsNull(false);
  EXPECT_FALSE(number.IsDirty());
  number.SetIsNull(true);
  EXPECT_TRUE(number.IsDirty());
  // Read through StoredValue because Value would give -1 while the property is null.
  EXPECT_EQ(number.StoredValue(), 5);
  number.SetIsDirty(false);
  // Leaving the null state brings the old value back: SetIsNull touches the flag alone, unlike
  // Clear, which would have left 0 here.
  number.SetIsNull(false);
  EXPECT_TRUE(number.IsDirty());
  EXPECT_EQ(number.Value(), 5);
}

// ---- the change hook ----

class TomWatchedString : public TomStringProperty, public IomPropertyChange {
 public:
  using TomStringProperty::TomStringProperty;
  // Counts the calls and does nothing else, so the hook cannot alter the state under test.
  void Changed() override { ++fChanges; }
  int fChanges = 0;
};

// The counter is not reset between steps, so each expectation builds on the one before: 0 after a
// value write, 1 after the first Clear, still 1 after the second, 2 after SetIsNull and still 2
// after loading.
TEST_F(PropertyTest, TheChangeHookFollowsNullStateChangesOutsideLoading) {
  TomWatchedString text(nullptr, &kNullable, "abc");
  text.SetValue("def");
  EXPECT_EQ(text.fChanges, 0);  // value writes do not call it
  text.Clear();
  EXPECT_EQ(text.fChanges, 1);
  text.Clear();
  EXPECT_EQ(text.fChanges, 1);  // already null
  text.SetIsNull(true);
  EXPECT_EQ(text.fChanges, 2);  // called even without a change
  text.LoadValue(true, TValue());
  EXPECT_EQ(text.fChanges, 2);  // silent while loading
}

// ---- AsTValue ----

struct ReadCase {
  const char* Name;
  Factory Create;
  // Null content is expected as an empty TValue, not as an empty text.
  TValue Expected;
};

class AsTValueReadTest : public testing::TestWithParam<ReadCase> {
  // German settings make it visible that dates are turned into text by the current settings: the
  // order is day, month, year with dots.
  ScopedFormatSettings fSettings{GermanSettings()};
};

TEST_P(AsTValueReadTest, GivesTheKindsContent) {
  EXPECT_EQ(GetParam().Create()->AsTValue(), GetParam().Expected);
}

// Numbers, currency and booleans keep their own type in the TValue. Date-times, dates and GUIDs
// are handed over as text, so a reader must parse them with the same settings. For the same moment
// the date kind gives "05.03.2024" and leaves out the 10:30 it was built with.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AsTValueReadTest,
    testing::Values(
        ReadCase{"NullText", Make<TomStringProperty>(&kNullable, std::string()), TValue()},
        ReadCase{"Text", Make<TomStringProperty>(&kNullable, std::string("abc")), TValue("abc")},
        ReadCase{"Integer", Make<TomIntegerProperty>(&kNullable, 5), TValue(5)},
        ReadCase{"Int64", Make<TomInt64Property>(&kNullable, std::int64_t{5}),
                 TValue(std::int64_t{5})},
        ReadCase{"Double", Make<TomDoubleProperty>(&kNullable, 1.5), TValue(1.5)},
        ReadCase{"Currency", Make<TomCurrencyProperty>(&kNullable, Currency::FromRaw(7)),
                 TValue(Currency::FromRaw(7))},
        ReadCase{"Boolean", Make<TomBooleanProperty>(&kNullable, true), TValue(true)},
        ReadCase{"DateTimeAsText",
                 Make<TomDateTimeProperty>(&kNullable, Moment(2024, 3, 5, 10, 30)),
                 TValue("05.03.2024 10:30:00")},
        ReadCase{"DateAsText", Make<TomDateProperty>(&kNullable, Moment(2024, 3, 5, 10, 30)),
                 TValue("05.03.2024")},
        ReadCase{"GuidAsText", Make<TomGuidProperty>(&kNullable, kGuidA),
                 TValue("{01234567-89AB-CDEF-0123-456789ABCDEF}")}),
    [](const testing::TestParamInfo<ReadCase>& aInfo) { return aInfo.param.Name; });

struct WriteCase {
  const char* Name;
  Factory Create;  // every property starts not null with a non-zero value
  // Either text, which is parsed, or content of another type, which is converted where a
  // conversion exists.
  TValue Input;
  std::string Text;   // ToString afterwards (German settings)
  // Empty means that the write must succeed; only then is Text looked at.
  std::string Error;  // or the message of the EConvertError; "cast" for EInvalidCast
};

class AsTValueWriteTest : public testing::TestWithParam<WriteCase> {
  ScopedFormatSettings fSettings{GermanSettings()};
};

TEST_P(AsTValueWriteTest, ParsesTextAndConvertsOtherContent) {
  const auto& c = GetParam();
  const PropertyPtr property = c.Create();
  // Taken first, so that a rejected write can be shown to have left the content alone.
  const std::string before = property->ToString();
  if (c.Error.empty()) {
    property->SetAsTValue(c.Input);
    EXPECT_EQ(property->ToString(), c.Text);
  } else if (c.Error == "cast") {
    // Content of a type that has no conversion to the kind fails as a cast, not as a parsing
    // error, so there is no convert message to compare.
    EXPECT_THROW(property->SetAsTValue(c.Input), EInvalidCast);
    EXPECT_EQ(property->ToString(), before);
  } else {
    try {
      property->SetAsTValue(c.Input);
      FAIL() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.Error);
    }
    // Parsing must finish before anything is stored: after a bad text both the old value and the
    // clean flag are still there.
    EXPECT_EQ(property->ToString(), before);
    EXPECT_FALSE(property->IsDirty());
  }
}

const TGUID kGuidB{0xFEDCBA98, 0x7654, 0x3210, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

// Text is read with the German settings, so "1,25" is a double and "1.25" is an error. Currency
// keeps four decimals: "3,14159" becomes 3,1416. Booleans take "1" and "false" in any mixture of
// case, but not "yes". An integer accepts true as 1, yet refuses 1.5 instead of cutting off the
// fraction. A date-time accepts a plain number as days. A GUID given the number 5 raises the
// message for the text '5', so the content is turned into text before it is parsed.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AsTValueWriteTest,
    testing::Values(
        WriteCase{"TextFromText", Make<TomStringProperty>(&kFixed, std::string("a")), TValue("b"),
                  "b", ""},
        WriteCase{"TextFromNumber", Make<TomStringProperty>(&kFixed, std::string("a")), TValue(2.5),
                  "2,5", ""},
        WriteCase{"IntegerFromText", Make<TomIntegerProperty>(&kFixed, 1), TValue("42"), "42", ""},
        WriteCase{"IntegerFromBadText", Make<TomIntegerProperty>(&kFixed, 1), TValue("4x"), "",
                  "'4x' is not a valid integer value"},
        WriteCase{"IntegerFromBoolean", Make<TomIntegerProperty>(&kFixed, 3), TValue(true), "1",
                  ""},
        WriteCase{"IntegerFromDouble", Make<TomIntegerProperty>(&kFixed, 1), TValue(1.5), "",
                  "cast"},
        WriteCase{"Int64FromText", Make<TomInt64Property>(&kFixed, std::int64_t{1}),
                  TValue("9000000000"), "9000000000", ""},
        WriteCase{"DoubleFromLocaleText", Make<TomDoubleProperty>(&kFixed, 1.0), TValue("1,25"),
                  "1,25", ""},
        WriteCase{"DoubleFromForeignText", Make<TomDoubleProperty>(&kFixed, 1.0), TValue("1.25"),
                  "", "'1.25' is not a valid floating point value"},
        WriteCase{"DoubleFromCurrency", Make<TomDoubleProperty>(&kFixed, 1.0),
                  TValue(Currency::FromRaw(25000)), "2,5", ""},
        WriteCase{"CurrencyFromText", Make<TomCurrencyProperty>(&kFixed, Currency::FromRaw(1)),
                  TValue("3,14159"), "3,1416", ""},
        WriteCase{"CurrencyFromInteger", Make<TomCurrencyProperty>(&kFixed, Currency::FromRaw(1)),
                  TValue(3), "3", ""},
        WriteCase{"BooleanFromOne", Make<TomBooleanProperty>(&kFixed, false), TValue("1"), "True",
                  ""},
        WriteCase{"BooleanFromWord", Make<TomBooleanProperty>(&kFixed, true), TValue("fAlSe"),
                  "False", ""},
        WriteCase{"BooleanFromYes", Make<TomBooleanProperty>(&kFixed, true), TValue("yes"), "",
                  "'yes' is not a valid boolean value"},
        WriteCase{"BooleanFromNumber", Make<TomBooleanProperty>(&kFixed, true), TValue(0), "False",
                  ""},
        WriteCase{"DateTimeFromText", Make<TomDateTimeProperty>(&kFixed, 1.0),
                  TValue("05.03.2024 10:30:15"), "05.03.2024 10:30:15", ""},
        WriteCase{"DateTimeFromDays", Make<TomDateTimeProperty>(&kFixed, 1.0),
                  TValue(Moment(2024, 3, 5, 12)), "05.03.2024 12:00:00", ""},
        WriteCase{"DateTimeFromBadText", Make<TomDateTimeProperty>(&kFixed, 1.0),
                  TValue("2024-03-05"), "", "'2024-03-05' is not a valid date and time"},
        WriteCase{"DateFromText", Make<TomDateProperty>(&kFixed, 1.0), TValue("05.03.2024"),
                  "05.03.2024", ""},
        WriteCase{"GuidFromText", Make<TomGuidProperty>(&kFixed, kGuidA),
                  TValue("{FEDCBA98-7654-3210-FEDC-BA9876543210}"),
                  "{FEDCBA98-7654-3210-FEDC-BA9876543210}", ""},
        WriteCase{"GuidFromBadText", Make<TomGuidProperty>(&kFixed, kGuidA), TValue("nope"), "",
                  "'nope' is not a valid GUID value"},
        WriteCase{"GuidFromNumber", Make<TomGuidProperty>(&kFixed, kGuidA), TValue(5), "",
                  "'5' is not a valid GUID value"}),
    [](const testing::TestParamInfo<WriteCase>& aInfo) { return aInfo.param.Name; });

TEST_F(PropertyTest, TextTakenAsTValueLeavesTheFlagsAlone) {
  TomStringProperty text(nullptr, &kNullable);
  text.SetAsTValue(TValue("abc"));
  EXPECT_EQ(text.StoredValue(), "abc");
  EXPECT_TRUE(text.IsNull());
  EXPECT_FALSE(text.IsDirty());
  // The null flag decides what Value shows: the text is stored, but it reads as empty until the
  // property stops being null.
  EXPECT_EQ(text.Value(), "");
}

TEST_F(PropertyTest, AnEmptyTValueClears) {
  TomIntegerProperty number(nullptr, &kNullable);
  number.SetAsTValue(TValue(5));
  // These lines prepare a property that is null and clean but still has 5 stored, so that the
  // effect on the value and on the flags can be told apart.
  number.SetIsNull(true);
  number.SetIsDirty(false);
  number.SetAsTValue(TValue());  // already null: the value resets, the flag stays
  EXPECT_FALSE(number.IsDirty());
  EXPECT_EQ(number.StoredValue(), 0);

  TomIntegerProperty fixed(nullptr, &kFixed, 5);
  // An empty TValue goes the way of Clear, so a non-nullable property refuses it with the same
  // kind of error.
  EXPECT_THROW(fixed.SetAsTValue(TValue()), EAssertionFailed);
}

// ---- LoadValue ----

class TomLoadWatcher : public TomIntegerProperty {
 public:
  using TomIntegerProperty::TomIntegerProperty;
  void SetAsTValue(const TValue& aValue) override {
    // Recorded during the call, because the loading state is over again by the time LoadValue
    // returns. The override is reached only since LoadValue passes the value on through the
    // virtual SetAsTValue.
    fSawLoading = IsLoading();
    TomIntegerProperty::SetAsTValue(aValue);
  }
  bool fSawLoading = false;
};

TEST_F(PropertyTest, LoadValueRunsMarkedAsLoadingAndAlwaysEndsIt) {
  TomLoadWatcher number(nullptr, &kNullable);
  number.LoadValue(false, TValue(5));
  EXPECT_TRUE(number.fSawLoading);
  EXPECT_FALSE(number.IsLoading());
  EXPECT_FALSE(number.IsNull());
  EXPECT_EQ(number.Value(), 5);

  // The failure happens while the loading state is set. It must be ended on this path too, or
  // later changes would be taken for loading and the change hook would stay silent.
  EXPECT_THROW(number.LoadValue(false, TValue("five")), EConvertError);
  EXPECT_FALSE(number.IsLoading());
  EXPECT_EQ(number.Value(), 5);
}

TEST_F(PropertyTest, LoadValueStoresTheNullStateAsGiven) {
  TomStringProperty text(nullptr, &kNullable, "abc");
  text.SetIsDirty(false);
  // The null state has to go in before the value. The empty TValue then clears a property that is
  // already null, which resets "abc" and marks nothing; in the opposite order Clear would see a
  // change and set the dirty flag.
  text.LoadValue(true, TValue());
  EXPECT_TRUE(text.IsNull());
  EXPECT_EQ(text.StoredValue(), "");
  EXPECT_FALSE(text.IsDirty());  // Clear saw the property already null
}

// ---- CopyFrom ----

TEST_F(PropertyTest, CopyFromTakesTheDirtyFlagUnlessValueOnly) {
  // Both sides hold 5 and are not null, so the dirty flag is the only thing that can differ
  // between them.
  TomIntegerProperty source(nullptr, &kNullable, 5);
  TomIntegerProperty target(nullptr, &kNullable, 5);
  source.SetIsDirty(true);
  target.CopyFrom(&source, false);
  EXPECT_TRUE(target.IsDirty());  // even though the values were equal

  target.SetIsDirty(false);
  // With value only, the source's dirty flag is ignored. The target can still become dirty by
  // itself when the copy changes its null state, as the next step shows.
  target.CopyFrom(&source, true);
  EXPECT_FALSE(target.IsDirty());  // same null state: nothing marks it

  source.SetIsNull(true);
  target.CopyFrom(&source, true);
  EXPECT_TRUE(target.IsNull());
  EXPECT_TRUE(target.IsDirty());
  EXPECT_EQ(target.StoredValue(), -1);  // the source's Value as read
}

TEST_F(PropertyTest, CopyFromTakesTheStoredValueOfNumericKinds) {
  // A null double still gives its stored 2.5 as Value, so the copy carries that number along with
  // the null state. A null integer gives -1 instead, which is what its copy stores.
  TomDoubleProperty source(nullptr, &kNullable, 2.5);
  source.SetIsNull(true);
  TomDoubleProperty target(nullptr, &kNullable, 1.0);
  target.CopyFrom(&source, false);
  EXPECT_TRUE(target.IsNull());
  EXPECT_EQ(target.Value(), 2.5);
}

TEST_F(PropertyTest, CopyFromANullableIntoANonNullablePropertyRaises) {
  // The source holds 5 and is not null at this moment. The copy is refused all the same, because
  // the definitions are compared and not the current states.
  TomIntegerProperty source(nullptr, &kNullable, 5);
  TomIntegerProperty target(nullptr, &kFixed, 1);
  try {
    target.CopyFrom(&source, false);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_THAT(e.Message(),
                StartsWith("Internal Error (Property is not nullable and aSource is nullable)."));
  }
}

TEST_F(PropertyTest, CopyFromAnotherKindRaisesAfterTheFlagsAreCopied) {
  TomStringProperty source(nullptr, &kNullable, "abc");
  source.SetIsDirty(true);
  TomIntegerProperty target(nullptr, &kNullable, 5);
  // The flags are taken over before the source is cast to the target's kind. A failed copy is
  // therefore not without effect: the target ends up dirty, with its old value 5.
  EXPECT_THROW(target.CopyFrom(&source, false), EInvalidCast);
  EXPECT_TRUE(target.IsDirty());
  EXPECT_EQ(target.Value(), 5);
}

TEST_F(PropertyTest, DateAndDateTimeCopyIntoEachOther) {
  TomDateTimeProperty moment(nullptr, &kNullable, Moment(2024, 3, 5, 10));
  TomDateProperty day(nullptr, &kNullable);
  // The date kind takes the moment whole, including the time of day. Its text hides the 10 hours,
  // but copying back returns them unchanged.
  day.CopyFrom(&moment, false);
  EXPECT_EQ(day.Value(), moment.Value());
  TomDateTimeProperty back(nullptr, &kNullable);
  back.CopyFrom(&day, false);
  EXPECT_EQ(back.Value(), moment.Value());
  // Compare accepts this pair as well, and the full moments are equal.
  EXPECT_EQ(day.Compare(&moment), 0);
}

// ---- Compare ----

struct CompareCase {
  const char* Name;
  // Kept as a callable so that the two properties are built while the test runs, not while the
  // table is filled.
  std::function<int()> Compare;
  // -1, 0 or 1; only the sign of the result is part of the rule.
  int Sign;
};

template <class TKind, class TValueType>
std::function<int()> CompareValues(TValueType aLeft, TValueType aRight) {
  return [=] {
    // Both sides are built without a default and then written, so every kind can be set up the
    // same way. The definition is non-nullable, which keeps null sentinels out of these
    // comparisons.
    TKind left(nullptr, &kFixed);
    TKind right(nullptr, &kFixed);
    left.SetValue(aLeft);
    right.SetValue(aRight);
    return left.Compare(&right);
  };
}

class PropertyCompareTest : public testing::TestWithParam<CompareCase> {};

TEST_P(PropertyCompareTest, OrdersByTheKindsRule) {
  const int result = GetParam().Compare();
  // Reduces any result to -1, 0 or 1: for 7 it gives 1 - 0, for -3 it gives 0 - 1. The raw result
  // is printed if the check fails.
  EXPECT_EQ((result > 0) - (result < 0), GetParam().Sign) << result;
}

const TDateTime kNoon = Moment(2024, 3, 5, 12);
const double kMilli = 1.0 / 86400000.0;

// Text folds ASCII letters to upper case: "_" (0x5F) sorts after "A" (0x41), though it would sort
// before "a" (0x61). Other letters are not folded, so U+00E9 stays above U+00C9. The order follows
// UTF-16 units: U+FFFD beats U+1D11E, whose first unit is 0xD834, although its code point is
// lower. Doubles differing by 1e-13 count as equal, relative to their size or absolutely near
// zero; a difference of 1e-6 does not. In the GUID tail the first differing byte decides, so 00 FF
// sorts before 01 00.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PropertyCompareTest,
    testing::Values(
        CompareCase{"TextIgnoresAsciiCase",
                    CompareValues<TomStringProperty, std::string>("abc", "ABC"), 0},
        CompareCase{"TextOrdinal", CompareValues<TomStringProperty, std::string>("a", "b"), -1},
        CompareCase{"TextFoldsUp", CompareValues<TomStringProperty, std::string>("B", "a"), 1},
        CompareCase{"TextPrefixFirst", CompareValues<TomStringProperty, std::string>("a", "ab"),
                    -1},
        CompareCase{"TextFoldsToUpperCase", CompareValues<TomStringProperty, std::string>("_", "a"),
                    1},
        CompareCase{"TextNonAsciiKeepsCase",
                    CompareValues<TomStringProperty, std::string>("\xC3\xA9", "\xC3\x89"), 1},
        CompareCase{
            "TextByUtf16CodeUnits",
            CompareValues<TomStringProperty, std::string>("\xEF\xBF\xBD", "\xF0\x9D\x84\x9E"), 1},
        CompareCase{"IntegerLess", CompareValues<TomIntegerProperty, int>(5, 7), -1},
        CompareCase{"Int64Greater",
                    CompareValues<TomInt64Property, std::int64_t>(std::int64_t{1} << 40, 7), 1},
        CompareCase{"DoubleWithinRelativeTolerance",
                    CompareValues<TomDoubleProperty, double>(1.0, 1.0 + 1e-13), 0},
        CompareCase{"DoubleBeyondTolerance",
                    CompareValues<TomDoubleProperty, double>(1.0, 1.000001), -1},
        CompareCase{"DoubleAbsoluteToleranceNearZero",
                    CompareValues<TomDoubleProperty, double>(1e-13, 0.0), 0},
        CompareCase{"DoubleLargeWithinTolerance",
                    CompareValues<TomDoubleProperty, double>(1e20, 1e20 * (1 + 1e-13)), 0},
        CompareCase{"DoubleGreater", CompareValues<TomDoubleProperty, double>(2.0, 1.0), 1},
        CompareCase{"CurrencyLess",
                    CompareValues<TomCurrencyProperty, Currency>(Currency::FromRaw(10001),
                                                                 Currency::FromRaw(10002)),
                    -1},
        CompareCase{"CurrencyEqual",
                    CompareValues<TomCurrencyProperty, Currency>(Currency::FromRaw(-5),
                                                                 Currency::FromRaw(-5)),
                    0},
        CompareCase{"BooleanFalseFirst", CompareValues<TomBooleanProperty, bool>(false, true), -1},
        CompareCase{"DateTimeSameMillisecond",
                    CompareValues<TomDateTimeProperty, double>(kNoon, kNoon + 0.3 * kMilli), 0},
        CompareCase{"DateTimeNextMillisecond",
                    CompareValues<TomDateTimeProperty, double>(kNoon, kNoon + kMilli), -1},
        CompareCase{
            "DateTimeTwoTenthsApartInOneMillisecond",
            CompareValues<TomDateTimeProperty, double>(kNoon + 0.4 * kMilli, kNoon + 0.6 * kMilli),
            0},
        CompareCase{
            "DateTimeTwoTenthsApartAcrossAMillisecond",
            CompareValues<TomDateTimeProperty, double>(kNoon + 0.9 * kMilli, kNoon + 1.1 * kMilli),
            -1},
        CompareCase{"DateTimeOfWholeMillisecondsIsOnTheBoundary",
                    CompareValues<TomDateTimeProperty, double>(
                        EncodeDateTime({2024, 3, 5, 10, 0, 0, 1}),
                        EncodeDateTime({2024, 3, 5, 10, 0, 0, 1}) - 0.9 * kMilli),
                    1},
        CompareCase{
            "DateTimeBeforeTheEpochInOneMillisecond",
            CompareValues<TomDateTimeProperty, double>(-2.25 - 0.2 * kMilli, -2.25 - 0.7 * kMilli),
            0},
        CompareCase{
            "DateTimeNaNFirst",
            CompareValues<TomDateTimeProperty, double>(std::numeric_limits<double>::quiet_NaN(),
                                                       kNoon),
            -1},
        CompareCase{"DateTimeBeyondTheCalendarByNumber",
                    CompareValues<TomDateTimeProperty, double>(1e20, kNoon), 1},
        CompareCase{"DateByTimeToo", CompareValues<TomDateProperty, double>(kNoon + 0.25, kNoon),
                    1},
        CompareCase{
            "GuidByText",
            CompareValues<TomGuidProperty, TGUID>(TGUID{0x9, 0, 0, {}}, TGUID{0xA, 0, 0, {}}), -1},
        CompareCase{
            "GuidTailInStorageOrder",
            CompareValues<TomGuidProperty, TGUID>(TGUID{1, 2, 3, {0, 0, 0, 0, 0, 0, 0, 0xFF}},
                                                  TGUID{1, 2, 3, {0, 0, 0, 0, 0, 0, 1, 0}}),
            -1}),
    [](const testing::TestParamInfo<CompareCase>& aInfo) { return aInfo.param.Name; });

TEST_F(PropertyTest, CompareOfIntegersReadsTheOtherSideAsValue) {
  TomIntegerProperty nullOne(nullptr, &kNullable, 0);  // null, stored 0
  TomIntegerProperty minusOne(nullptr, &kNullable);
  minusOne.SetValue(-1);
  // The left side uses its stored 0, the right side its Value of -1, and 0 is greater.
  EXPECT_EQ(nullOne.Compare(&minusOne), 1);
  // Swapped, the left side stores -1 and the null right side reads as the sentinel -1, so they
  // come out equal. The comparison is not symmetric once null integers take part; code that sorts
  // by it has to deal with null first.
  EXPECT_EQ(minusOne.Compare(&nullOne), 0);
}

TEST_F(PropertyTest, CompareWithAnotherKindRaisesInvalidCast) {
  TomIntegerProperty number(nullptr, &kFixed, 1);
  TomInt64Property wide(nullptr, &kFixed, 1);
  // Both hold 1, but there is no widening between the integer kinds. A date likewise refuses a
  // double, though it accepts a date-time.
  EXPECT_THROW(number.Compare(&wide), EInvalidCast);
  TomDateProperty day(nullptr, &kFixed, 1.0);
  TomDoubleProperty real(nullptr, &kFixed, 1.0);
  EXPECT_THROW(day.Compare(&real), EInvalidCast);
}

// ---- ToString ----

TEST_F(PropertyTest, ToStringFollowsTheRegionalSettings) {
  // Lies over the ISO settings of the fixture for the rest of this test.
  ScopedFormatSettings us(UsSettings());
  TomDoubleProperty real(nullptr, &kFixed, 1234.5);
  TomCurrencyProperty money(nullptr, &kFixed, Currency::FromRaw(-12345));
  TomDateTimeProperty moment(nullptr, &kFixed, Moment(2024, 3, 5, 22, 5));
  // A time of exactly midnight is left out of the text, so this date-time prints just like a date.
  TomDateTimeProperty midnight(nullptr, &kFixed, Moment(2024, 3, 5));
  TomDateProperty day(nullptr, &kFixed, Moment(2024, 3, 5, 22, 5));
  TomInt64Property wide(nullptr, &kFixed, std::int64_t{-9000000000});
  EXPECT_EQ(real.ToString(), "1234.5");
  EXPECT_EQ(money.ToString(), "-1.2345");
  EXPECT_EQ(moment.ToString(), "3/5/2024 10:05:00 PM");
  EXPECT_EQ(midnight.ToString(), "3/5/2024");
  EXPECT_EQ(day.ToString(), "3/5/2024");
  EXPECT_EQ(wide.ToString(), "-9000000000");
  // Changes the settings in force, not a copy. The property built earlier prints with the new
  // separator, so its text is made anew on each call.
  FormatSettings().DecimalSeparator = ",";
  EXPECT_EQ(real.ToString(), "1234,5");
}

TEST_F(PropertyTest, DateTimeTextsReadBackThroughAsTValue) {
  for (const TFormatSettings& settings : {IsoSettings(), GermanSettings(), UsSettings()}) {
    ScopedFormatSettings scope(settings);
    // Covers a midnight, whose US text above has no time part, the last second of a year, a moment
    // before the 1899 epoch, where the day count is negative, and a leap day.
    for (TDateTime value : {Moment(2024, 3, 5), Moment(1999, 12, 31, 23, 59, 59),
                            Moment(1850, 1, 2, 0, 0, 1), Moment(2024, 2, 29, 12)}) {
      TomDateTimeProperty source(nullptr, &kFixed, value);
      // Starts at another value, so the comparison below cannot pass unless the text was really
      // taken over.
      TomDateTimeProperty target(nullptr, &kFixed, 1.0);
      // The source hands over text, so this formats and parses with the same settings. The moments
      // have no milliseconds, which the texts would lose, and can be compared exactly.
      target.SetAsTValue(source.AsTValue());
      EXPECT_EQ(target.Value(), value) << source.ToString();
    }
  }
}

// Overrides only what a concrete property needs here and leaves ToString and Kind to the base
// class, so that the tests can see what a class gets without its own versions.
class TomBareProperty : public TOmProperty {
 public:
  using TOmProperty::TOmProperty;
  std::string FieldType() const override { return "bare"; }
  TValue AsTValue() const override { return {}; }
  int Compare(const TOmProperty*) const override { return 0; }

 protected:
  void ResetValue() override {}
};

TEST_F(PropertyTest, TheBaseToStringNamesTheClass) {
  TomBareProperty bare(nullptr, &kNullable);
  // Without a default the nullable property starts null, and the base has a fixed text for that.
  EXPECT_EQ(bare.ToString(), "(null)");
  bare.SetIsNull(false);
  // The base class prints the name of the actual class, without its namespace, since it knows
  // nothing of the value.
  EXPECT_EQ(bare.ToString(), "(TomBareProperty)");
}

// ---- Kind ----

struct KindCase {
  const char* Name;
  Factory Create;
  TomPropertyKind Kind;
};

class PropertyKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(PropertyKindTest, ReportsTheKindItIsOrDerivesFrom) {
  const auto& c = GetParam();
  // The property is held through a base pointer, so the answer has to come from the object itself.
  EXPECT_EQ(c.Create()->Kind(), c.Kind);
}

// A date that is not one of the model's own classes.
class TomBirthday : public TomDateProperty {
 public:
  using TomDateProperty::TomDateProperty;
};

// A derived class reports the kind of the class it extends: the watched string is String, the load
// watcher Integer and the birthday Date. Date and DateTime stay apart although they copy into each
// other. A class derived directly from TOmProperty reports Other, so code that switches on the
// kind needs a branch for it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PropertyKindTest,
    testing::Values(
        KindCase{"String", Make<TomStringProperty>(&kNullable, std::string("a")),
                 TomPropertyKind::String},
        KindCase{"Integer", Make<TomIntegerProperty>(&kNullable, 1), TomPropertyKind::Integer},
        KindCase{"Int64", Make<TomInt64Property>(&kNullable, std::int64_t{1}),
                 TomPropertyKind::Int64},
        KindCase{"Double", Make<TomDoubleProperty>(&kNullable, 1.0), TomPropertyKind::Double},
        KindCase{"Currency", Make<TomCurrencyProperty>(&kNullable, Currency{}),
                 TomPropertyKind::Currency},
        KindCase{"Boolean", Make<TomBooleanProperty>(&kNullable, true), TomPropertyKind::Boolean},
        KindCase{"DateTime", Make<TomDateTimeProperty>(&kNullable, 1.0), TomPropertyKind::DateTime},
        KindCase{"Date", Make<TomDateProperty>(&kNullable, 1.0), TomPropertyKind::Date},
        KindCase{"GuidValue", Make<TomGuidProperty>(&kNullable, kGuidA), TomPropertyKind::Guid},
        KindCase{"GuidText", Make<TomGuidProperty>(&kNullable, std::string()),
                 TomPropertyKind::Guid},
        KindCase{"DerivedString", Make<TomWatchedString>(&kNullable, std::string()),
                 TomPropertyKind::String},
        KindCase{"DerivedInteger", Make<TomLoadWatcher>(&kNullable, -1), TomPropertyKind::Integer},
        KindCase{"DerivedDate", Make<TomBirthday>(&kNullable, 0.0), TomPropertyKind::Date},
        KindCase{"OwnClassIsOther", Make<TomBareProperty>(&kNullable), TomPropertyKind::Other}),
    [](const testing::TestParamInfo<KindCase>& aInfo) { return aInfo.param.Name; });

// ---- GetHashCode ----

template <std::size_t N>
std::int32_t HashOf(const unsigned char (&aBytes)[N]) {
  // The length comes from the array's type, so a table must hold exactly the hashed bytes and no
  // padding. The seed is 0, and the unsigned result is taken over as a signed number.
  return static_cast<std::int32_t>(hashlittle(aBytes, N, 0));
}

TEST_F(PropertyTest, HashesTheStoredBytes) {
  // Integers and booleans are their own hash and do not go through hashlittle; the other kinds
  // below do.
  EXPECT_EQ(TomIntegerProperty(nullptr, &kFixed, -42).GetHashCode(), -42);
  EXPECT_EQ(TomBooleanProperty(nullptr, &kFixed, true).GetHashCode(), 1);
  EXPECT_EQ(TomBooleanProperty(nullptr, &kFixed, false).GetHashCode(), 0);

  // Text: UTF-16 code units, little-endian.
  const unsigned char text[] = {'a', 0, 0xE9, 0, 0x34, 0xD8, 0x1E, 0xDD};
  // The UTF-8 text has three characters but four UTF-16 units: U+1D11E becomes the pair D834 DD1E.
  // Hashing the UTF-8 bytes would give another result.
  EXPECT_EQ(TomStringProperty(nullptr, &kFixed, "a\xC3\xA9\xF0\x9D\x84\x9E").GetHashCode(),
            HashOf(text));
  // For no input and seed 0, hashlittle returns its start value unmixed.
  EXPECT_EQ(TomStringProperty(nullptr, &kFixed).GetHashCode(),
            static_cast<std::int32_t>(0xdeadbeefu));

  // The lowest byte comes first, whatever the order in which the number is written in the source.
  const unsigned char wide[] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(TomInt64Property(nullptr, &kFixed, 0x0102030405060708).GetHashCode(), HashOf(wide));

  // The bytes of 1.0 as an IEEE 754 double, lowest first. A date-time is stored as the same type,
  // so day 1 hashes exactly like the double 1.0.
  const unsigned char one[] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(TomDoubleProperty(nullptr, &kFixed, 1.0).GetHashCode(), HashOf(one));
  EXPECT_EQ(TomDateTimeProperty(nullptr, &kFixed, 1.0).GetHashCode(), HashOf(one));

  // The raw count of ten-thousandths is hashed, not the amount: 10000 is 0x2710, stored as 10 27.
  const unsigned char money[] = {0x10, 0x27, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(TomCurrencyProperty(nullptr, &kFixed, Currency::FromRaw(10000)).GetHashCode(),
            HashOf(money));

  // The first three fields are stored with their lowest byte first, so 01234567 appears reversed,
  // while the eight bytes of the tail keep the order of the text.
  const unsigned char guid[] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(TomGuidProperty(nullptr, &kFixed, kGuidA).GetHashCode(), HashOf(guid));
}

// ---- GuidToText ----

struct GuidTextCase {
  TGUID Guid;
  std::string Text;
};

// GoogleTest finds this overload by argument lookup and uses it to show the parameter. Without it
// the structure would be printed as raw bytes.
void PrintTo(const GuidTextCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Text;
}

class GuidToTextTest : public testing::TestWithParam<GuidTextCase> {};

TEST_P(GuidToTextTest, WritesTheBracedUpperCaseForm) {
  EXPECT_EQ(GuidToText(GetParam().Guid), GetParam().Text);
}

// No name generator is given, so these cases are numbered. The zero GUID shows that leading zeros
// are kept, and the one of all ones that every digit is written in upper case.
INSTANTIATE_TEST_SUITE_P(
    Guids, GuidToTextTest,
    testing::Values(
        GuidTextCase{TGUID{}, "{00000000-0000-0000-0000-000000000000}"},
        GuidTextCase{kGuidA, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
        GuidTextCase{TGUID{0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255}},
                     "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
        GuidTextCase{IomPropertyChange::IID, "{C3B47189-8922-4C7C-B7EF-952C80870DEE}"}));

// This plain test runs as GuidToTextTest, while the table above is registered as
// Guids/GuidToTextTest. That is why the two can share a name without sharing a fixture.
TEST(GuidToTextTest, AgreesWithThePlatformConversion) {
  for (int i = 0; i < 1000; ++i) {
    const TGUID guid = CreateGUID();
    // Fresh GUIDs reach digit patterns that the table does not list. ASSERT stops at the first
    // mismatch instead of repeating it up to 1000 times.
    ASSERT_EQ(GuidToText(guid), GUIDToString(guid));
    // Reads the text back as well, so the form written here is one the platform accepts and no
    // byte is lost on the way.
    ASSERT_EQ(StringToGUID(GuidToText(guid)), guid);
  }
}

}  // namespace
}  // namespace zorb::test
