/*
 * Converts between UTF-8 and single bytes by way of UTF-16, with one table for both directions.
 * Encoding searches the table for a code unit, decoding indexes it by the byte.
 */
#include "Platform/AnsiCodePage.h"

#include <cstdint>

#include "Platform/Unicode.h"

namespace zorb {

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest equal their byte value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns -1 for a unit without a byte. U+20AC is found at index 0 and gives 0x80, whereas U+0080
// is in neither range nor table and gives -1.
int ByteOf(char16_t aUnit) {
  if (aUnit < 0x80 || (aUnit >= 0xA0 && aUnit <= 0xFF)) {
    return aUnit;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == aUnit)
      return 0x80 + i;
  }
  return -1;
}

}  // namespace

std::string Utf8ToAnsi(const std::string& aText) {
  const std::u16string units = Utf8ToUtf16(aText);
  std::string bytes;
  bytes.reserve(units.size());
  for (const char16_t unit : units) {
    const int byte = ByteOf(unit);
    bytes += byte >= 0 ? static_cast<char>(byte) : '?';
  }
  return bytes;
}

std::string AnsiToUtf8(const std::string& aBytes) {
  std::u16string units;
  units.reserve(aBytes.size());
  for (const char c : aBytes) {
    // Where char is signed, bytes from 0x80 up would be negative and miss the range test.
    const auto byte = static_cast<std::uint8_t>(c);
    units += byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : char16_t{byte};
  }
  return Utf16ToUtf8(units);
}

}  // namespace zorb
