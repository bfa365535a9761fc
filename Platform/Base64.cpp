#include "Platform/Base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace zorb {

namespace {
constexpr std::size_t kCharsPerLine = 76;
// A line holds the characters of 57 whole input bytes; a shorter last group
// (padded or not) ends the text without a break.
constexpr std::size_t kBytesPerLine = kCharsPerLine / 4 * 3;

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}
}  // namespace

std::string Base64Encode(const std::string& aBytes) {
  std::string text;
  text.reserve(4 * (aBytes.size() / 3 + 1) + 2 * (aBytes.size() / kBytesPerLine));
  unsigned char line[kCharsPerLine + 1];
  for (std::size_t pos = 0; pos < aBytes.size(); pos += kBytesPerLine) {
    const std::size_t count = std::min(kBytesPerLine, aBytes.size() - pos);
    const int written = EVP_EncodeBlock(
        line, reinterpret_cast<const unsigned char*>(aBytes.data()) + pos, static_cast<int>(count));
    text.append(reinterpret_cast<const char*>(line), static_cast<std::size_t>(written));
    if (count == kBytesPerLine)
      text += "\r\n";
  }
  return text;
}

std::string Base64Decode(const std::string& aText) {
  std::string clean;
  clean.reserve(aText.size());
  for (const char c : aText) {
    if (InAlphabet(c))
      clean += c;
  }
  // A last group of one character carries no whole byte.
  if (clean.size() % 4 == 1)
    clean.pop_back();
  const std::size_t bytes =
      clean.size() / 4 * 3 + (clean.size() % 4 == 0 ? 0 : clean.size() % 4 - 1);
  while (clean.size() % 4 != 0)
    clean += '=';
  std::string out(clean.size() / 4 * 3, '\0');
  EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                  reinterpret_cast<const unsigned char*>(clean.data()),
                  static_cast<int>(clean.size()));
  out.resize(bytes);
  return out;
}

}  // namespace zorb
