#include "Shared/PasswordPolicy.h"

#include <gtest/gtest.h>

namespace zorb {
namespace {

struct TPolicyCase {
  int MinLength;
  std::string Password;
  bool Accepted;
};

class PasswordPolicyTest : public ::testing::TestWithParam<TPolicyCase> {};

TEST_P(PasswordPolicyTest, CountsCharactersNotBytes) {
  const TPolicyCase& c = GetParam();
  const std::string refusal = PasswordPolicyRefusal({c.MinLength}, c.Password);
  if (c.Accepted)
    EXPECT_EQ(refusal, "");
  else
    EXPECT_EQ(refusal,
              "The password must be at least " + std::to_string(c.MinLength) + " characters long");
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, PasswordPolicyTest,
    ::testing::Values(
        TPolicyCase{8, "", false}, TPolicyCase{8, "1234567", false},
        TPolicyCase{8, "12345678", true},
        // Seven characters in fourteen bytes are still seven.
        TPolicyCase{8, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", false},
        TPolicyCase{8, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4x", true},
        // Each byte of invalid UTF-8 is one character; so is one beyond
        // the 16-bit plane (a surrogate pair).
        TPolicyCase{2, "\xFF", false}, TPolicyCase{2, "\x80\x80", true},
        TPolicyCase{2, "\xF0\x9F\x98\x80", false},
        TPolicyCase{2, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true}, TPolicyCase{1, "x", true},
        TPolicyCase{12, "elevenchars", false}));

}  // namespace
}  // namespace zorb
