/*
 * Checks the conversions between text and integers, floating point, currency, booleans and dates,
 * in both directions. Most checks are tables of rows fed to a parameterized test, with single
 * tests for cases that do not fit a table. Except for the integer functions, the regional form
 * comes from one of a few constant settings or from settings built in the test. Failing input is
 * checked in two ways: the Try functions return false, and the others throw EConvertError, often
 * with the exact message compared.
 */
#include "Platform/TextConversions.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"

namespace zorb {
namespace {

// The fields are the decimal separator, the date format and the time format. The three settings
// differ enough that a function which ignored its settings would fail: separator, order of day and
// month, padding, and the 12-hour clock.
const TFormatSettings kIso{".", "yyyy-mm-dd", "hh:nn:ss"};
const TFormatSettings kGerman{",", "dd.mm.yyyy", "hh:nn:ss"};
const TFormatSettings kUs{".", "m/d/yyyy", "h:nn:ss AM/PM"};

// ---- integers ----

struct IntCase {
  // Value counts only when Valid is true; the refused rows carry 0 as a filler.
  std::string Text;
  bool Valid;
  std::int64_t Value;
};

// Must stay in the namespace of IntCase, where GoogleTest looks it up. The quotes make leading and
// trailing blanks visible in a failure.
void PrintTo(const IntCase& aCase, std::ostream* aOut) {
  *aOut << "'" << aCase.Text << "'";
}

class StrToIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTest, ReadsDecimalAndHexadecimal) {
  const auto& c = GetParam();
  if (c.Valid) {
    EXPECT_EQ(StrToInt(c.Text), c.Value);
  } else {
    try {
      StrToInt(c.Text);
      // FAIL records the failure and returns. Without it, a call that wrongly accepted the text
      // would pass unnoticed, since the only check sits in the catch block.
      FAIL() << "accepted '" << c.Text << "'";
    } catch (const EConvertError& e) {
      // The message repeats the text exactly as given, blanks included.
      EXPECT_EQ(e.Message(), "'" + c.Text + "' is not a valid integer value");
    }
  }
}

// Blanks are accepted before the number but not after it: "  42" is read and "42 " is refused. The
// range is that of a signed 32-bit integer, so 2147483647 passes and 2147483648 is an error, not a
// wrapped negative number.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntTest,
                         testing::Values(IntCase{"42", true, 42}, IntCase{"  42", true, 42},
                                         IntCase{"-7", true, -7}, IntCase{"+7", true, 7},
                                         IntCase{"$FF", true, 255}, IntCase{"0x10", true, 16},
                                         IntCase{"-2147483648", true, -2147483648LL},
                                         IntCase{"2147483647", true, 2147483647},
                                         IntCase{"2147483648", false, 0}, IntCase{"42 ", false, 0},
                                         IntCase{"4 2", false, 0}, IntCase{"", false, 0},
                                         IntCase{"-", false, 0}, IntCase{"1.0", false, 0},
                                         IntCase{"--1", false, 0}, IntCase{"abc", false, 0}));

// One step past either limit must throw; silent wrapping would turn the largest value plus one
// into the smallest.
TEST(StrToInt64Test, CoversTheWholeRange) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_THROW(StrToInt64("-9223372036854775809"), EConvertError);
}

// ---- floating point ----

struct FloatTextCase {
  double Value;
  std::string Iso;
  std::string German;
};

void PrintTo(const FloatTextCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Iso;
}

class FloatToStrTest : public testing::TestWithParam<FloatTextCase> {};

TEST_P(FloatToStrTest, WritesGeneralFormatWithFifteenDigits) {
  // The same value goes through both settings, so the rows show that only the separator changes,
  // never the digits or the exponent.
  EXPECT_EQ(FloatToStr(GetParam().Value, kIso), GetParam().Iso);
  EXPECT_EQ(FloatToStr(GetParam().Value, kGerman), GetParam().German);
}

