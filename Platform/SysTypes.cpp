/*
 * Converts GUIDs to and from their braced text, and doubles to currency. GUIDToString writes bytes
 * through a table of hex pairs; TryStringToGUID checks the fixed frame first and then reads the
 * digits group by group, and StringToGUID turns its false result into an EConvertError. The text
 * shows D1, D2 and D3 as numbers, high byte first, and D4 byte by byte, so both directions must
 * keep to the same positions.
 */
#include "Platform/SysTypes.h"

#include <array>
#include <cmath>

#include "Platform/Exceptions.h"

namespace zorb {

namespace {

// The 256 upper-case hexadecimal pairs, so that a GUID is written by lookups.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 2>, 256> pairs{};
  for (int i = 0; i < 256; ++i) {
    // The high four bits pick the first digit and the low four the second: 175 is 10 * 16 + 15 and
    // gives "AF".
    pairs[i] = {kDigits[i >> 4], kDigits[i & 15]};
  }
  return pairs;
}();

inline char* PutByte(char* aOut, std::uint8_t aByte) {
  aOut[0] = kHexPairs[aByte][0];
  aOut[1] = kHexPairs[aByte][1];
  return aOut + 2;
}

int HexValue(char aChar) {
  if (aChar >= '0' && aChar <= '9')
    return aChar - '0';
  if (aChar >= 'a' && aChar <= 'f')
    return aChar - 'a' + 10;
  if (aChar >= 'A' && aChar <= 'F')
    return aChar - 'A' + 10;
  return -1;
}

// Reads aDigits hex digits at aPos; false when any is not a hex digit.
bool ReadHex(const std::string& aText, std::size_t aPos, int aDigits, std::uint64_t& aValue) {
  aValue = 0;
  for (int i = 0; i < aDigits; ++i) {
    // The index is not checked here; the caller must have made sure that the text is long enough.
    const int digit = HexValue(aText[aPos + i]);
    if (digit < 0)
      return false;
    // Each digit shifts in four bits: "1F" gives 1, then 16 + 15 = 31.
    aValue = (aValue << 4) | static_cast<std::uint64_t>(digit);
  }
  return true;
}

}  // namespace

std::string GUIDToString(const TGUID& aGuid) {
  // Two braces, four hyphens and 32 digits; there is no terminating null, so the length is passed
  // on return.
  char text[38];
  char* out = text;
  *out++ = '{';
  out = PutByte(out, static_cast<std::uint8_t>(aGuid.D1 >> 24));
  out = PutByte(out, static_cast<std::uint8_t>(aGuid.D1 >> 16));
  out = PutByte(out, static_cast<std::uint8_t>(aGuid.D1 >> 8));
  out = PutByte(out, static_cast<std::uint8_t>(aGuid.D1));
  *out++ = '-';
  out = PutByte(out, static_cast<std::uint8_t>(aGuid.D2 >> 8));
  out = PutByte(out, static_cast<std::uint8_t>(aGuid.D2));
  *out++ = '-';
  out = PutByte(out, static_cast<std::uint8_t>(aGuid.D3 >> 8));
  out = PutByte(out, static_cast<std::uint8_t>(aGuid.D3));
  *out++ = '-';
  out = PutByte(out, aGuid.D4[0]);
  out = PutByte(out, aGuid.D4[1]);
  *out++ = '-';
  for (int i = 2; i < 8; ++i) {
    out = PutByte(out, aGuid.D4[i]);
  }
  *out = '}';
  return std::string(text, sizeof text);
}

bool TryStringToGUID(const std::string& aText, TGUID& aGuid) {
  // The size test stands first, so that the fixed indexes here and in ReadHex stay inside the
  // text.
  if (aText.size() != 38 || aText[0] != '{' || aText[37] != '}' || aText[9] != '-' ||
      aText[14] != '-' || aText[19] != '-' || aText[24] != '-') {
    return false;
  }
  std::uint64_t value = 0;
  // Parsed into a local, so aGuid is unchanged when a later group fails.
  TGUID guid;
  if (!ReadHex(aText, 1, 8, value))
    return false;
  guid.D1 = static_cast<std::uint32_t>(value);
  if (!ReadHex(aText, 10, 4, value))
    return false;
  guid.D2 = static_cast<std::uint16_t>(value);
  if (!ReadHex(aText, 15, 4, value))
    return false;
  guid.D3 = static_cast<std::uint16_t>(value);
  // The step from 22 to 25 jumps the hyphen at 24.
  static constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(aText, kBytePos[i], 2, value))
      return false;
    guid.D4[i] = static_cast<std::uint8_t>(value);
  }
  aGuid = guid;
  return true;
}

TGUID StringToGUID(const std::string& aText) {
  TGUID guid;
  if (!TryStringToGUID(aText, guid)) {
    throw EConvertError("'" + aText + "' is not a valid GUID value");
  }
  return guid;
}

Currency Currency::FromDouble(double aValue) {
  // In the default rounding mode 0.03125 becomes 312.5 and then 312, the even neighbour.
  const double scaled = std::nearbyint(aValue * 10000.0);
  // 2^63 is exactly representable; anything at or beyond it has no currency form.
  if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0)) {
    // NaN fails both comparisons and so lands here too, before a cast that is undefined for values
    // out of range.
    throw EConvertError("Floating point value out of currency range");
  }
  return Currency{static_cast<std::int64_t>(scaled)};
}

}  // namespace zorb
