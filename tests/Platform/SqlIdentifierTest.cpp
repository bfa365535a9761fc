// How column names are written into SQL text, as text.
#include "Platform/SqlIdentifier.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zorb {
namespace {

// One row of the table: the text and what each function must answer for it. Identifier and Keyword
// are judged separately: "ORDER" is both, "2FIELD" is neither, and both end up quoted.
struct NameCase {
  const char* Name;
  std::string Text;
  bool Identifier;      // IsSqlIdentifier
  bool Keyword;         // IsSqlKeyword
  std::string Written;  // SqlName
  // GoogleTest finds this through the argument's type and prints the row's name when a test fails.
  friend void PrintTo(const NameCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

class SqlIdentifierTest : public testing::TestWithParam<NameCase> {};

TEST_P(SqlIdentifierTest, QuotesOnlyKeywordsAndWhatIsNoIdentifier) {
  const NameCase& c = GetParam();
  EXPECT_EQ(IsSqlIdentifier(c.Text), c.Identifier);
  EXPECT_EQ(IsSqlKeyword(c.Text), c.Keyword);
  // Bare use needs both conditions: "2FIELD" fails the first, "ORDER" the second.
  EXPECT_EQ(IsBareSqlName(c.Text), c.Identifier && !c.Keyword);
  EXPECT_EQ(SqlName(c.Text), c.Written);
  // The buffer starts with text in it, so an AppendSqlName that replaced its contents instead of
  // adding to them would fail here.
  std::string sql = "select ";
  AppendSqlName(sql, c.Text);
  EXPECT_EQ(sql, "select " + c.Written);
}

// The lambda at the end turns Name into part of the test's name, so names must be unique and use
// letters, digits and underscores only. Keywords match in any case, but the text keeps its own:
// table becomes "table" in quotes, not TABLE. A double quote inside the text is doubled before the
// outer pair is added, so a lone one is written as four. Whole words count: ORDER_NO stays bare
// although it begins with ORDER.
INSTANTIATE_TEST_SUITE_P(
    Names, SqlIdentifierTest,
    testing::Values(NameCase{"upper", "MYFIELD", true, false, "MYFIELD"},
                    NameCase{"mixed_with_digits", "Field_2", true, false, "Field_2"},
                    NameCase{"leading_underscore", "_x", true, false, "_x"},
                    NameCase{"single_letter", "X", true, false, "X"},
                    NameCase{"fixed_column", "CONTACT_NAME", true, false, "CONTACT_NAME"},
                    NameCase{"rowid_is_no_keyword", "ROWID", true, false, "ROWID"},
                    // Not SQLite's keywords, but PostgreSQL reserves them.
                    NameCase{"reserved_by_postgresql_true", "TRUE", true, true, "\"TRUE\""},
                    NameCase{"reserved_by_postgresql_user", "User", true, true, "\"User\""},
                    NameCase{"reserved_by_postgresql_array", "ARRAY", true, true, "\"ARRAY\""},
                    NameCase{"unreserved_by_postgresql_user_id", "USER_ID", true, false, "USER_ID"},
                    NameCase{"keyword_plan", "PLAN", true, true, "\"PLAN\""},
                    NameCase{"keyword_key", "KEY", true, true, "\"KEY\""},
                    NameCase{"keyword_order", "ORDER", true, true, "\"ORDER\""},
                    NameCase{"keyword_lower", "table", true, true, "\"table\""},
                    NameCase{"keyword_mixed_case", "Select", true, true, "\"Select\""},
                    NameCase{"keyword_inside_a_name", "ORDER_NO", true, false, "ORDER_NO"},
                    NameCase{"leading_digit", "2FIELD", false, false, "\"2FIELD\""},
                    NameCase{"empty", "", false, false, "\"\""},
                    NameCase{"blank", "MY FIELD", false, false, "\"MY FIELD\""},
                    NameCase{"quote", "A'B", false, false, "\"A'B\""},
                    NameCase{"double_quote", "A\"B", false, false, "\"A\"\"B\""},
                    NameCase{"only_a_double_quote", "\"", false, false, "\"\"\"\""},
                    NameCase{"bracket", "[A]", false, false, "\"[A]\""},
                    NameCase{"semicolon", "A;DROP", false, false, "\"A;DROP\""},
                    NameCase{"comment", "A--", false, false, "\"A--\""},
                    NameCase{"dollar", "$1", false, false, "\"$1\""},
                    NameCase{"non_ascii_letter", "\xC3\x84RGER", false, false, "\"\xC3\x84RGER\""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb
