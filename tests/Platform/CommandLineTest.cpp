/*
 * Pins down how switches are read from a program's arguments. FindCmdLineSwitch searches the whole
 * list for a value, MatchCmdLineSwitch looks at one position and also tells how many arguments
 * were used, and HasCmdLineSwitch asks only for presence. The first two take a predicate made by
 * ProgramSwitches, because only the list of the program's own switches can tell whether the
 * argument after a bare switch is its value or another switch.
 */
#include "Platform/CommandLine.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zorb {
namespace {

struct SwitchCase {
  const char* Name;
  std::vector<std::string> Args;
  // Nothing means that the switch is absent; an empty string means that it is there without a
  // value.
  std::optional<std::string> Expected;
  // GoogleTest finds this friend by argument-dependent lookup and prints the case's name instead
  // of its raw bytes.
  friend void PrintTo(const SwitchCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class FindCmdLineSwitchTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(FindCmdLineSwitchTest, FindsTheValueInEveryForm) {
  EXPECT_EQ(
      FindCmdLineSwitch(GetParam().Args, "database", ProgramSwitches({"database", "verbose"})),
      GetParam().Expected);
}

// After a bare "-database", "-odd.db3" is a value because no program switch has that name, while
// "-verbose" is a switch and leaves the value empty. The case names become part of the test names,
// so they may hold only letters, digits and underscores and must differ.
INSTANTIATE_TEST_SUITE_P(
    Forms, FindCmdLineSwitchTest,
    testing::Values(
        SwitchCase{"colon", {"-database:/tmp/a.db3"}, "/tmp/a.db3"},
        SwitchCase{"equals", {"-database=demo.db3"}, "demo.db3"},
        SwitchCase{"equals_absolute", {"-DATABASE=/tmp/a.db3"}, "/tmp/a.db3"},
        SwitchCase{"slash_equals", {"/database=demo.db3"}, "demo.db3"},
        SwitchCase{"appended", {"-database/tmp/a.db3"}, "/tmp/a.db3"},
        SwitchCase{"slash_relative_next", {"/DATABASE", "a.db3"}, "a.db3"},
        SwitchCase{"slash_absolute_next", {"/DATABASE", "/tmp/a.db3"}, "/tmp/a.db3"},
        SwitchCase{"dash_absolute_next",
                   {"-database", "/var/lib/helpdesk/helpdesk.db3"},
                   "/var/lib/helpdesk/helpdesk.db3"},
        SwitchCase{"dash_next_beginning_with_dash", {"-database", "-odd.db3"}, "-odd.db3"},
        SwitchCase{
            "path_beginning_like_a_switch", {"-database", "/verbose.d/a.db3"}, "/verbose.d/a.db3"},
        SwitchCase{"mixed_case_then_other", {"-DataBase", "a.db3", "-x"}, "a.db3"},
        SwitchCase{"alone", {"-database"}, std::string()},
        SwitchCase{"next_is_verbose", {"-database", "-verbose"}, std::string()},
        SwitchCase{"next_is_slash_verbose", {"-database", "/VERBOSE"}, std::string()},
        SwitchCase{"next_is_database_again", {"-database", "/Database"}, std::string()},
        SwitchCase{"next_is_database_with_value", {"-database", "-database:b.db3"}, std::string()},
        SwitchCase{"next_is_database_with_equals", {"-database", "-database=b.db3"}, std::string()},
        SwitchCase{"empty_after_colon", {"x", "-database:"}, std::string()},
        SwitchCase{"empty_after_equals", {"x", "-database="}, std::string()},
        SwitchCase{"no_switch_character", {"database", "a.db3"}, std::nullopt},
        SwitchCase{"shorter_name", {"-data", "a.db3"}, std::nullopt},
        SwitchCase{"nothing", {}, std::nullopt}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(MatchCmdLineSwitchTest, TellsHowManyArgumentsTheSwitchSpans) {
  const TIsProgramSwitch isSwitch = ProgramSwitches({"database", "verbose"});
  const std::vector<std::string> args{"init", "-database", "/srv/a.db3", "-database:b", "-x"};
  // Position 0 holds "init"; a match is tried only at the given position, not further on.
  EXPECT_FALSE(MatchCmdLineSwitch(args, 0, "database", isSwitch));
  const auto next = MatchCmdLineSwitch(args, 1, "database", isSwitch);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->Value, "/srv/a.db3");
  // The switch and the separate value after it make two arguments, so a caller walking the list
  // continues at position 3.
  EXPECT_EQ(next->ArgumentCount, 2u);
  const auto appended = MatchCmdLineSwitch(args, 3, "database", isSwitch);
  ASSERT_TRUE(appended);
  EXPECT_EQ(appended->Value, "b");
  EXPECT_EQ(appended->ArgumentCount, 1u);
  // Position 9 lies beyond the five arguments and simply gives no match.
  EXPECT_FALSE(MatchCmdLineSwitch(args, 9, "database", isSwitch));
}

// The predicate is stricter than the search: "/database=demo.db3" yields a value when looked up,
// but here a slash form with anything attached counts as a path, so that such a path can follow a
// bare switch.
TEST(ProgramSwitchesTest, NamesOnlyTheProgramsOwnSwitches) {
  const TIsProgramSwitch isSwitch = ProgramSwitches({"database", "verbose"});
  EXPECT_TRUE(isSwitch("-verbose"));
  EXPECT_TRUE(isSwitch("/Verbose"));
  EXPECT_TRUE(isSwitch("-DATABASE"));
  EXPECT_TRUE(isSwitch("-database:x"));
  EXPECT_TRUE(isSwitch("-database=x"));
  EXPECT_FALSE(isSwitch("/database:x"));  // a path
  EXPECT_FALSE(isSwitch("/database=x"));
  EXPECT_FALSE(isSwitch("/verbose.log"));
  EXPECT_FALSE(isSwitch("-verbosely"));
  EXPECT_FALSE(isSwitch("verbose"));
  EXPECT_FALSE(isSwitch("/srv/helpdesk.db3"));
}

TEST(HasCmdLineSwitchTest, MatchesTheWholeNameInAnyCase) {
  EXPECT_TRUE(HasCmdLineSwitch({"-db", "/VERBOSE"}, "verbose"));
  // Extra letters rule out a match here, whereas the value lookup takes text appended to the name
  // as the value.
  EXPECT_FALSE(HasCmdLineSwitch({"-verbosely"}, "verbose"));
  EXPECT_FALSE(HasCmdLineSwitch({"verbose"}, "verbose"));
}

}  // namespace
}  // namespace zorb
