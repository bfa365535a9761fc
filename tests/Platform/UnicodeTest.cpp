/*
 * Checks the conversion between UTF-8 and UTF-16 in both directions. Well-formed texts must
 * survive the round trip unchanged. Malformed input never counts as an error: each broken piece
 * becomes the replacement character U+FFFD and the intact characters around it stay.
 */
#include "Platform/Unicode.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zorb {
namespace {

struct UnicodeCase {
  std::string Utf8;
  std::u16string Utf16;
};

void PrintTo(const UnicodeCase& aCase, std::ostream* aOut) {
  *aOut << testing::PrintToString(aCase.Utf8);
}

class UnicodeRoundTripTest : public testing::TestWithParam<UnicodeCase> {};

TEST_P(UnicodeRoundTripTest, ConvertsBothWays) {
  EXPECT_EQ(Utf8ToUtf16(GetParam().Utf8), GetParam().Utf16);
  EXPECT_EQ(Utf16ToUtf8(GetParam().Utf16), GetParam().Utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, UnicodeRoundTripTest,
                         testing::Values(UnicodeCase{"", u""}, UnicodeCase{"abc", u"abc"},
                                         UnicodeCase{"caf\xC3\xA9", u"caf\u00E9"},
                                         UnicodeCase{"\xE2\x82\xAC 5", u"\u20AC 5"},
                                         UnicodeCase{"\xF0\x9D\x84\x9E", u"\xD834\xDD1E"},
                                         UnicodeCase{std::string("a\0b", 3),
                                                     std::u16string(u"a\0b", 3)}));

struct MalformedCase {
  std::string Utf8;
  std::u16string Utf16;
};

void PrintTo(const MalformedCase& aCase, std::ostream* aOut) {
  *aOut << testing::PrintToString(aCase.Utf8);
}

class MalformedUtf8Test : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedUtf8Test, BecomesReplacementCharacters) {
  EXPECT_EQ(Utf8ToUtf16(GetParam().Utf8), GetParam().Utf16);
}

// Where a sequence breaks, the next byte is examined afresh: E2 expects a continuation byte, 28 is
// not one and stays as "(", and A1 alone is broken again. The encoded surrogate yields one
// replacement for each of its three bytes.
INSTANTIATE_TEST_SUITE_P(Bytes, MalformedUtf8Test,
                         testing::Values(MalformedCase{"\xFF", u"\uFFFD"},            // never valid
                                         MalformedCase{"a\xC3", u"a\uFFFD"},          // cut short
                                         MalformedCase{"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong
                                         MalformedCase{"\xED\xA0\x80",
                                                       u"\uFFFD\uFFFD\uFFFD"},  // surrogate
                                         MalformedCase{"\xE2\x28\xA1", u"\uFFFD(\uFFFD"}));

// Covers a high surrogate with no low one after it and a low one with no high one before it. EF BF
// BD is U+FFFD in UTF-8.
TEST(Utf16ToUtf8Test, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(u"x\xDC00"), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zorb
