// The texts the pragma commands read and build, without a database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Exceptions.h"
#include "Server/zorbdb/PragmaCommands.h"
#include "Server/zorbdb/PragmaGuardedDeletes.h"
#include "Server/zorbdb/PragmaParameters.h"
#include "Server/zorbdb/PragmaStatistics.h"
#include "Server/zorbdb/PragmaTableInfo.h"

namespace zorb {
namespace {

using Pieces = std::vector<std::string>;

// SplitPieces gives one piece more than there are separators, so empty text gives a single empty
// piece rather than an empty list, and "." gives two.
TEST(PragmaParametersTest, SplitsAtEverySeparatorKeepingEmptyPieces) {
  EXPECT_EQ(SplitPieces("contacts.MYFIELD.TEXT.200", '.'),
            (Pieces{"contacts", "MYFIELD", "TEXT", "200"}));
  EXPECT_EQ(SplitPieces("a..b", '.'), (Pieces{"a", "", "b"}));
  EXPECT_EQ(SplitPieces(".", '.'), (Pieces{"", ""}));
  EXPECT_EQ(SplitPieces("", '.'), (Pieces{""}));
  EXPECT_EQ(SplitPieces("5,2,2024-01-01", ','), (Pieces{"5", "2", "2024-01-01"}));
}

// One text and what reading it gives. Name becomes the end of the test's name, so it must be
// unique and hold only letters, digits and underscores. Value counts only where Valid is true; the
// refused rows put 0 there.
struct DecimalCase {
  const char* Name;
  std::string Text;
  bool Valid;
  std::int64_t Value;
};

class DecimalTest : public testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTest, ReadsOnlyDecimalText) {
  const DecimalCase& c = GetParam();
  // A start value that no row expects. Starting from 0 would hide a failed read that had written 0
  // into the result.
  std::int64_t value = 12345;
  EXPECT_EQ(TryDecimalToInt64(c.Text, value), c.Valid);
  EXPECT_EQ(value, c.Valid ? c.Value : 12345);  // untouched on failure
  if (c.Valid) {
    EXPECT_EQ(DecimalToInt64(c.Text), c.Value);
  } else {
    // The throwing form must refuse the same texts as the Try form. Reaching the line after the
    // call means nothing was thrown; an exception of another type passes the handler and fails the
    // test as well.
    try {
      DecimalToInt64(c.Text);
      ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + c.Text + "' is not a valid integer value");
    }
  }
}

// What passes is one optional sign followed by ASCII digits, within the range of a 64-bit integer.
// The limits are tried on both sides at the top: ...807 is read and ...808 is refused, though the
// same digits with a minus are the smallest value. Blanks are not trimmed, and the Arabic digit
// shows that other Unicode digits do not count.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecimalTest,
    testing::Values(
        DecimalCase{"plain", "7", true, 7}, DecimalCase{"zero", "0", true, 0},
        DecimalCase{"leading_zeros", "007", true, 7}, DecimalCase{"minus", "-5", true, -5},
        DecimalCase{"plus", "+5", true, 5},
        DecimalCase{"largest", "9223372036854775807", true, INT64_MAX},
        DecimalCase{"smallest", "-9223372036854775808", true, INT64_MIN},
        DecimalCase{"too_large", "9223372036854775808", false, 0},
        DecimalCase{"empty", "", false, 0}, DecimalCase{"sign_only", "-", false, 0},
        DecimalCase{"letters", "abc", false, 0}, DecimalCase{"leading_blank", " 7", false, 0},
        DecimalCase{"trailing_blank", "7 ", false, 0}, DecimalCase{"dollar_hex", "$1", false, 0},
        DecimalCase{"c_hex", "0x10", false, 0}, DecimalCase{"exponent", "1e3", false, 0},
        DecimalCase{"fraction", "1.0", false, 0},
        DecimalCase{"statement", "1; DELETE FROM USERS", false, 0},
        DecimalCase{"condition", "1 or 1=1", false, 0}, DecimalCase{"comment", "1--", false, 0},
        DecimalCase{"arabic_digit", "\xD9\xA1", false, 0}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The comparison is of addresses: a lookup must return the table's own entry, not a copy. It would
// also fail if two entries had names that differ only in case, since one of them could then not be
// found.
TEST(PragmaCommandTableTest, HoldsTheCommandsFoundInAnyCase) {
  for (const TPragmaCommand& command : PragmaCommands()) {
    EXPECT_EQ(FindPragmaCommand(command.Name), &command);
  }
  EXPECT_STREQ(FindPragmaCommand("TABLE_INFO")->Name, "table_info");
  EXPECT_STREQ(FindPragmaCommand("Delete_User")->Name, "delete_user");
  // Only a whole name matches. The lookup neither trims a trailing blank nor drops a semicolon.
  for (const char* unknown : {"", "table_info ", "tableinfo", "vacuum", "table_info;"}) {
    EXPECT_EQ(FindPragmaCommand(unknown), nullptr) << unknown;
  }
}

// The command word goes into the statement in the caller's case. An empty parameter leaves out the
// parentheses and also the closing semicolon.
TEST(PragmaStatementTest, TableInfoQuotesItsParameter) {
  EXPECT_EQ(TableInfoStatement("TABLE_INFO", "USERS"), "pragma TABLE_INFO('USERS');");
  EXPECT_EQ(TableInfoStatement("table_info", ""), "pragma table_info");
  // The quote after the a is doubled, so the literal does not end there and the rest of the text
  // stays inside it as part of a table name.
  EXPECT_EQ(TableInfoStatement("table_info", "a');drop table USERS;--"),
            "pragma table_info('a'');drop table USERS;--');");
}

// The order of the checks is part of what is tested, as is each message down to the blank before
// its line break. The size is asserted first because the lines below index into the list.
TEST(PragmaStatementTest, PriorityChecksLookInOpenInquiriesThenKnownIssues) {
  const std::vector<TUseCheck> checks = PriorityUseChecks(12);
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].SQL,
            "SELECT COUNT(*) FROM INQUIRIES WHERE FINISHED = FALSE and PRIORITY_INT = 12");
  EXPECT_EQ(checks[0].Message,
            "Unable to delete the requested priority. \r\n"
            "This priority is in use by at least one open inquiry.");
  EXPECT_EQ(checks[1].SQL, "SELECT COUNT(*) FROM KNOWN_ISSUES where PRIORITY_INT = 12");
  EXPECT_EQ(checks[1].Message,
            "Unable to delete the requested priority. \r\n"
            "This priority is in use by at least one known issue.");
  // A negative key keeps its sign; no range is imposed on priorities here.
  EXPECT_EQ(DeletePriorityStatement(-3), "DELETE FROM PRIORITIES WHERE PRIORITY_INT = -3");
}