// Rows on both sides of each switch to exponent form: 1e14 has 15 digits before the point and is
// written out, 1e15 has 16 and becomes 1E15; 0.00001 is written out, 0.000001 becomes 1E-6. The
// fifteenth digit is rounded, so 2/3 ends in 7. Exponents carry no plus sign and no padding zeros.
INSTANTIATE_TEST_SUITE_P(
    Values, FloatToStrTest,
    testing::Values(FloatTextCase{0.0, "0", "0"}, FloatTextCase{1.5, "1.5", "1,5"},
                    FloatTextCase{-2.25, "-2.25", "-2,25"}, FloatTextCase{100.0, "100", "100"},
                    FloatTextCase{0.1, "0.1", "0,1"},
                    FloatTextCase{1.0 / 3.0, "0.333333333333333", "0,333333333333333"},
                    FloatTextCase{2.0 / 3.0, "0.666666666666667", "0,666666666666667"},
                    FloatTextCase{1e14, "100000000000000", "100000000000000"},
                    FloatTextCase{1e15, "1E15", "1E15"},
                    FloatTextCase{123456789012345678.0, "1.23456789012346E17",
                                  "1,23456789012346E17"},
                    FloatTextCase{0.00001, "0.00001", "0,00001"},
                    FloatTextCase{0.000001, "1E-6", "1E-6"},
                    FloatTextCase{-1.5e-7, "-1.5E-7", "-1,5E-7"},
                    FloatTextCase{std::numeric_limits<double>::infinity(), "INF", "INF"},
                    FloatTextCase{-std::numeric_limits<double>::infinity(), "-INF", "-INF"}));

// NaN is unequal even to itself, so reading it back is checked with isnan instead of a comparison.
TEST(FloatToStrTest, WritesNan) {
  EXPECT_EQ(FloatToStr(std::nan(""), kIso), "NAN");
  EXPECT_TRUE(std::isnan(StrToFloat("NAN", kIso)));
}

struct FloatParseCase {
  std::string Text;
  bool Valid;
  double Value;
};

void PrintTo(const FloatParseCase& aCase, std::ostream* aOut) {
  *aOut << "'" << aCase.Text << "'";
}

class StrToFloatTest : public testing::TestWithParam<FloatParseCase> {};

TEST_P(StrToFloatTest, ReadsWithTheGermanSeparator) {
  const auto& c = GetParam();
  double value = 0;
  // The text is added to the output because the case is one of many that share this line.
  EXPECT_EQ(TryStrToFloat(c.Text, value, kGerman), c.Valid) << c.Text;
  if (c.Valid) {
    // Allows a difference of four units in the last place, and still treats equal infinities as
    // equal.
    EXPECT_DOUBLE_EQ(value, c.Value);
  }
}

// Blanks may stand on both sides here, unlike with StrToInt. Digits may be missing on one side of
// the separator: ",5" is 0.5 and "5," is 5. A number too small for a double becomes 0 and is valid
// (1e-400), but one too large is refused (1e400) although the word for infinity is read. With the
// German settings "1.5" is an error; the point is not skipped as a thousands separator.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToFloatTest,
    testing::Values(FloatParseCase{"1,5", true, 1.5}, FloatParseCase{" 1,5 ", true, 1.5},
                    FloatParseCase{"-1e3", true, -1000}, FloatParseCase{"1,5E-7", true, 1.5e-7},
                    FloatParseCase{"+2", true, 2}, FloatParseCase{",5", true, 0.5},
                    FloatParseCase{"5,", true, 5}, FloatParseCase{"1e-400", true, 0},
                    FloatParseCase{"-inf", true, -std::numeric_limits<double>::infinity()},
                    FloatParseCase{"1.5", false, 0}, FloatParseCase{"", false, 0},
                    FloatParseCase{"abc", false, 0}, FloatParseCase{"1,5,2", false, 0},
                    FloatParseCase{"1e", false, 0}, FloatParseCase{"e5", false, 0},
                    FloatParseCase{"1 5", false, 0}, FloatParseCase{"--1", false, 0},
                    FloatParseCase{"1e400", false, 0}));

