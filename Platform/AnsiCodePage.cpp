#include "Platform/AnsiCodePage.h"

#include <cstdint>

namespace zorb {

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest equal their byte value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int ByteOf(char32_t aCodePoint) {
  if (aCodePoint < 0x80 || (aCodePoint >= 0xA0 && aCodePoint <= 0xFF)) {
    return static_cast<int>(aCodePoint);
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == aCodePoint)
      return 0x80 + i;
  }
  return -1;
}

void AppendUtf8(std::string& aText, char32_t aCodePoint) {
  if (aCodePoint < 0x80) {
    aText += static_cast<char>(aCodePoint);
  } else if (aCodePoint < 0x800) {
    aText += static_cast<char>(0xC0 | (aCodePoint >> 6));
    aText += static_cast<char>(0x80 | (aCodePoint & 0x3F));
  } else {
    aText += static_cast<char>(0xE0 | (aCodePoint >> 12));
    aText += static_cast<char>(0x80 | ((aCodePoint >> 6) & 0x3F));
    aText += static_cast<char>(0x80 | (aCodePoint & 0x3F));
  }
}

}  // namespace

std::string Utf8ToAnsi(const std::string& aText) {
  std::string bytes;
  bytes.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size();) {
    const auto lead = static_cast<std::uint8_t>(aText[i]);
    int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t codePoint = length == 1 ? lead : lead & (0x3F >> (length - 1));
    bool valid = lead < 0x80 || length > 1;
    for (int k = 1; k < length; ++k) {
      const auto next = i + k < aText.size() ? static_cast<std::uint8_t>(aText[i + k]) : 0;
      if ((next & 0xC0) != 0x80) {
        valid = false;
        length = k;
        break;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    i += static_cast<std::size_t>(length);
    const int byte = valid ? ByteOf(codePoint) : -1;
    if (byte >= 0) {
      bytes += static_cast<char>(byte);
    } else {
      bytes += valid && codePoint > 0xFFFF ? "??" : "?";
    }
  }
  return bytes;
}

std::string AnsiToUtf8(const std::string& aBytes) {
  std::string text;
  text.reserve(aBytes.size() * 2);
  for (const char c : aBytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    AppendUtf8(text, byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte);
  }
  return text;
}

}  // namespace zorb
