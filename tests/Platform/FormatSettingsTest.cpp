#include "Platform/FormatSettings.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zorb {
namespace {

struct StrftimeCase {
  std::string Pattern;
  std::string Format;
};

void PrintTo(const StrftimeCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Pattern;
}

class FormatFromStrftimeTest : public testing::TestWithParam<StrftimeCase> {};

TEST_P(FormatFromStrftimeTest, TranslatesTheLocalePatterns) {
  EXPECT_EQ(FormatFromStrftime(GetParam().Pattern, true), GetParam().Format);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatFromStrftimeTest,
    testing::Values(StrftimeCase{"%m/%d/%y", "mm/dd/yyyy"}, StrftimeCase{"%d.%m.%Y", "dd.mm.yyyy"},
                    StrftimeCase{"%F", "yyyy-mm-dd"}, StrftimeCase{"%H:%M:%S", "hh:nn:ss"},
                    StrftimeCase{"%I:%M:%S %p", "hh:nn:ss AM/PM"},
                    StrftimeCase{"%r", "hh:nn:ss AM/PM"}, StrftimeCase{"%T", "hh:nn:ss"},
                    StrftimeCase{"%e/%m/%Y", "d/mm/yyyy"},
                    StrftimeCase{"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5",
                                 "yyyy\xE5\xB9\xB4mm\xE6\x9C\x88"
                                 "dd\xE6\x97\xA5"},
                    // Letters the formats would read are quoted.
                    StrftimeCase{"%Hh%M", "hh\"h\"nn"}, StrftimeCase{"%Ey", "yyyy"}));

TEST(FormatFromStrftimeTest, KeepsTwoDigitYearsWhenAsked) {
  EXPECT_EQ(FormatFromStrftime("%d/%m/%y", false), "dd/mm/yy");
}

TEST(LocaleFormatSettingsTest, ReadsTheCLocale) {
  const TFormatSettings settings = LocaleFormatSettings("C");
  EXPECT_EQ(settings.DecimalSeparator, ".");
  EXPECT_EQ(settings.ShortDateFormat, "mm/dd/yyyy");
  EXPECT_EQ(settings.LongTimeFormat, "hh:nn:ss");
}

TEST(LocaleFormatSettingsTest, AnUnknownLocaleFallsBackToTheCLocale) {
  EXPECT_EQ(LocaleFormatSettings("xx_NOWHERE.UTF-8"), LocaleFormatSettings("C"));
}

TEST(FormatSettingsTest, IsOneRecordThatCallersMayChange) {
  TFormatSettings& settings = FormatSettings();
  const TFormatSettings saved = settings;
  settings.DecimalSeparator = ",";
  EXPECT_EQ(FormatSettings().DecimalSeparator, ",");
  settings = saved;
}

}  // namespace
}  // namespace zorb
