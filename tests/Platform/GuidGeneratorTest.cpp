#include "Platform/GuidGenerator.h"

#include <gtest/gtest.h>

#include <set>

namespace zorb {
namespace {

TEST(CreateGUIDTest, GivesDistinctVersionFourGuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const TGUID guid = CreateGUID();
    // The version sits in the third field's top digit, the variant in the
    // first byte of the tail, as in the text form.
    EXPECT_EQ(guid.D3 >> 12, 4);
    EXPECT_EQ(guid.D4[0] & 0xC0, 0x80);
    seen.insert(GUIDToString(guid));
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace zorb
