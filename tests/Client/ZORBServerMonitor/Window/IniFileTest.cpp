// The INI file behind the window's position: write-through, order kept.
#include "Client/ZORBServerMonitor/IniFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Client/ZORBServerMonitor/ServiceTestSupport.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

// Small INI files in a temporary folder are put through TIniFile, and the text on disk is compared
// as well as the values read back. Contents reads the file without the class, so a change held
// only in memory would not pass. A table of values covers the conversion of numbers and booleans,
// and the last test covers a write that cannot succeed.
std::string Contents(const std::string& aName) {
  std::ifstream in(aName);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(IniFileTest, WritesThroughKeepingTheOrderOfSectionsAndKeys) {
  TempDir dir;
  const std::string name = dir.File("a.ini");
  // The unnamed stream is closed at the end of this statement, so the text is on disk before
  // TIniFile opens it.
  std::ofstream(name) << "; kept\r\n[Other]\r\nX=1\r\n\r\n[MainFormFormState]\r\nTop=5\r\n";
  TIniFile ini(name);
  ini.WriteBool("MainFormFormState", "Maximized", false);
  // The first write rewrites the whole file, so the CR LF line ends come back as LF.
  EXPECT_EQ(Contents(name), "; kept\n[Other]\nX=1\n\n[MainFormFormState]\nTop=5\nMaximized=0\n");
  ini.WriteInteger("mainformformstate", "TOP", -12);  // keeps the file's spelling
  ini.WriteBool("New", "Saved", true);
  EXPECT_EQ(
      Contents(name),
      "; kept\n[Other]\nX=1\n\n[MainFormFormState]\nTop=-12\nMaximized=0\n\n[New]\nSaved=1\n");
  // A second object has to get its values from the file.
  TIniFile again(name);
  EXPECT_EQ(again.ReadInteger("MAINFORMFORMSTATE", "top", 0), -12);
  EXPECT_TRUE(again.ReadBool("New", "Saved", false));
  EXPECT_FALSE(again.ValueExists("New", "Left"));
}

struct TReadCase {
  const char* Name;
  const char* Value;
  int Integer;  // with default 7
  bool Bool;    // with default true
};

class IniFileReadTest : public testing::TestWithParam<TReadCase> {};

TEST_P(IniFileReadTest, ReadsNumbersAndBooleans) {
  TempDir dir;
  const std::string name = dir.File("b.ini");
  std::ofstream(name) << "[S]\nK=" << GetParam().Value << "\n";
  TIniFile ini(name);
  EXPECT_EQ(ini.ReadInteger("S", "K", 7), GetParam().Integer);
  EXPECT_EQ(ini.ReadBool("S", "K", true), GetParam().Bool);
}

// Text that is not wholly a number gives the default, so "12px" reads as 7 and not 12, while
// blanks around -40 are accepted. Any number but zero is true.
INSTANTIATE_TEST_SUITE_P(
    Values, IniFileReadTest,
    testing::Values(TReadCase{"Zero", "0", 0, false}, TReadCase{"One", "1", 1, true},
                    TReadCase{"Negative", " -40 ", -40, true}, TReadCase{"Empty", "", 7, true},
                    TReadCase{"Text", "yes", 7, true}, TReadCase{"Trailing", "12px", 7, true}),
    [](const testing::TestParamInfo<TReadCase>& aInfo) { return std::string(aInfo.param.Name); });

TEST(IniFileTest, AFailedWriteRaisesAndKeepsTheFileAsItWas) {
  TempDir dir;
  TIniFile missing(dir.File("no/such/folder.ini"));
  const std::string failure = FailureOf([&] { missing.WriteBool("S", "K", true); });
  EXPECT_NE(failure.find("no/such/folder.ini"), std::string::npos) << failure;
  EXPECT_NE(failure.find("No such file or directory"), std::string::npos) << failure;
  // The failed value must not remain in memory either.
  EXPECT_FALSE(missing.ValueExists("S", "K"));
}

}  // namespace
}  // namespace zorb::test
