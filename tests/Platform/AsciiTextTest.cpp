/*
 * Runs TrimmedAscii over pairs of input and expected result: the six ASCII blanks go from both
 * ends, while inner spaces and the bytes of other characters stay.
 */
#include "Platform/AsciiText.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>
#include <vector>

namespace zorb {
namespace {

TEST(AsciiTextTest, TrimmedDropsAsciiBlanksAtBothEndsOnly) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"word", "word"},
      {"  two words \n", "two words"},
      {"pg_dump: error: gone\r\n", "pg_dump: error: gone"},
      {"\xC2\xA0kept\xC2\xA0", "\xC2\xA0kept\xC2\xA0"},  // a UTF-8 no-break space is not ASCII
  };
  // Printing the input tells which pair failed, as one loop runs them all.
  for (const auto& [text, trimmed] : cases)
    EXPECT_EQ(TrimmedAscii(text), trimmed) << text;
}

}  // namespace
}  // namespace zorb
