/*
 * Accepts or refuses a password by its length alone, counted on its UTF-16 form rather than its
 * bytes.
 */
#include "Shared/PasswordPolicy.h"

#include "Platform/Unicode.h"

namespace zorb {

namespace {

// Code points: a pair of surrogates is one character.
std::size_t CharacterCount(std::string_view aText) {
  std::size_t count = 0;
  for (const char16_t unit : Utf8ToUtf16(aText)) {
    // Low surrogates are skipped, so the pair D83D DE00 adds one to the count.
    if (unit < 0xDC00 || unit > 0xDFFF)
      ++count;
  }
  return count;
}

}  // namespace

std::string PasswordPolicyRefusal(const TPasswordPolicy& aPolicy, std::string_view aPassword) {
  if (CharacterCount(aPassword) >= static_cast<std::size_t>(aPolicy.MinLength))
    return {};
  return "The password must be at least " + std::to_string(aPolicy.MinLength) + " characters long";
}

}  // namespace zorb
