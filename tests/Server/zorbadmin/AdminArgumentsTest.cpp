/*
 * Pins how an argument list becomes a database path, a command, operands and options, and which
 * lists are refused with which exact message. Accepted forms go straight through
 * ParseAdminArguments and are compared field by field. Refusals run ParseAdminArguments and then
 * CheckUsage inside one try block, so a case does not show which of the two threw. The last test
 * takes the command table as its source and holds the general help and each command's own help
 * against it.
 */
#include "Server/zorbadmin/AdminArguments.h"

#include <gtest/gtest.h>

#include "Server/zorbadmin/AdminCommands.h"

namespace zorb::admin {
namespace {

struct ParseCase {
  // Becomes the last part of the test's name, where gtest accepts just letters, digits and
  // underscores and wants no duplicates in a suite.
  const char* Name;
  std::vector<std::string> Args;
  // Keeps two states apart: nullopt means no database switch was given, while an empty string
  // means the switch was there but named no file. CheckUsage has a different message for each.
  std::optional<std::string> Database;
  std::string Command;
  std::vector<std::string> Operands;
};

class ParseAdminArgumentsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseAdminArgumentsTest, FindsTheDatabaseTheCommandAndItsOperands) {
  const TAdminArguments parsed = ParseAdminArguments(GetParam().Args);
  EXPECT_EQ(parsed.Database, GetParam().Database);
  EXPECT_EQ(parsed.Command, GetParam().Command);
  EXPECT_EQ(parsed.Operands, GetParam().Operands);
}

// The path may follow a colon, an equals sign or nothing at all, or be the next argument. A next
// argument with a leading slash is still a path, but one that reads as an option is left alone:
// "-database -verbose init" gives an empty path and goes on parsing. Dashes and slashes do not
// always mark options either, since "-5" and "/x" stay operands, and after "--" even "--format"
// does.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseAdminArgumentsTest,
    testing::Values(
        ParseCase{"colon", {"-database:/srv/h.db3", "init"}, "/srv/h.db3", "init", {}},
        ParseCase{"equals", {"-database=demo.db3", "init"}, "demo.db3", "init", {}},
        ParseCase{"appended", {"-databaseh.db3", "init"}, "h.db3", "init", {}},
        ParseCase{
            "dash_next_absolute", {"-database", "/srv/h.db3", "init"}, "/srv/h.db3", "init", {}},
        ParseCase{"slash_next_absolute",
                  {"/DATABASE", "/srv/h.db3", "backup"},
                  "/srv/h.db3",
                  "backup",
                  {}},
        ParseCase{"after_the_command",
                  {"table-info", "USERS", "-Database", "/srv/h.db3"},
                  "/srv/h.db3",
                  "table-info",
                  {"USERS"}},
        ParseCase{"next_is_verbose", {"-database", "-verbose", "init"}, "", "init", {}},
        ParseCase{"next_is_an_option", {"-database", "--format", "csv", "init"}, "", "init", {}},
        ParseCase{"negative_number_operand",
                  {"-database:h", "can-delete-user", "-5"},
                  "h",
                  "can-delete-user",
                  {"-5"}},
        ParseCase{"slash_path_operand",
                  {"-database:h", "pragma", "table_info", "/x"},
                  "h",
                  "pragma",
                  {"table_info", "/x"}},
        ParseCase{"double_dash_ends_options",
                  {"-database:h", "pragma", "--", "table_info", "--format"},
                  "h",
                  "pragma",
                  {"table_info", "--format"}},
        ParseCase{"no_database", {"init"}, std::nullopt, "init", {}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// A plain TEST, so it runs in the suite ParseAdminArgumentsTest, while the table above runs as
// Forms/ParseAdminArgumentsTest. A filter on the bare name does not select both.
TEST(ParseAdminArgumentsTest, ReadsOptionsInBothForms) {
  // The value of --prompt starts with a dash and is still taken as the value, unlike the argument
  // after -database. Options stand before, between and after the operands on purpose, and -VERBOSE
  // shows that case does not matter.
  const TAdminArguments parsed =
      ParseAdminArguments({"add-field", "-VERBOSE", "X", "TEXT", "--prompt", "-x- caption",
                           "--format=json", "--password-file=pw", "--pepper-file", "pp", "-h"});
  EXPECT_TRUE(parsed.Verbose);
  EXPECT_TRUE(parsed.Help);
  EXPECT_EQ(parsed.Prompt, "-x- caption");
  EXPECT_EQ(parsed.Format, TOutputFormat::Json);
  EXPECT_EQ(parsed.PasswordFile, "pw");
  EXPECT_EQ(parsed.PepperFile, "pp");
  EXPECT_EQ(parsed.Operands, (std::vector<std::string>{"X", "TEXT"}));
  // Verbose and help were given as well but have no bit in this mask. The comparison is for
  // equality, so a bit added for either of them would fail here.
  EXPECT_EQ(parsed.GivenOptions(), unsigned{aoFormat | aoPasswordFile | aoPepperFile | aoPrompt});
}

struct UsageCase {
  const char* Name;
  std::vector<std::string> Args;
  // Compared as a whole, so rewording a message in the program means changing it here too.
  std::string Message;
};

class UsageErrorTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, RefusesWithAClearMessage) {
  try {
    // Both calls belong inside the try block, because parsing can refuse a list before CheckUsage
    // sees it.
    CheckUsage(ParseAdminArguments(GetParam().Args));
    // Reached when neither call threw. An exception of another type is not caught below and gtest
    // reports it as a failure.
    FAIL() << "accepted";
  } catch (const EUsageError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().Message);
  }
}

// Several cases differ from a valid call in one detail. "-database:a" and "/database b" count as
// the same switch given twice, and --format is refused the second time even with the same value.
// "5 " fails as a key because of its trailing blank. For dates, "2024-02-30" has the right form
// but is no real day, while "2024-1-1" is a real day in the wrong form; both get the same message.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    testing::Values(
        UsageCase{"nothing", {}, "no command given"},
        UsageCase{
            "unknown_command", {"-database:h", "frobnicate"}, "unknown command \"frobnicate\""},
        UsageCase{"no_database", {"backup"}, "no database given (-database <path>)"},
        UsageCase{"empty_database",
                  {"backup", "-database"},
                  "the database switch names no file (-database <path>)"},
        UsageCase{"database_twice",
                  {"-database:a", "/database", "b", "backup"},
                  "the database switch is given twice"},
        UsageCase{
            "unknown_long_option", {"-database:h", "backup", "--force"}, "unknown option --force"},
        UsageCase{"unknown_short_option", {"-database:h", "backup", "-f"}, "unknown option -f"},
        UsageCase{"unknown_format",
                  {"-database:h", "table-info", "X", "--format", "xml"},
                  "unknown format \"xml\" (use text, csv or json)"},
        UsageCase{"format_without_value",
                  {"-database:h", "table-info", "X", "--format"},
                  "--format needs a value"},
        UsageCase{"format_twice",
                  {"-database:h", "table-info", "X", "--format=csv", "--format=csv"},
                  "--format is given twice"},
        UsageCase{"operand_missing", {"-database:h", "table-info"}, "table-info needs <table>"},
        UsageCase{"operand_extra",
                  {"-database:h", "table-info", "A", "B"},
                  "too many operands for table-info (it takes <table>)"},
        UsageCase{"operand_to_none", {"-database:h", "backup", "now"}, "backup takes no operands"},
        UsageCase{"option_not_taken",
                  {"-database:h", "backup", "--format", "csv"},
                  "backup does not take --format"},
        UsageCase{"password_file_not_taken",
                  {"-database:h", "views", "--password-file", "f"},
                  "views does not take --password-file"},
        UsageCase{"key_not_a_number",
                  {"-database:h", "can-delete-user", "five"},
                  "the key must be a whole number, not \"five\""},
        UsageCase{"key_with_blank",
                  {"-database:h", "delete-priority", "5 "},
                  "the key must be a whole number, not \"5 \""},
        UsageCase{"stats_unknown",
                  {"-database:h", "stats", "weekly", "1"},
                  "unknown statistics \"weekly\" (use alerts, helpdesk or calendar)"},
        UsageCase{"stats_missing",
                  {"-database:h", "stats", "helpdesk", "1", "2"},
                  "stats helpdesk needs <user> <department> <date>"},
        UsageCase{"stats_user",
                  {"-database:h", "stats", "alerts", "me"},
                  "the user must be a whole number, not \"me\""},
        UsageCase{"stats_date",
                  {"-database:h", "stats", "helpdesk", "1", "2", "2024-02-30"},
                  "the date must be a date written yyyy-mm-dd, not \"2024-02-30\""},
        UsageCase{"stats_date_form",
                  {"-database:h", "stats", "calendar", "1", "0", "2024-1-1", "2024-02-01"},
                  "the date must be a date written yyyy-mm-dd, not \"2024-1-1\""},
        UsageCase{"pragma_unknown",
                  {"-database:h", "pragma", "vacuum"},
                  "unknown pragma \"vacuum\" (the engine has table_info, remove_field, "
                  "delete_priority, add_field, alter_field, main_alert_counts, helpdesk_stats, "
                  "calendar_counts, delete_user)"},
        UsageCase{"check_password_empty_login",
                  {"-database:h", "check-password", ""},
                  "the login id is empty"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(CommandHelpTest, EveryCommandIsListedAndExplained) {
  const std::string general = GeneralHelp();
  for (const TAdminCommand& command : AdminCommands()) {
    // The two blanks before and the one after tie the match to a whole entry of the list, so a
    // name that merely occurs inside a longer word does not count.
    EXPECT_NE(general.find(std::string("  ") + command.Name + " "), std::string::npos)
        << command.Name;
    const std::string help = CommandHelp(command);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(help.rfind(std::string("Usage: zorbadmin -database <path> ") + command.Name, 0), 0u)
        << help;
    EXPECT_EQ(help.back(), '\n');
  }
}

}  // namespace
}  // namespace zorb::admin
