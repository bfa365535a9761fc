/*
 * Compares hashlittle with known results, then checks that the key's address has no influence on
 * the hash and that each byte of the key does.
 */
#include "Platform/Lookup3.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <string>
#include <vector>

namespace zorb {
namespace {

struct PublishedHash {
  std::string Key;
  std::uint32_t InitVal;
  std::uint32_t Expected;
};

void PrintTo(const PublishedHash& aCase, std::ostream* aOut) {
  *aOut << aCase.Key << " / " << aCase.InitVal;
}

class HashLittlePublishedTest : public testing::TestWithParam<PublishedHash> {};

TEST_P(HashLittlePublishedTest, MatchesTheAuthorsDriverOutput) {
  const auto& c = GetParam();
  EXPECT_EQ(hashlittle(c.Key.data(), c.Key.size(), c.InitVal), c.Expected);
}

// The empty-key pair can be checked by hand: the seed is added to 0xdeadbeef modulo 2^32, and
// twice 0xdeadbeef is 0x1bd5b7dde, which leaves 0xbd5b7dde.
INSTANTIATE_TEST_SUITE_P(
    Driver, HashLittlePublishedTest,
    testing::Values(PublishedHash{"", 0, 0xdeadbeefu}, PublishedHash{"", 0xdeadbeefu, 0xbd5b7ddeu},
                    PublishedHash{"Four score and seven years ago", 0, 0x17770551u},
                    PublishedHash{"Four score and seven years ago", 1, 0xcd628161u}));

// Every tail length and every misalignment must read the same bytes.
TEST(HashLittleTest, DoesNotDependOnTheAlignmentOfTheKey) {
  const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
  // Eight spare bytes leave room for the largest offset, 7, behind the full text.
  std::vector<char> buffer(text.size() + 8);
  for (std::size_t length = 0; length <= text.size(); ++length) {
    const std::uint32_t expected = hashlittle(text.data(), length, 7);
    for (std::size_t offset = 1; offset < 8; ++offset) {
      std::memcpy(buffer.data() + offset, text.data(), length);
      ASSERT_EQ(hashlittle(buffer.data() + offset, length, 7), expected)
          << "length " << length << ", offset " << offset;
    }
  }
}

TEST(HashLittleTest, EveryByteOfTheKeyCounts) {
  // 25 bytes make two full 12-byte blocks and a one-byte tail, so both the block loop and the tail
  // are covered.
  std::string key(25, 'a');
  const std::uint32_t base = hashlittle(key.data(), key.size(), 0);
  for (std::size_t i = 0; i < key.size(); ++i) {
    std::string changed = key;
    changed[i] = 'b';
    EXPECT_NE(hashlittle(changed.data(), changed.size(), 0), base) << "byte " << i;
  }
}

}  // namespace
}  // namespace zorb