TEST(PragmaStatementTest, UserChecksNameTheKeyWhereverTheConditionDoes) {
  const std::vector<TUseCheck> checks = UserUseChecks(42);
  ASSERT_EQ(checks.size(), 15u);
  EXPECT_EQ(checks[0].SQL,
            "SELECT COUNT(*) FROM CONTACTS WHERE CREATED_BY = 42 or MODIFIED_BY = 42");
  // The condition names the key six times, so every placeholder has to be filled, not just the
  // first. The assigned and escalated columns count only with type 0, so the same number under
  // another type does not block the delete.
  EXPECT_EQ(checks[4].SQL,
            "SELECT COUNT(*) FROM INQUIRIES WHERE START_USER_INT = 42 or (ASSIGNED_TYPE=0 and "
            "ASSIGNED_USERDEPT_INT = 42) or (ESCALATE_TYPE=0 and ESCALATE_USERDEPT_INT = 42) or "
            "LAST_MODIFIED_BY = 42 or OPENED_USER_INT = 42 or LOCKED_USER_INT = 42");
  EXPECT_EQ(
      checks[8].SQL,
      "SELECT COUNT(*) FROM PRIORITIES WHERE ESCALATE_TYPE=0 AND ESCALATE_USER_DEPT_INT = 42");
  EXPECT_EQ(checks[14].SQL, "SELECT COUNT(*) FROM BOARD_POSTS WHERE POSTED_BY = 42");
  for (const TUseCheck& check : checks) {
    // With a start position of 0, rfind can match only at the beginning, which makes this a
    // "starts with" test.
    EXPECT_EQ(check.Message.rfind("Unable to delete the requested User. \r\n", 0), 0u)
        << check.Message;
    // {p} marks the key's place in a condition; one left over would reach the database as part of
    // the SQL.
    EXPECT_EQ(check.SQL.find("{p}"), std::string::npos) << check.SQL;
  }
  EXPECT_EQ(checks[14].Message,
            "Unable to delete the requested User. \r\n"
            "This user created at least one active bulletin board post.");
}

// The integers are parsed and written out again, so "+007" becomes 7 and "03" becomes 3. The
// caller's own spelling of a number never appears in the header.
TEST(PragmaStatementTest, StatisticsHeadersHoldTheCheckedIntegersAndQuotedDates) {
  EXPECT_EQ(MainAlertCountsRequest("7").Header, "WITH PARAMS as (SELECT 7 AS USER_INT)");
  EXPECT_EQ(MainAlertCountsRequest("+007").Header, "WITH PARAMS as (SELECT 7 AS USER_INT)");
  // The department number is needed twice: as a column of PARAMS and as a literal in the DEPTUSERS
  // condition.
  EXPECT_EQ(HelpdeskStatsRequest("5,2,2024-01-01").Header,
            "WITH PARAMS AS (SELECT 5 AS USER_INT,2 AS DEPT_INT,'2024-01-01' AS SELECT_DATE), "
            "DEPTUSERS AS (SELECT * FROM USERS WHERE USERS.DEPARTMENT_INT = 2) ");
  EXPECT_EQ(CalendarCountsRequest("0,03,2024-01-01,2024-02-01").Header,
            "WITH PARAMS AS (SELECT 0 AS USER_INT,3 AS DEPT_INT,'2024-01-01' AS START_DATE,"
            "'2024-02-01' AS END_DATE), "
            "DEPTUSERS AS (SELECT * FROM USERS WHERE USERS.DEPARTMENT_INT = 3) ");
  // The date piece is not checked for being a date. It is only quoted, with its inner quote
  // doubled, so the whole text ends up as the value of SELECT_DATE.
  EXPECT_EQ(HelpdeskStatsRequest("5,2,x'); DROP TABLE USERS; --").Header,
            "WITH PARAMS AS (SELECT 5 AS USER_INT,2 AS DEPT_INT,'x''); DROP TABLE USERS; --' AS "
            "SELECT_DATE), DEPTUSERS AS (SELECT * FROM USERS WHERE USERS.DEPARTMENT_INT = 2) ");
  EXPECT_EQ(ViewTextStatement("PRAGMA_CALENDAR_COUNTS"),
            "select SQL from sqlite_master where type = 'view' and name = "
            "'PRAGMA_CALENDAR_COUNTS'");
}

}  // namespace
}  // namespace zorb
