/*
 * Checks the password hash, the security bit sets, the reversible password scramble and the Basic
 * credentials of TUserUtils. Expected values are fixed texts or come from command-line tools, so
 * that an error in the code cannot confirm itself. The tests share one piece of state, the pepper,
 * which the hash tests expect to be at its default.
 */
#include "Shared/unUserUtils.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "Platform/AsciiText.h"
#include "Platform/Exceptions.h"

namespace zorb {
namespace {

// The hash computed by the system's own tools, independently of our code.
std::string HashWithCommandLineTools(const std::string& aJoined) {
  // The text arrives in bash as $0 inside single quotes, so aJoined must not contain a single
  // quote. sed puts \x before each pair of the 64 hex digits, and the outer printf turns these
  // escapes into 32 raw bytes for base64. Of the four backslashes that reach the shell, the double
  // quotes leave two and sed leaves one.
  const std::string command =
      "bash -c 'printf \"$(printf %s \"$0\" | sha256sum | cut -c1-64 | sed "
      "\"s/../\\\\\\\\x&/g\")\" "
      "| base64' '" +
      aJoined + "'";
  std::string output;
  // If the pipe cannot be opened the result stays empty, and the comparison with a 44-character
  // hash fails.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
      output += buffer;
    pclose(pipe);
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
    output.pop_back();
  return output;
}

TEST(UserUtilsTest, PasswordHashMatchesAnIndependentComputation) {
  const std::string hash = TUserUtils::HashUsernamePassword("Admin", "Secret1");
  // 32 digest bytes make ten groups of three and a rest of two: 40 characters, then three more and
  // one '='.
  EXPECT_EQ(hash.size(), 44u);
  EXPECT_EQ(hash.back(), '=');
  EXPECT_EQ(hash, HashWithCommandLineTools(std::string("ADMIN") +
                                           TUserUtils::kDefaultPasswordPepper + "Secret1"));
  // The login id's case does not matter, the password's does.
  EXPECT_EQ(TUserUtils::HashUsernamePassword("aDmIn", "Secret1"), hash);
  EXPECT_NE(TUserUtils::HashUsernamePassword("admin", "secret1"), hash);
  // No login id: pepper and password alone.
  EXPECT_EQ(TUserUtils::HashUsernamePassword("", "pw"),
            HashWithCommandLineTools(std::string(TUserUtils::kDefaultPasswordPepper) + "pw"));
}

TEST(UserUtilsTest, UpperCasingTouchesOnlyAsciiLetters) {
  // Because ü is left alone, "jürgen" becomes "JüRGEN" while "JÜRGEN" stays as it is, so the two
  // login ids hash differently.
  EXPECT_EQ(UpperCaseAscii("jürgen-ß_z"), "JüRGEN-ß_Z");
  EXPECT_NE(TUserUtils::HashUsernamePassword("jürgen", "x"),
            TUserUtils::HashUsernamePassword("JÜRGEN", "x"));
}

TEST(UserUtilsTest, ThePepperIsASetting) {
  const std::string before = TUserUtils::HashUsernamePassword("admin", "pw");
  TUserUtils::SetPasswordPepper("site-pepper");
  EXPECT_EQ(TUserUtils::HashUsernamePassword("admin", "pw"),
            HashWithCommandLineTools("ADMINsite-pepperpw"));
  // The pepper holds for the whole process and must go back to its default for the other tests.
  // The check before it is an EXPECT, so this line runs even when that check fails.
  TUserUtils::SetPasswordPepper(TUserUtils::kDefaultPasswordPepper);
  EXPECT_EQ(TUserUtils::HashUsernamePassword("admin", "pw"), before);
}

TEST(UserUtilsTest, SecuritySetTextsAreTheStoredForms) {
  const std::string first = TUserUtils::SetSecurityBit(0, true, "");
  // Bit 0 is the lowest bit of the first byte: 0x01 followed by 31 zero bytes encodes to "AQ" and
  // then A's.
  EXPECT_EQ(first, "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  std::string all82;
  for (int bit = 0; bit < kUserSecurityFlagCount; ++bit) {
    all82 = TUserUtils::SetSecurityBit(bit, true, all82);
  }
  // 82 bits are ten bytes of 0xFF and one of 0x03. The first 78 bits give thirteen slashes, then
  // 110000 gives 'w' and 001100 gives 'M'. A change of kUserSecurityFlagCount changes this text.
  EXPECT_EQ(all82, "/////////////wMAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  // 256 set bits fill 42 characters with 252 of them; the last four, padded to 111100, give '8'.
  EXPECT_EQ(TUserUtils::AllSecurityBits(), std::string(42, '/') + "8=");
  for (int bit = 0; bit < 256; ++bit) {
    EXPECT_EQ(TUserUtils::IsSecurityBitSet(bit, all82), bit < 82) << bit;
  }
}

TEST(UserUtilsTest, SettingABitToItsStateReturnsTheTextUnchanged) {
  EXPECT_EQ(TUserUtils::SetSecurityBit(5, false, ""), "");
  EXPECT_EQ(TUserUtils::SetSecurityBit(5, true, TUserUtils::AllSecurityBits()),
            TUserUtils::AllSecurityBits());
  // Not even re-encoded: a text with line breaks stays as it is.
  const std::string odd = "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n";
  EXPECT_EQ(TUserUtils::SetSecurityBit(0, true, odd), odd);
  // Clearing the only set bit leaves 32 zero bytes in encoded form, not an empty text.
  EXPECT_EQ(TUserUtils::SetSecurityBit(0, false, TUserUtils::SetSecurityBit(0, true, "")),
            std::string(43, 'A') + "=");
}

TEST(UserUtilsTest, AShortStoredSetIsReadSafelyAndWidenedOnWrite) {
  const std::string shortSet = "/w==";  // one byte, all bits set
  EXPECT_TRUE(TUserUtils::IsSecurityBitSet(7, shortSet));
  EXPECT_FALSE(TUserUtils::IsSecurityBitSet(8, shortSet));
  EXPECT_FALSE(TUserUtils::IsSecurityBitSet(200, shortSet));
  // Bit 200 lies in byte 25, beyond the single stored byte, so the set grows to its full 32 bytes,
  // which is 44 characters. The loop checks that the old bits 0 to 7 survive.
  const std::string widened = TUserUtils::SetSecurityBit(200, true, shortSet);
  EXPECT_EQ(widened.size(), 44u);
  for (int bit = 0; bit < 256; ++bit) {
    EXPECT_EQ(TUserUtils::IsSecurityBitSet(bit, widened), bit < 8 || bit == 200) << bit;
  }
}

TEST(UserUtilsTest, BitsOutsideTheSetRaiseTheOverflowAssertion) {
  // Valid bits are 0 to 255, so 256 is the first one too high and -1 the first too low.
  for (const int bit : {256, 1000, -1}) {
    try {
      TUserUtils::SetSecurityBit(bit, true, "");
      FAIL() << bit;
    } catch (const EAssertionFailed& e) {
      EXPECT_EQ(std::string(e.what()).rfind("SetSecurityBit overflow " + std::to_string(bit), 0),
                0u)
          << e.what();
    }
    EXPECT_THROW(TUserUtils::IsSecurityBitSet(bit, ""), EAssertionFailed);
  }
}

TEST(UserUtilsTest, CMPasswordScrambleRoundTrips) {
  // The lengths run from empty to 300 bytes, far longer than any of the keys, and the two
  // non-ASCII letters exist in cp1252.
  const std::string passwords[] = {
      "", "a", "Passw0rd!", "ümlaut €uro", "\x7f\x01 tab\t", std::string(300, 'z')};
  const std::string users[] = {"", "cmuser", "X"};
  for (const std::string& user : users) {
    for (const std::string& password : passwords) {
      const std::string scrambled = TUserUtils::EncryptCMPassword(user, password);
      EXPECT_EQ(TUserUtils::DecryptCMPassword(user, scrambled), password) << user;
    }
  }
  EXPECT_EQ(TUserUtils::EncryptCMPassword("CmUser", "secret"),
            TUserUtils::EncryptCMPassword("cmuser", "secret"));
  EXPECT_NE(TUserUtils::EncryptCMPassword("cmuser", "secret"), "secret");
}

// The turned bytes are read as cp1252 and returned as UTF-8, so 0x89 comes back as U+2030. In the
// last case 'b' = 0x62 turned left by 1 is 0xC4, which is U+00C4.
TEST(UserUtilsTest, CMPasswordScrambleRotatesByKeySum) {
  // Key "A": S = 65, r = (65 + 65) mod 8 = 2. Even bytes turn right, odd bytes left.
  // 'a' = 0x61 -> right 2 -> 0x58 'X'; 'b' = 0x62 -> left 2 -> 0x89, per mille in cp1252.
  EXPECT_EQ(TUserUtils::EncryptCMPassword("a", "ab"), "X\u2030");
  // Empty key: the index is the key byte, S = 0: byte 0 turns 0, byte 1 turns left 1.
  EXPECT_EQ(TUserUtils::EncryptCMPassword("", "ab"), "a\u00C4");
}

TEST(UserUtilsTest, UserNameAndPasswordEncodeAsBasicCredentials) {
  EXPECT_EQ(TUserUtils::EncodeUsernamePassword("Aladdin", "open sesame"),
            "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  std::string user, password;
  TUserUtils::DecodeUsernamePasssword(TUserUtils::EncodeUsernamePassword("agent", "a:b::c"), user,
                                      password);
  // The text is split at the first colon, so a password may contain colons.
  EXPECT_EQ(user, "agent");
  EXPECT_EQ(password, "a:b::c");
  const std::string longPassword(100, 'p');
  const std::string encoded = TUserUtils::EncodeUsernamePassword("u", longPassword);
  // "u:" and 100 letters are 102 bytes, or 136 Base64 characters, long enough for the encoder to
  // break the line. Decoding has to skip the break.
  EXPECT_NE(encoded.find("\r\n"), std::string::npos);
  TUserUtils::DecodeUsernamePasssword(encoded, user, password);
  EXPECT_EQ(password, longPassword);
  TUserUtils::DecodeUsernamePasssword(TUserUtils::EncodeUsernamePassword("", ""), user, password);
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "");
  TUserUtils::DecodeUsernamePasssword("bm9jb2xvbg==", user, password);  // "nocolon"
  EXPECT_EQ(user, "nocolon");
  EXPECT_EQ(password, "");
}

}  // namespace
}  // namespace zorb
