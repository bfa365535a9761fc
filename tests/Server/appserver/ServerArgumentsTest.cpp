// The command line of zorbdb, read before anything is opened.
#include <gtest/gtest.h>

#include "Server/appserver/ServerArguments.h"

namespace zorb::server {
namespace {

// Runs argument lists through ParseServerArguments and checks either the parsed fields or the
// exact text of the EUsageError. Two tables drive two parameterized tests, one for command lines
// that are accepted and one for those that are refused, and the Name of a row becomes the ending
// of its test's name. The last test ties the usage text to the list ServerActions() returns, so an
// action cannot be added there and left out of the help. The lists hold the switches alone,
// without a program name in front.
struct ArgumentsCase {
  const char* Name;
  std::vector<std::string> Args;
  TServerAction Action;
  std::optional<std::string> Database;
  std::optional<std::string> Config;
  bool Verbose;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgumentsCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ArgumentsCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ServerArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ServerArgumentsTest, ReadsTheSwitches) {
  const ArgumentsCase& c = GetParam();
  const TServerArguments arguments = ParseServerArguments(c.Args);
  EXPECT_EQ(arguments.Action, c.Action);
  // An expected {} is an empty optional, so a switch that was not given must not come back as an
  // empty string.
  EXPECT_EQ(arguments.Database, c.Database);
  EXPECT_EQ(arguments.ConfigFile, c.Config);
  EXPECT_EQ(arguments.Verbose, c.Verbose);
}

const auto kServe = TServerAction::Serve;

// A file may follow its switch after ":" or "=", as the next argument, or with nothing between:
// "-databaseh.db3" gives "h.db3". Though "/" can open a switch, "/etc/z.conf" after "-config" is
// still taken as the value.
INSTANTIATE_TEST_SUITE_P(
    Forms, ServerArgumentsTest,
    testing::Values(
        ArgumentsCase{"nothing", {}, kServe, {}, {}, false},
        ArgumentsCase{"database_colon", {"-database:/srv/h.db3"}, kServe, "/srv/h.db3", {}, false},
        ArgumentsCase{
            "database_next", {"-database", "/srv/h.db3"}, kServe, "/srv/h.db3", {}, false},
        ArgumentsCase{"database_slash_upper", {"/DATABASE", "h.db3"}, kServe, "h.db3", {}, false},
        ArgumentsCase{"database_appended", {"-databaseh.db3"}, kServe, "h.db3", {}, false},
        ArgumentsCase{"database_and_config_equals",
                      {"-database=h.db3", "-Config=/etc/z.conf"},
                      kServe,
                      "h.db3",
                      "/etc/z.conf",
                      false},
        ArgumentsCase{"config_and_verbose",
                      {"-config", "/etc/z.conf", "-VERBOSE", "-database:h.db3"},
                      kServe,
                      "h.db3",
                      "/etc/z.conf",
                      true},
        ArgumentsCase{"slash_verbose", {"/verbose"}, kServe, {}, {}, true},
        ArgumentsCase{"help", {"--help"}, TServerAction::Help, {}, {}, false},
        ArgumentsCase{"short_help", {"-h"}, TServerAction::Help, {}, {}, false},
        ArgumentsCase{"version", {"--version"}, TServerAction::Version, {}, {}, false}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

struct UsageErrorCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Message;
};

void PrintTo(const UsageErrorCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ServerUsageErrorTest : public testing::TestWithParam<UsageErrorCase> {};

TEST_P(ServerUsageErrorTest, RaisesSayingWhy) {
  try {
    ParseServerArguments(GetParam().Args);
    // Reached when nothing was thrown; FAIL returns from the test, so the catch below does not see
    // it.
    FAIL();
  } catch (const EUsageError& e) {
    EXPECT_STREQ(e.what(), GetParam().Message);
  }
}

// "-database" followed by "-verbose" gets the same message as "-database" alone: a switch is not
// swallowed as a file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerUsageErrorTest,
    testing::Values(UsageErrorCase{"unknown", {"serve"}, "unknown argument \"serve\""},
                    UsageErrorCase{"unknown_long", {"--port=1"}, "unknown argument \"--port=1\""},
                    UsageErrorCase{"database_twice",
                                   {"-database:a", "-database:b"},
                                   "the database switch is given twice"},
                    UsageErrorCase{"database_empty",
                                   {"-database"},
                                   "the database switch names no file (-database:<path>)"},
                    UsageErrorCase{"database_before_switch",
                                   {"-database", "-verbose"},
                                   "the database switch names no file (-database:<path>)"},
                    UsageErrorCase{"config_empty",
                                   {"-config:"},
                                   "the config switch names no file (-config:<path>)"},
                    UsageErrorCase{"two_actions",
                                   {"--help", "--version"},
                                   "only one of the actions may be given, not also --version"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(ServerUsageTest, NamesEveryActionAndTheExitCodes) {
  const std::string usage = ServerUsage();
  for (const TActionSwitch& action : ServerActions()) {
    // An action can have several names, and the usage text must hold each of them.
    for (const std::string_view name : action.Names)
      EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
  EXPECT_NE(usage.find("/etc/zorb/zorbdb.conf"), std::string::npos);
  EXPECT_NE(usage.find("Exit codes: 0 stopped cleanly"), std::string::npos);
}

}  // namespace
}  // namespace zorb::server
