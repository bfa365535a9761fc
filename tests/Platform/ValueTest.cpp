/*
 * Checks which kind a TValue takes from the C++ type it is built from, and what each kind converts
 * to. A table lists every conversion for one content of each kind, and a fixture compares the
 * result or expects EInvalidCast. The fixture also pins the shared format settings while a case
 * runs.
 */
#include "Platform/Value.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "Platform/Exceptions.h"
#include "Platform/FormatSettings.h"

namespace zorb {
namespace {

TEST(TValueTest, HoldsIntegersByWidth) {
  EXPECT_EQ(TValue(5).Kind(), TValue::TKind::Integer);
  EXPECT_EQ(TValue(std::int16_t{5}).Kind(), TValue::TKind::Integer);
  EXPECT_EQ(TValue(std::uint16_t{5}).Kind(), TValue::TKind::Integer);
  // Goes to Int64 because the upper half of the unsigned range does not fit a signed 32-bit
  // integer.
  EXPECT_EQ(TValue(std::uint32_t{5}).Kind(), TValue::TKind::Int64);
  EXPECT_EQ(TValue(5LL).Kind(), TValue::TKind::Int64);
  EXPECT_EQ(TValue(std::int64_t{5}).Kind(), TValue::TKind::Int64);
  // A string literal converts to bool more readily than to a string class, so this guards against
  // text being stored as a Boolean.
  EXPECT_EQ(TValue("x").Kind(), TValue::TKind::Text);
  EXPECT_EQ(TValue(true).Kind(), TValue::TKind::Boolean);
  EXPECT_EQ(TValue(1.5f).Kind(), TValue::TKind::Double);
  EXPECT_EQ(TValue(Currency{}).Kind(), TValue::TKind::Currency);
  EXPECT_TRUE(TValue().IsEmpty());
}

// Expected results of every conversion of one content; nullopt: invalid cast.
struct ConversionCase {
  const char* Name;
  TValue Value;
  std::string Text;
  std::optional<std::int32_t> Integer;
  std::optional<std::int64_t> Int64;
  std::optional<double> Double;
  std::optional<std::int64_t> CurrencyRaw;
  std::optional<bool> Boolean;
};

// FormatSettings() is shared by the whole process, so each case saves it, sets known formats and
// puts the old ones back; tests run later would otherwise see the change.
class TValueConversionTest : public testing::TestWithParam<ConversionCase> {
 protected:
  void SetUp() override {
    fSaved = FormatSettings();
    FormatSettings() = {".", "yyyy-mm-dd", "hh:nn:ss"};
  }
  void TearDown() override { FormatSettings() = fSaved; }

  // T must be named by the caller, since it cannot be deduced from a lambda.
  template <class T>
  static void Check(const std::optional<T>& aExpected, const std::function<T()>& aConvert) {
    if (aExpected) {
      EXPECT_EQ(aConvert(), *aExpected);
    } else {
      EXPECT_THROW(aConvert(), EInvalidCast);
    }
  }

 private:
  TFormatSettings fSaved;
};

TEST_P(TValueConversionTest, ConvertsOrRaisesInvalidCast) {
  const auto& c = GetParam();
  const TValue& v = c.Value;
  EXPECT_EQ(v.AsString(), c.Text);
  Check<std::int32_t>(c.Integer, [&] { return v.AsInteger(); });
  Check<std::int64_t>(c.Int64, [&] { return v.AsInt64(); });
  Check<double>(c.Double, [&] { return v.AsDouble(); });
  Check<std::int64_t>(c.CurrencyRaw, [&] { return v.AsCurrency().fValue; });
  Check<bool>(c.Boolean, [&] { return v.AsBoolean(); });
}

// An empty pair of braces means an invalid cast, while a 0 means the conversion succeeds with
// zero, as for the empty value. Text is not parsed, so even "12" refuses every numeric conversion.
// A Double refuses Integer rather than losing its fraction. 50000000000 is too wide for Integer,
// and as currency its raw value is 10000 times larger.
INSTANTIATE_TEST_SUITE_P(
    Contents, TValueConversionTest,
    testing::Values(
        ConversionCase{"Empty", TValue(), "", 0, 0, 0.0, 0, false},
        ConversionCase{"Text", TValue("12"), "12", {}, {}, {}, {}, {}},
        ConversionCase{"Integer", TValue(5), "5", 5, 5, 5.0, 50000, true},
        ConversionCase{"WideInt64",
                       TValue(std::int64_t{50000000000}),
                       "50000000000",
                       {},
                       50000000000,
                       5e10,
                       500000000000000,
                       true},
        ConversionCase{"Double", TValue(1.5), "1.5", {}, {}, 1.5, 15000, {}},
        ConversionCase{"Currency", TValue(Currency::FromRaw(15000)), "1.5", {}, {}, 1.5, 15000, {}},
        ConversionCase{"Boolean", TValue(true), "True", 1, 1, {}, {}, true}),
    [](const testing::TestParamInfo<ConversionCase>& aInfo) { return aInfo.param.Name; });

TEST(TValueTest, ValuesOutOfCurrencyRangeAreInvalidCasts) {
  EXPECT_THROW(TValue(1e300).AsCurrency(), EInvalidCast);
  // 2 to the power 62 fits 64 bits, but multiplied by 10000 for the raw amount it no longer does.
  EXPECT_THROW(TValue(std::int64_t{1} << 62).AsCurrency(), EInvalidCast);
}

}  // namespace
}  // namespace zorb
