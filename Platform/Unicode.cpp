/*
 * Converts between UTF-8 and UTF-16 one code point at a time: each loop decodes a code point from
 * one form and appends it in the other. Malformed input does not stop a conversion; it becomes
 * U+FFFD and reading goes on.
 */
#include "Platform/Unicode.h"

#include <cstdint>

namespace zorb {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at aPos and advances it; malformed input yields U+FFFD
// and consumes a single byte.
char32_t DecodeOne(std::string_view aText, std::size_t& aPos) {
  // aPos must be below aText.size(); the loop in Utf8ToUtf16 checks this before each call.
  const auto lead = static_cast<std::uint8_t>(aText[aPos]);
  if (lead < 0x80) {
    ++aPos;
    return lead;
  }
  int length;
  char32_t cp;
  char32_t minimum;
  // C0 and C1 could only begin overlong forms of ASCII, and F5 upwards would exceed U+10FFFF, so
  // these leads fall through to the replacement.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    minimum = 0x10000;
  } else {
    ++aPos;
    return kReplacement;
  }
  // A sequence cut off by the end of the text is malformed; this test also keeps the loop below
  // inside aText.
  if (aPos + length > aText.size()) {
    ++aPos;
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(aText[aPos + i]);
    if ((next & 0xC0) != 0x80) {
      ++aPos;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  // E0 80 80 decodes to 0, below the three-byte minimum 0x800, and is refused as overlong.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++aPos;
    return kReplacement;
  }
  aPos += length;
  return cp;
}

void AppendUtf8(std::string& aOut, char32_t aCp) {
  if (aCp < 0x80) {
    aOut += static_cast<char>(aCp);
  } else if (aCp < 0x800) {
    aOut += static_cast<char>(0xC0 | (aCp >> 6));
    aOut += static_cast<char>(0x80 | (aCp & 0x3F));
  } else if (aCp < 0x10000) {
    aOut += static_cast<char>(0xE0 | (aCp >> 12));
    aOut += static_cast<char>(0x80 | ((aCp >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCp & 0x3F));
  } else {
    aOut += static_cast<char>(0xF0 | (aCp >> 18));
    aOut += static_cast<char>(0x80 | ((aCp >> 12) & 0x3F));
    aOut += static_cast<char>(0x80 | ((aCp >> 6) & 0x3F));
    aOut += static_cast<char>(0x80 | (aCp & 0x3F));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view aText) {
  std::u16string result;
  result.reserve(aText.size());
  std::size_t pos = 0;
  while (pos < aText.size()) {
    const char32_t cp = DecodeOne(aText, pos);
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200
      // give DE00.
      result += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      result += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      result += static_cast<char16_t>(cp);
    }
  }
  return result;
}

std::string Utf16ToUtf8(std::u16string_view aText) {
  std::string result;
  result.reserve(aText.size());
  for (std::size_t i = 0; i < aText.size(); ++i) {
    char32_t cp = aText[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < aText.size() && aText[i + 1] >= 0xDC00 &&
        aText[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (aText[i + 1] - 0xDC00);
      // The low surrogate is already part of cp; without this step it would be read again as
      // unpaired.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(result, cp);
  }
  return result;
}

}  // namespace zorb
