/*
 * Hashes login passwords, reads and changes bits in Base64 rights sets, scrambles CM passwords
 * reversibly and packs user name and password into one text. The pepper is the only state kept
 * between calls, and it feeds only the hash, so changing it makes earlier hashes stop matching.
 * The scramble depends on the user name alone, and the rights functions work purely on the text
 * passed in.
 */
#include "Shared/unUserUtils.h"

#include <openssl/sha.h>

#include "Platform/AnsiCodePage.h"
#include "Platform/AsciiText.h"
#include "Platform/Base64.h"
#include "Platform/Exceptions.h"

namespace zorb {

namespace {

constexpr int kSecurityBits = 256;
constexpr std::size_t kSecurityBytes = kSecurityBits / 8;

std::string& Pepper() {
  static std::string pepper = TUserUtils::kDefaultPasswordPepper;
  return pepper;
}

void CheckBit(int aBit) {
  if (aBit < 0 || aBit >= kSecurityBits) {
    Assert(false, "SetSecurityBit overflow " + std::to_string(aBit));
  }
}

// The shifts run in int and the cast keeps the low eight bits: 0x81 turned right by 1 is 0x40 \|
// 0x4080, which becomes 0xC0.
std::uint8_t Rotate(std::uint8_t aByte, unsigned aBits, bool aRight) {
  aBits %= 8;
  if (aBits == 0)
    return aByte;
  return static_cast<std::uint8_t>(aRight ? (aByte >> aBits) | (aByte << (8 - aBits))
                                          : (aByte << aBits) | (aByte >> (8 - aBits)));
}

// Even bytes turn right and odd bytes left when scrambling; the reverse undoes it.
std::string ScrambleCMPassword(const std::string& aText, const std::string& aKey, bool aScramble) {
  std::string key = Utf8ToAnsi(aKey);
  // Key bytes outside ASCII all count as '?' (63), in both directions, so the rotation amounts
  // agree.
  for (char& c : key) {
    if (static_cast<unsigned char>(c) >= 0x80)
      c = '?';
  }
  unsigned sum = 0;
  for (const char c : key)
    sum += static_cast<unsigned char>(c);
  std::string data = Utf8ToAnsi(aText);
  std::size_t p = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    // With key "AB" the sum is 131, so byte 0 turns by (131 + 65) % 8 = 4 and byte 1 by 197 % 8 =
    // 5. An empty key has sum 0 and turns byte i by i % 8.
    const unsigned a = key.empty() ? static_cast<unsigned>(i) : static_cast<unsigned char>(key[p]);
    const unsigned r = (sum + a) % 8;
    const bool even = i % 2 == 0;
    data[i] = static_cast<char>(Rotate(static_cast<std::uint8_t>(data[i]), r, even == aScramble));
    if (!key.empty())
      p = (p + 1) % key.size();
  }
  // Unscrambling starts by converting this text back, so it needs both conversions to preserve the
  // rotated bytes.
  return AnsiToUtf8(data);
}

}  // namespace

const std::string& TUserUtils::PasswordPepper() {
  return Pepper();
}

void TUserUtils::SetPasswordPepper(const std::string& aPepper) {
  Pepper() = aPepper;
}

std::string TUserUtils::HashUsernamePassword(const std::string& aUsername,
                                             const std::string& aPassword) {
  // Only the user name is folded; the password stays case-sensitive.
  const std::string joined = UpperCaseAscii(aUsername) + PasswordPepper() + aPassword;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
  return Base64Encode(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool TUserUtils::IsSecurityBitSet(int aBit, const std::string& aSecurityString) {
  CheckBit(aBit);
  if (aSecurityString.empty())
    return false;
  const std::string bytes = Base64Decode(aSecurityString);
  const auto index = static_cast<std::size_t>(aBit / 8);
  // Bits beyond a short stored set read as clear.
  if (index >= bytes.size())
    return false;
  // Bit 10, for example, is in byte 1, shifted down by 2.
  return (static_cast<unsigned char>(bytes[index]) >> (aBit % 8)) & 1;
}

std::string TUserUtils::SetSecurityBit(int aBit, bool aEnabled,
                                       const std::string& aSecurityString) {
  // This call also range-checks aBit before it is used as an index below. An unchanged bit returns
  // the text as it came, so a short set is not widened.
  if (IsSecurityBitSet(aBit, aSecurityString) == aEnabled)
    return aSecurityString;
  std::string bytes = aSecurityString.empty() ? std::string() : Base64Decode(aSecurityString);
  // A short stored set grows to the full width, keeping the bits it had.
  if (bytes.size() < kSecurityBytes)
    bytes.resize(kSecurityBytes, '\0');
  auto& byte = reinterpret_cast<unsigned char&>(bytes[static_cast<std::size_t>(aBit / 8)]);
  const auto mask = static_cast<unsigned char>(1u << (aBit % 8));
  // Clearing the last bit leaves the Base64 of 32 zero bytes, not the empty text.
  byte = aEnabled ? (byte | mask) : (byte & ~mask);
  return Base64Encode(bytes);
}

std::string TUserUtils::AllSecurityBits() {
  // Sets all 256 bits, including those with no flag assigned.
  return Base64Encode(std::string(kSecurityBytes, '\xFF'));
}

std::string TUserUtils::EncryptCMPassword(const std::string& CMusername,
                                          const std::string& CMPassword) {
  return ScrambleCMPassword(CMPassword, UpperCaseAscii(CMusername), true);
}

std::string TUserUtils::DecryptCMPassword(const std::string& CMUsername,
                                          const std::string& CMPassword) {
  return ScrambleCMPassword(CMPassword, UpperCaseAscii(CMUsername), false);
}

std::string TUserUtils::EncodeUsernamePassword(const std::string& aUsername,
                                               const std::string& aPassword) {
  return Base64Encode(aUsername + ":" + aPassword);
}

void TUserUtils::DecodeUsernamePasssword(const std::string& aEncoded, std::string& aUsername,
                                         std::string& aPassword) {
  const std::string text = Base64Decode(aEncoded);
  // The first colon splits, so "a:b:c" gives user "a" and password "b:c". Without a colon the
  // whole text becomes the user name and the password is empty.
  const auto colon = text.find(':');
  aUsername = text.substr(0, colon);
  aPassword = colon == std::string::npos ? std::string() : text.substr(colon + 1);
}

}  // namespace zorb
