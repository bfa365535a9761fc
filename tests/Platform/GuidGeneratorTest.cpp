#include "Platform/GuidGenerator.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

// The generator hands out GUIDs from a buffer; a forked child must not repeat
// the ones its parent has yet to hand out.
TEST(CreateGUIDTest, AForkedChildDrawsFreshGuids) {
  CreateGUID();  // the pool is filled
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  if (child == 0) {
    const TGUID guid = CreateGUID();
    [[maybe_unused]] const auto written = write(channel[1], &guid, sizeof guid);
    _exit(0);
  }
  const TGUID parentGuid = CreateGUID();
  TGUID childGuid;
  ASSERT_EQ(read(channel[0], &childGuid, sizeof childGuid), static_cast<ssize_t>(sizeof childGuid));
  waitpid(child, nullptr, 0);
  close(channel[0]);
  close(channel[1]);
  EXPECT_NE(GUIDToString(childGuid), GUIDToString(parentGuid));
}

}  // namespace
}  // namespace zorb
