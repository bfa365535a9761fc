#include "Platform/CommandLine.h"

#include <gtest/gtest.h>

namespace zorb {
namespace {

struct SwitchCase {
  std::vector<std::string> Args;
  std::optional<std::string> Expected;
};

class FindCmdLineSwitchTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(FindCmdLineSwitchTest, FindsTheValueInEveryForm) {
  EXPECT_EQ(FindCmdLineSwitch(GetParam().Args, "database"), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Forms, FindCmdLineSwitchTest,
                         testing::Values(SwitchCase{{"-database:/tmp/a.db3"}, "/tmp/a.db3"},
                                         SwitchCase{{"-database/tmp/a.db3"}, "/tmp/a.db3"},
                                         SwitchCase{{"/DATABASE", "/tmp/a.db3"}, std::string()},
                                         SwitchCase{{"/DATABASE", "a.db3"}, "a.db3"},
                                         SwitchCase{{"-DataBase", "a.db3", "-x"}, "a.db3"},
                                         SwitchCase{{"-database"}, std::string()},
                                         SwitchCase{{"-database", "-verbose"}, std::string()},
                                         SwitchCase{{"x", "-database:"}, std::string()},
                                         SwitchCase{{"database", "a.db3"}, std::nullopt},
                                         SwitchCase{{"-data", "a.db3"}, std::nullopt},
                                         SwitchCase{{}, std::nullopt}));

TEST(HasCmdLineSwitchTest, MatchesTheWholeNameInAnyCase) {
  EXPECT_TRUE(HasCmdLineSwitch({"-db", "/VERBOSE"}, "verbose"));
  EXPECT_FALSE(HasCmdLineSwitch({"-verbosely"}, "verbose"));
  EXPECT_FALSE(HasCmdLineSwitch({"verbose"}, "verbose"));
}

}  // namespace
}  // namespace zorb