TEST(StrToFloatTest, NamesTheTextInTheError) {
  try {
    StrToFloat("x1", kIso);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x1' is not a valid floating point value");
  }
}

// Compares texts, not numbers, because fifteen digits do not always identify a double: 1/3 is
// written as 0.333333333333333, which reads back as a slightly different number but gives the same
// text again.
TEST(StrToFloatTest, ReadsBackWhatFloatToStrWrites) {
  for (const TFormatSettings& settings : {kIso, kGerman}) {
    for (double value : {0.0, 1.0 / 3.0, -2.5e-9, 6.02214076e23, 1e15, 0.00001, 123.456,
                         -987654321.123456, 5e-324, 1.7976931348623157e308}) {
      const std::string text = FloatToStr(value, settings);
      EXPECT_EQ(FloatToStr(StrToFloat(text, settings), settings), text);
    }
  }
}

// ---- currency ----

struct CurrTextCase {
  // The amount in ten-thousandths: 15000 stands for 1.5 and -5 for -0.0005.
  std::int64_t Raw;
  std::string Iso;
};

void PrintTo(const CurrTextCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Iso;
}

class CurrToStrTest : public testing::TestWithParam<CurrTextCase> {};

TEST_P(CurrToStrTest, WritesUpToFourDecimalsAndReadsThemBack) {
  const auto& c = GetParam();
  EXPECT_EQ(CurrToStr(Currency::FromRaw(c.Raw), kIso), c.Iso);
  // Compares the raw integers, so the way back must be exact, with no tolerance.
  EXPECT_EQ(StrToCurr(c.Iso, kIso).fValue, c.Raw);
}

// The last two rows are the limits of the 64-bit raw value. Near them neighbouring doubles lie
// 0.125 apart, so a conversion that went through a double would lose the decimals.
INSTANTIATE_TEST_SUITE_P(
    Values, CurrToStrTest,
    testing::Values(CurrTextCase{0, "0"}, CurrTextCase{15000, "1.5"}, CurrTextCase{10000, "1"},
                    CurrTextCase{-5, "-0.0005"}, CurrTextCase{12345678, "1234.5678"},
                    CurrTextCase{-10000000, "-1000"},
                    CurrTextCase{std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
                    CurrTextCase{std::numeric_limits<std::int64_t>::min(),
                                 "-922337203685477.5808"}));

struct CurrParseCase {
  std::string Text;
  bool Valid;
  std::int64_t Raw;
};

void PrintTo(const CurrParseCase& aCase, std::ostream* aOut) {
  *aOut << "'" << aCase.Text << "'";
}

class StrToCurrTest : public testing::TestWithParam<CurrParseCase> {};

// The fixture's rows give the raw amount after rounding; value is looked at only when the text was
// accepted.
TEST_P(StrToCurrTest, RoundsHalfToEvenAtTheFourthDecimal) {
  const auto& c = GetParam();
  Currency value;
  EXPECT_EQ(TryStrToCurr(c.Text, value, kIso), c.Valid) << c.Text;
  if (c.Valid) {
    EXPECT_EQ(value.fValue, c.Raw) << c.Text;
  }
}

// Rounding traced in ten-thousandths: 0.00005 is 0.5 and goes to the even 0, 0.00015 is 1.5 and
// goes to 2, 0.00025 is 2.5 and also goes to 2. A digit beyond the half decides it: 0.000250001 is
// 2.50001 and goes to 3. So the digits after the fifth decimal must not be dropped before
// rounding. 922337203685477.5808 is one unit above the largest amount and is refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, StrToCurrTest,
    testing::Values(CurrParseCase{"0.00005", true, 0}, CurrParseCase{"0.00015", true, 2},
                    CurrParseCase{"0.00025", true, 2}, CurrParseCase{"0.000250001", true, 3},
                    CurrParseCase{"-0.00015", true, -2}, CurrParseCase{"1e2", true, 1000000},
                    CurrParseCase{"1.5e-2", true, 150},
                    CurrParseCase{"0.0000000000000000000000000000000000001", true, 0},
                    CurrParseCase{"922337203685477.5808", false, 0},
                    CurrParseCase{"1e20", false, 0}, CurrParseCase{"abc", false, 0},
                    CurrParseCase{"", false, 0}, CurrParseCase{"1,5", false, 0}));

