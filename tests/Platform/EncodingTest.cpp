#include <gtest/gtest.h>

#include "Platform/AnsiCodePage.h"
#include "Platform/Base64.h"

namespace zorb {
namespace {

TEST(Base64Test, MatchesTheRfcVectors) {
  const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    EXPECT_EQ(Base64Decode(encoded), plain);
  }
}

TEST(Base64Test, BreaksAfterEveryFullLineOf76AndDecodesAcrossBreaks) {
  EXPECT_EQ(Base64Encode(std::string(56, 'x')).find("\r\n"), std::string::npos);
  const std::string oneLine = Base64Encode(std::string(57, 'x'));
  EXPECT_EQ(oneLine.size(), 78u);
  EXPECT_EQ(oneLine.substr(76), "\r\n");
  const std::string longer = Base64Encode(std::string(200, '\x01'));
  EXPECT_EQ(longer.substr(76, 2), "\r\n");
  EXPECT_EQ(longer.substr(154, 2), "\r\n");
  EXPECT_EQ(Base64Decode(longer), std::string(200, '\x01'));
  const std::string binary("\x00\xff\x80 z", 5);
  EXPECT_EQ(Base64Decode(Base64Encode(binary)), binary);
}

TEST(AnsiCodePageTest, EveryByteSurvivesTheRoundTripThroughText) {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    bytes += static_cast<char>(b);
  const std::string text = AnsiToUtf8(bytes);
  EXPECT_EQ(Utf8ToAnsi(text), bytes);
  EXPECT_EQ(AnsiToUtf8("\x80"), "\u20AC");
  EXPECT_EQ(AnsiToUtf8("\x81"), "\u0081");
  EXPECT_EQ(AnsiToUtf8("\xE9"), "\u00E9");
}

TEST(AnsiCodePageTest, CharactersOutsideTheCodePageBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToAnsi("a\u0416b"), "a?b");           // Cyrillic
  EXPECT_EQ(Utf8ToAnsi("\U0001F600"), "??");          // two UTF-16 units
  EXPECT_EQ(Utf8ToAnsi("\xC3"), "?");                 // cut-off sequence
  EXPECT_EQ(Utf8ToAnsi("\u20AC\u00FF"), "\x80\xFF");  // euro sign, y diaeresis
}

}  // namespace
}  // namespace zorb
