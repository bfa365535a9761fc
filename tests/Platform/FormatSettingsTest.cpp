#include "Platform/FormatSettings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <spawn.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "Platform/DateUtils.h"
#include "Platform/TextConversions.h"
#include "support/TestSupport.h"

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
    testing::Values(
        StrftimeCase{"%m/%d/%y", "mm/dd/yyyy"}, StrftimeCase{"%d.%m.%Y", "dd.mm.yyyy"},
        StrftimeCase{"%F", "yyyy-mm-dd"}, StrftimeCase{"%H:%M:%S", "hh:nn:ss"},
        StrftimeCase{"%I:%M:%S %p", "hh:nn:ss AM/PM"}, StrftimeCase{"%r", "hh:nn:ss AM/PM"},
        StrftimeCase{"%T", "hh:nn:ss"}, StrftimeCase{"%e/%m/%Y", "d/mm/yyyy"},
        StrftimeCase{"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5",
                     "yyyy\xE5\xB9\xB4mm\xE6\x9C\x88"
                     "dd\xE6\x97\xA5"},
        // Letters the formats would read are quoted.
        StrftimeCase{"%Hh%M", "hh\"h\"nn"}, StrftimeCase{"%Ey", "yyyy"},
        // Time zones and names are left out with the blanks and
        // separators that joined them to the rest.
        StrftimeCase{"%I:%M:%S %p %Z", "hh:nn:ss AM/PM"},
        StrftimeCase{"%Z %I:%M:%S %p", "hh:nn:ss AM/PM"}, StrftimeCase{"%H:%M:%S %Z", "hh:nn:ss"},
        StrftimeCase{"%p%I.%M.%S %Z", "AM/PMhh.nn.ss"}, StrftimeCase{"%A, %d.%m.%Y", "dd.mm.yyyy"},
        StrftimeCase{"%d %A %m %Y", "dd mm yyyy"},
        StrftimeCase{"%Y\xE5\xB9\xB4%m\xE6\x9C\x88%d\xE6\x97\xA5 %A",
                     "yyyy\xE5\xB9\xB4mm\xE6\x9C\x88"
                     "dd\xE6\x97\xA5"},
        StrftimeCase{"%p %I\xE6\x99\x82%M\xE5\x88\x86%S\xE7\xA7\x92 %Z",
                     "AM/PM hh\xE6\x99\x82nn\xE5\x88\x86ss\xE7\xA7\x92"},
        // A run of blanks would read as one, so it is written as one.
        StrftimeCase{"%d  %m %n%Y", "dd mm yyyy"}));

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

// Locales compiled by the tests live beside the test programs, one folder each.
std::filesystem::path TestLocaleFolder() {
  return std::filesystem::path(ZORB_BIN_DIR).parent_path() / "test-locales";
}

bool MachineHasLocale(const std::string& aName) {
  const locale_t locale = newlocale(LC_TIME_MASK, aName.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) {
    return false;
  }
  freelocale(locale);
  return true;
}