// ---- booleans ----

TEST(StrToBoolTest, ReadsWordsInAnyCaseAndNumbers) {
  EXPECT_TRUE(StrToBool("True", kIso));
  EXPECT_TRUE(StrToBool("tRUE", kIso));
  EXPECT_FALSE(StrToBool("FALSE", kIso));
  EXPECT_TRUE(StrToBool("1", kIso));
  EXPECT_TRUE(StrToBool("-2", kIso));
  // A fraction counts as true; cutting it to an integer first would give 0 and so false.
  EXPECT_TRUE(StrToBool("0.5", kIso));
  EXPECT_FALSE(StrToBool("0", kIso));
  // Other words for true are refused, and so are the empty text and a mere beginning of "true".
  for (const char* text : {"yes", "", "tru", "on"}) {
    try {
      StrToBool(text, kIso);
      FAIL() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid boolean value");
    }
  }
}

// ---- date and time ----

struct DateTextCase {
  // The parts are year, month, day, hour, minute, second and millisecond, followed by the text
  // expected under each of the three settings.
  TDateParts Parts;
  std::string Iso;
  std::string German;
  std::string Us;
};

void PrintTo(const DateTextCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Iso;
}

class DateTimeToStrTest : public testing::TestWithParam<DateTextCase> {};

TEST_P(DateTimeToStrTest, WritesAndReadsTheRegionalForms) {
  const auto& c = GetParam();
  const TDateTime value = EncodeDateTime(c.Parts);
  EXPECT_EQ(DateTimeToStr(value, kIso), c.Iso);
  EXPECT_EQ(DateTimeToStr(value, kGerman), c.German);
  EXPECT_EQ(DateTimeToStr(value, kUs), c.Us);
  // Each text is read with the settings that wrote it; "05.03.2024" and "3/5/2024" mean the same
  // day only under their own formats.
  for (const auto& [settings, text] :
       {std::pair{kIso, c.Iso}, std::pair{kGerman, c.German}, std::pair{kUs, c.Us}}) {
    EXPECT_DOUBLE_EQ(StrToDateTime(text, settings), value) << text;
  }
}

// At exactly midnight the time is left out, while one second later it is written in full. The
// 12-hour rows cover the hours where a plain remainder by 12 goes wrong: hour 0 is 12 AM and hour
// 12 is 12 PM, while 22 is simply 10 PM.
INSTANTIATE_TEST_SUITE_P(
    Values, DateTimeToStrTest,
    testing::Values(DateTextCase{{2024, 3, 5, 0, 0, 0, 0}, "2024-03-05", "05.03.2024", "3/5/2024"},
                    DateTextCase{{2024, 3, 5, 10, 30, 15, 0},
                                 "2024-03-05 10:30:15",
                                 "05.03.2024 10:30:15",
                                 "3/5/2024 10:30:15 AM"},
                    DateTextCase{{2024, 12, 31, 22, 5, 0, 0},
                                 "2024-12-31 22:05:00",
                                 "31.12.2024 22:05:00",
                                 "12/31/2024 10:05:00 PM"},
                    DateTextCase{{2000, 1, 1, 0, 0, 1, 0},
                                 "2000-01-01 00:00:01",
                                 "01.01.2000 00:00:01",
                                 "1/1/2000 12:00:01 AM"},
                    DateTextCase{{1999, 7, 4, 12, 0, 0, 0},
                                 "1999-07-04 12:00:00",
                                 "04.07.1999 12:00:00",
                                 "7/4/1999 12:00:00 PM"},
                    DateTextCase{{1850, 6, 15, 6, 7, 8, 0},
                                 "1850-06-15 06:07:08",
                                 "15.06.1850 06:07:08",
                                 "6/15/1850 6:07:08 AM"}));