// Compiles the number and time categories of aLocale ("en_IN", what the
// regional settings read) in UTF-8 into aTarget; false with the reason in
// aWhyNot when it could not.
bool CompileLocale(const std::string& aLocale, const std::filesystem::path& aTarget,
                   std::string& aWhyNot) {
  if (!std::filesystem::exists("/usr/share/i18n/locales/" + aLocale)) {
    aWhyNot =
        "its source /usr/share/i18n/locales/" + aLocale + " is missing (Debian package locales)";
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(aTarget.parent_path(), error);
  // Built under a name of its own and renamed, so test processes running side
  // by side never see half a locale.
  const std::string building = aTarget.string() + ".building-" + std::to_string(getpid());
  const std::string source = building + ".src";
  std::filesystem::remove_all(building, error);
  test::WriteFile(source, "LC_NUMERIC\ncopy \"" + aLocale +
                              "\"\nEND LC_NUMERIC\n\nLC_TIME\ncopy \"" + aLocale +
                              "\"\nEND LC_TIME\n");
  // -c writes the locale although the other categories are missing.
  std::vector<const char*> argv{"localedef",      "-c",   "-i", source.c_str(), "-f", "UTF-8",
                                building.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, "localedef", &actions, nullptr,
                                   const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned == 0) {
    waitpid(child, &status, 0);
  }
  std::filesystem::remove(source, error);
  if (spawned != 0) {
    aWhyNot = "localedef could not be started (" + std::string(std::strerror(spawned)) + ")";
    return false;
  }
  // localedef answers 1 for the warnings about missing categories; what
  // counts is the output.
  if (!std::filesystem::exists(std::filesystem::path(building) / "LC_TIME")) {
    aWhyNot =
        "localedef for " + aLocale + " failed with status " + std::to_string(WEXITSTATUS(status));
    std::filesystem::remove_all(building, error);
    return false;
  }
  std::filesystem::rename(building, aTarget, error);
  if (error && !std::filesystem::exists(aTarget / "LC_TIME")) {
    aWhyNot = "could not place the locale in " + aTarget.string() + ": " + error.message();
    return false;
  }
  std::filesystem::remove_all(building, error);
  return true;
}

// A locale to test with: one of the machine's, or one compiled for the tests,
// which glibc finds only through LOCPATH.
struct TestLocale {
  std::string Name;
  bool Compiled = false;
};

// The locale's settings; a compiled locale is opened with LOCPATH pointing at
// the tests' folder for the one call (LOCPATH hides the machine's own).
TFormatSettings SettingsOf(const TestLocale& aLocale) {
  if (!aLocale.Compiled) {
    return LocaleFormatSettings(aLocale.Name);
  }
  const char* saved = std::getenv("LOCPATH");
  const std::string previous = saved ? saved : "";
  setenv("LOCPATH", TestLocaleFolder().c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
  // glibc keeps the path list of a locale it loaded through LOCPATH for good.
  __lsan_disable();
#endif
  const TFormatSettings settings = LocaleFormatSettings(aLocale.Name);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  if (saved) {
    setenv("LOCPATH", previous.c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  return settings;
}

// aLocale ("en_IN") in UTF-8: the machine's own when it has it, else compiled
// for the tests. Empty, with the reason in aWhyNot, when neither can be had.
std::optional<TestLocale> ProvideLocale(const std::string& aLocale, std::string& aWhyNot) {
  for (const std::string& name : {aLocale + ".UTF-8", aLocale + ".utf8"}) {
    if (MachineHasLocale(name)) {
      return TestLocale{name, false};
    }
  }
  const std::string name = aLocale + ".UTF-8";
  const std::filesystem::path compiled = TestLocaleFolder() / name;
  if (std::filesystem::exists(compiled / "LC_TIME") || CompileLocale(aLocale, compiled, aWhyNot)) {
    return TestLocale{name, true};
  }
  return std::nullopt;
}

// Date-times with whole seconds that every derived format must give back:
// one-digit fields, midnight, the hours around noon and midnight on a
// 12-hour clock, the ends of a year and of a century.
std::vector<TDateTime> RoundTripValues() {
  std::vector<TDateTime> values;
  for (const TDateParts& parts : std::vector<TDateParts>{{2024, 3, 5, 10, 30, 15, 0},
                                                         {2024, 1, 2, 3, 4, 5, 0},
                                                         {2024, 12, 31, 0, 0, 0, 0},
                                                         {2024, 11, 30, 0, 5, 9, 0},
                                                         {2024, 10, 9, 12, 0, 1, 0},
                                                         {2024, 7, 19, 13, 7, 8, 0},
                                                         {1999, 12, 31, 23, 59, 59, 0},
                                                         {2000, 1, 1, 11, 59, 59, 0},
                                                         {1930, 6, 15, 18, 45, 0, 0},
                                                         {2075, 2, 28, 6, 0, 0, 0}}) {
    values.push_back(EncodeDateTime(parts));
  }
  return values;
}

// The texts of RoundTripValues() in aSettings that do not read back to their value.
std::vector<std::string> TextsThatDoNotReadBack(const TFormatSettings& aSettings) {
  std::vector<std::string> failures;
  for (const TDateTime value : RoundTripValues()) {
    const std::string text = DateTimeToStr(value, aSettings);
    TDateTime read = 0.0;
    if (!TryStrToDateTime(text, read, aSettings) || read != value) {
      failures.push_back("'" + text + "'");
    }
    const std::string date = DateToStr(value, aSettings);
    if (!TryStrToDateTime(date, read, aSettings) || read != std::trunc(value)) {
      failures.push_back("'" + date + "'");
    }
  }
  return failures;
}

std::string Describe(const TFormatSettings& aSettings) {
  return "date format '" + aSettings.ShortDateFormat + "', time format '" +
         aSettings.LongTimeFormat + "'";
}

struct LocaleCase {
  std::string Locale;
  std::string ShortDateFormat;
  std::string LongTimeFormat;
};

void PrintTo(const LocaleCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Locale;
}

class LocaleRoundTripTest : public testing::TestWithParam<LocaleCase> {};

// Locales whose time format ends or begins with a time zone, or whose date
// format names the weekday or the month.
TEST_P(LocaleRoundTripTest, DerivedFormatsReadBackWhatTheyWrite) {
  std::string whyNot;
  const std::optional<TestLocale> locale = ProvideLocale(GetParam().Locale, whyNot);
  if (!locale) {
    GTEST_SKIP() << GetParam().Locale << " is not installed and could not be compiled: " << whyNot;
  }
  const TFormatSettings settings = SettingsOf(*locale);
  EXPECT_EQ(settings.ShortDateFormat, GetParam().ShortDateFormat);
  EXPECT_EQ(settings.LongTimeFormat, GetParam().LongTimeFormat);
  EXPECT_EQ(TextsThatDoNotReadBack(settings), std::vector<std::string>{}) << Describe(settings);
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleRoundTripTest,
                         testing::Values(
                             // "%d/%m/%y" and "%I:%M:%S %p %Z"
                             LocaleCase{"en_IN", "dd/mm/yyyy", "hh:nn:ss AM/PM"},
                             // "%A, %d %B, %Y": no month number, so the fixed date form
                             LocaleCase{"en_PH", "yyyy-mm-dd", "hh:nn:ss AM/PM"},
                             // "%Y年%m月%d日 %A" and "%p %I時%M分%S秒 %Z"
                             LocaleCase{"zh_HK",
                                        "yyyy\xE5\xB9\xB4mm\xE6\x9C\x88"
                                        "dd\xE6\x97\xA5",
                                        "AM/PM hh\xE6\x99\x82nn\xE5\x88\x86ss\xE7\xA7\x92"},
                             // "%Z %I:%M:%S %p"
                             LocaleCase{"ar_JO", "yyyy-mm-dd", "hh:nn:ss AM/PM"},
                             // "%d-%m-%y" and "%p%I.%M.%S %Z"
                             LocaleCase{"te_IN", "dd-mm-yyyy", "AM/PMhh.nn.ss"},
                             // "kl. %H.%M": seconds added, or they would be lost
                             LocaleCase{"nb_NO", "yyyy-mm-dd", "kl. hh.nn.ss"},
                             // a locale without a time zone, for comparison
                             LocaleCase{"de_DE", "dd.mm.yyyy", "hh:nn:ss"}),
                         [](const testing::TestParamInfo<LocaleCase>& aInfo) {
                           return aInfo.param.Locale;
                         });

// Every locale on this machine, and every one compiled into the tests'
// locale folder (fill it with all of glibc's to check them all).
std::vector<TestLocale> AvailableLocales() {
  std::vector<TestLocale> locales;
  std::set<std::string> names;
  if (FILE* list = popen("locale -a 2>/dev/null", "r")) {
    char line[512];
    while (fgets(line, sizeof line, list)) {
      std::string name(line);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
      }
      if (!name.empty() && names.insert(name).second) {
        locales.push_back({name, false});
      }
    }
    pclose(list);
  }
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(TestLocaleFolder(), error)) {
    if (std::filesystem::exists(entry.path() / "LC_TIME")) {
      locales.push_back({entry.path().filename().string(), true});
    }
  }
  return locales;
}

TEST(AvailableLocalesTest, EveryAvailableLocaleReadsBackWhatItWrites) {
  const std::vector<TestLocale> locales = AvailableLocales();
  ASSERT_FALSE(locales.empty());
  for (const TestLocale& locale : locales) {
    const TFormatSettings settings = SettingsOf(locale);
    EXPECT_EQ(TextsThatDoNotReadBack(settings), std::vector<std::string>{})
        << locale.Name << ": " << Describe(settings);
  }
  std::cout << "[          ] " << locales.size() << " locales checked\n";
}

}  // namespace
}  // namespace zorb