// The value carries 10:30, which DateTimeToStr would append.
TEST(DateTimeToStrTest, DateToStrLeavesOutTheTime) {
  EXPECT_EQ(DateToStr(EncodeDateTime({2024, 3, 5, 10, 30, 0, 0}), kGerman), "05.03.2024");
}

// The texts cover a day the month does not have, an hour, minute and month out of range, the order
// of another region, empty input, and extra characters after a complete date or time.
TEST(StrToDateTimeTest, RejectsTextsThatDoNotFitTheFormats) {
  for (const char* text : {"2024-02-30", "2024-03-05 25:00:00", "05.03.2024", "", "2024-03-05x",
                           "2024-03-05 10:30:15 junk", "2024-13-01", "2024-03-05 10:61:00"}) {
    try {
      StrToDateTime(text, kIso);
      FAIL() << text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid date and time");
    }
  }
  // The hour 13 does not exist on a 12-hour clock, even though 13:00 is a valid time elsewhere.
  EXPECT_THROW(StrToDateTime("3/5/2024 13:00:00 PM", kUs), EConvertError);
}

TEST(StrToDateTimeTest, PlacesTwoDigitYearsInAHundredYearWindow) {
  const TFormatSettings shortYear{".", "dd.mm.yy", "hh:nn"};
  const int thisYear = DecodeDateTime(Now()).Year;
  // The window runs from 50 years back to 49 years ahead. If this year were 2024 it would be 1974
  // to 2073, so 76 would mean 1976 and 49 would mean 2049. Deriving it from the clock keeps the
  // test valid in later years.
  const int pivot = thisYear - 50;
  for (int twoDigits : {0, 24, 49, 50, 76, 99}) {
    char text[16];
    // The padding matters for 0, which must give "05.03.00" to match the two-digit yy.
    std::snprintf(text, sizeof text, "05.03.%02d", twoDigits);
    const int year = DecodeDateTime(StrToDateTime(text, shortYear)).Year;
    EXPECT_EQ(year % 100, twoDigits);
    EXPECT_GE(year, pivot);
    EXPECT_LT(year, pivot + 100);
  }
}

// Covers the format codes that depend on their surroundings: m is the month in d/m/yy, text in
// single quotes is copied as it stands, and zzz pads 45 milliseconds to 045.
TEST(FormatDateTimeTest, WritesMillisecondsAndMinutesAfterHours) {
  const TDateTime value = EncodeDateTime({2024, 3, 5, 7, 8, 9, 45});
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value), "2024-03-05 07:08:09.045");
  EXPECT_EQ(FormatDateTime("h:mm", value), "7:08");  // m right after h is the minute
  EXPECT_EQ(FormatDateTime("d/m/yy 'at' h am/pm", value), "5/3/24 at 7 am");
}

TEST(StrToDateTimeTest, ReadsMillisecondsWhenTheFormatHasThem) {
  const TFormatSettings precise{".", "yyyy-mm-dd", "hh:nn:ss.zzz"};
  const TDateTime value = EncodeDateTime({2024, 3, 5, 7, 8, 9, 45});
  const std::string text = DateTimeToStr(value, precise);
  EXPECT_EQ(text, "2024-03-05 07:08:09.045");
  EXPECT_DOUBLE_EQ(StrToDateTime(text, precise), value);
}

}  // namespace
}  // namespace zorb
