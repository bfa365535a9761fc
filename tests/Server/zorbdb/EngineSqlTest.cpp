// The engine's statement texts, as text: no database.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Exceptions.h"
#include "Server/zorbdb/EngineSql.h"

namespace zorb {
namespace {

using EngineSql::TOrderColumn;
using EngineSql::TWrittenColumn;

// One builder call and the text it must give. Built is computed while the suite's parameters are
// generated, before a test body runs, so a builder that throws there fails outside the tests. Name
// points at a string literal, which lives as long as the program, and also becomes part of the
// test's name.
struct TextCase {
  const char* Name;
  std::string Built;
  std::string Expected;
  // googletest finds this overload by the argument's type and shows the case's name; without it
  // the parameter would be printed as raw bytes.
  friend void PrintTo(const TextCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

// googletest accepts only letters, digits and underscores in these names and wants them unique, so
// a new case needs a Name such as limit_zero that no other case has.
std::string CaseName(const testing::TestParamInfo<TextCase>& aInfo) {
  return aInfo.param.Name;
}

class EngineSqlTest : public testing::TestWithParam<TextCase> {};

TEST_P(EngineSqlTest, BuildsTheExactText) {
  // The comparison is exact, so the doubled and trailing blanks in the expected texts count: a
  // builder that tidies its spacing breaks these cases although the SQL would mean the same.
  EXPECT_EQ(GetParam().Built, GetParam().Expected);
}

// In the order columns true means descending; an ascending column gets no keyword.
const std::vector<TOrderColumn> kByName{{"FIELD_NAME", false}};
// This list and the next hold the same columns in both orders, because "desc " brings its own
// trailing blank. With the date last the text ends in a blank, and with the date first it reads
// "desc , FIELD_NAME".
const std::vector<TOrderColumn> kByNameThenDate{{"FIELD_NAME", false}, {"MODIFIED_ON", true}};
const std::vector<TOrderColumn> kByDateThenName{{"MODIFIED_ON", true}, {"FIELD_NAME", false}};
// In the written columns true means that NULL is written in place of a parameter: A gives :A and B
// gives the word NULL.
const std::vector<TWrittenColumn> kAThenNullB{{"A", false}, {"B", true}};
// With no parameter at all, the value list must still hold one entry for the column.
const std::vector<TWrittenColumn> kOnlyNull{{"NOTE", true}};
// Columns named by keywords, as an administrator may name a custom field.
const std::vector<TOrderColumn> kByKeywords{{"PLAN", true}, {"GROUP", false}};
// One plain name, one keyword with a value and one keyword without. ORDER shows that the quotes
// belong to the column alone: it is written as "ORDER", but its parameter is :ORDER.
const std::vector<TWrittenColumn> kKeywords{{"A", false}, {"ORDER", false}, {"KEY", true}};
// A name with a blank can be written as long as its value is NULL, since no parameter has to carry
// the name. With a value the same name is refused, as UnwritableColumnTest checks.
const std::vector<TWrittenColumn> kBlankNameNull{{"MY FIELD", true}};

INSTANTIATE_TEST_SUITE_P(
    Texts, EngineSqlTest,
    testing::Values(
        TextCase{"select_from_table", EngineSql::SelectRows({false, "USERS"}),
                 "select * from USERS"},
        TextCase{"select_from_query", EngineSql::SelectRows({true, "select 1 as X"}),
                 "select * from (select 1 as X) A"},
        TextCase{"count_table", EngineSql::CountRows({false, "USERS"}),
                 "select count(*) from USERS"},
        TextCase{"count_query_has_no_alias", EngineSql::CountRows({true, "select 1 as X"}),
                 "select count(*) from (select 1 as X)"},
        TextCase{
            "condition_appended",
            EngineSql::PlaceCondition("select * from CONTACTFIELDS", "TABLE_NAME like 'CONTACTS'"),
            "select * from CONTACTFIELDS WHERE TABLE_NAME like 'CONTACTS'"},
        TextCase{
            "condition_after_alias",
            EngineSql::PlaceCondition(EngineSql::SelectRows({true, "select * from T"}), "X = 1"),
            "select * from (select * from T) A WHERE X = 1"},
        TextCase{
            "condition_at_every_marker",
            EngineSql::PlaceCondition("select * from (select * from T /*WHERE_CLAUSE*/ union all "
                                      "select * from U /*WHERE_CLAUSE*/) A",
                                      "X = 1"),
            "select * from (select * from T  WHERE X = 1 union all "
            "select * from U  WHERE X = 1) A"},
        TextCase{"marker_is_case_sensitive",
                 EngineSql::PlaceCondition("select * from T /*where_clause*/", "X = 1"),
                 "select * from T /*where_clause*/ WHERE X = 1"},
        TextCase{"condition_keeps_quotes_and_dollars",
                 EngineSql::PlaceCondition("select * from T /*WHERE_CLAUSE*/", "N = '$1 \\ ''a'''"),
                 "select * from T  WHERE N = '$1 \\ ''a'''"},
        TextCase{"where_key", EngineSql::WhereKey("USER_INT", 42), " WHERE USER_INT = 42"},
        TextCase{"where_key_negative", EngineSql::WhereKey("USER_INT", -9223372036854775807 - 1),
                 " WHERE USER_INT = -9223372036854775808"},
        TextCase{"where_guid",
                 EngineSql::WhereGuid("USER_ID", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"),
                 " WHERE USER_ID = '{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}'"},
        TextCase{"where_guid_doubles_quotes", EngineSql::WhereGuid("ID", "it's"),
                 " WHERE ID = 'it''s'"},
        TextCase{"where_guid_parameter", EngineSql::WhereGuidParameter("USER_ID"),
                 " WHERE USER_ID = :USER_ID"},
        TextCase{"order_by_none", EngineSql::OrderBy({}), ""},
        TextCase{"order_by_string", EngineSql::OrderBy(kByName), " ORDER BY FIELD_NAME"},
        TextCase{"order_by_string_then_date", EngineSql::OrderBy(kByNameThenDate),
                 " ORDER BY FIELD_NAME, MODIFIED_ON desc "},
        TextCase{"order_by_date_then_string", EngineSql::OrderBy(kByDateThenName),
                 " ORDER BY MODIFIED_ON desc , FIELD_NAME"},
        TextCase{"limit", EngineSql::Limit(10), " LIMIT 10"},
        TextCase{"limit_zero", EngineSql::Limit(0), " LIMIT 0"},
        TextCase{"limit_negative", EngineSql::Limit(-5), " LIMIT -5"},
        TextCase{"limit_offset", EngineSql::LimitOffset(10, 20), " LIMIT 10 OFFSET 20"},
        TextCase{"all_after_offset", EngineSql::LimitOffset(-1, 9000000000),
                 " LIMIT -1 OFFSET 9000000000"},
        TextCase{"list_query_example",
                 EngineSql::PlaceCondition(EngineSql::SelectRows({false, "CONTACTFIELDS"}),
                                           "TABLE_NAME like 'CONTACTS'") +
                     EngineSql::OrderBy(kByName) + EngineSql::Limit(10),
                 "select * from CONTACTFIELDS WHERE TABLE_NAME like 'CONTACTS' ORDER BY "
                 "FIELD_NAME LIMIT 10"},
        TextCase{"list_query_date_last_then_limit",
                 EngineSql::SelectRows({false, "CONTACTFIELDS"}) +
                     EngineSql::OrderBy(kByNameThenDate) + EngineSql::Limit(10),
                 "select * from CONTACTFIELDS ORDER BY FIELD_NAME, MODIFIED_ON desc  LIMIT 10"},
        TextCase{"insert_example", EngineSql::Insert("T", kAThenNullB),
                 "INSERT INTO T ([A], [B]) VALUES (:A, NULL)"},
        TextCase{"insert_only_null", EngineSql::Insert("T", kOnlyNull),
                 "INSERT INTO T ([NOTE]) VALUES (NULL)"},
        TextCase{"update", EngineSql::Update("T", kAThenNullB, "T_INT", 7),
                 "UPDATE T SET A=:A, B=NULL WHERE T_INT = 7"},
        TextCase{"key_condition", EngineSql::KeyCondition("T_INT", 7), "T_INT = 7"},
        TextCase{"delete", EngineSql::Delete("USERS", "USER_INT", 12),
                 "DELETE FROM USERS WHERE USER_INT = 12"},
        TextCase{"vacuum_into", EngineSql::VacuumInto("./backups/HelpdeskBackup_20260101_0930.db3"),
                 "VACUUM into './backups/HelpdeskBackup_20260101_0930.db3'"},
        TextCase{"vacuum_into_doubles_quotes", EngineSql::VacuumInto("./o'brien.db3"),
                 "VACUUM into './o''brien.db3'"},
        TextCase{"sqlite_version", EngineSql::kSQLiteVersion, "select sqlite_version();"},
        TextCase{"where_key_keyword", EngineSql::WhereKey("KEY", 42), " WHERE \"KEY\" = 42"},
        TextCase{"where_guid_keyword", EngineSql::WhereGuid("ORDER", "{X}"),
                 " WHERE \"ORDER\" = '{X}'"},
        TextCase{"where_guid_parameter_keyword", EngineSql::WhereGuidParameter("ORDER"),
                 " WHERE \"ORDER\" = :ORDER"},
        TextCase{"order_by_keywords", EngineSql::OrderBy(kByKeywords),
                 " ORDER BY \"PLAN\" desc , \"GROUP\""},
        TextCase{"insert_keywords", EngineSql::Insert("T", kKeywords),
                 "INSERT INTO T ([A], \"ORDER\", \"KEY\") VALUES (:A, :ORDER, NULL)"},
        TextCase{"update_keywords", EngineSql::Update("T", kKeywords, "T_INT", 7),
                 "UPDATE T SET A=:A, \"ORDER\"=:ORDER, \"KEY\"=NULL WHERE T_INT = 7"},
        TextCase{"delete_by_keyword_key", EngineSql::Delete("T", "SELECT", 3),
                 "DELETE FROM T WHERE \"SELECT\" = 3"},
        TextCase{"insert_blank_name_null", EngineSql::Insert("T", kBlankNameNull),
                 "INSERT INTO T (\"MY FIELD\") VALUES (NULL)"},
        TextCase{"parameter", EngineSql::Parameter("MYFIELD"), ":MYFIELD"},
        TextCase{"parameter_keyword", EngineSql::Parameter("SELECT"), ":SELECT"},
        TextCase{"parameter_non_ascii", EngineSql::Parameter("PR\xC3\x89NOM"), ":PR\xC3\x89NOM"}),
    CaseName);

}  // namespace
}  // namespace zorb

namespace zorb {
namespace {

// A column name that cannot become a parameter; Name labels the test, and Field is the column name
// handed to the builders.
struct UnwritableCase {
  const char* Name;
  std::string Field;
  friend void PrintTo(const UnwritableCase& aCase, std::ostream* aOut) { *aOut << aCase.Name; }
};

// A fixture of its own, because a parameterized fixture has one parameter type and these cases
// carry no expected text.
class UnwritableColumnTest : public testing::TestWithParam<UnwritableCase> {};

// ":<name>" cannot carry such a name; the statement is refused before it runs.
TEST_P(UnwritableColumnTest, IsRefusedNamingTheColumn) {
  const std::string field = GetParam().Field;
  // The whole message is compared, with the name exactly as given: for the hyphen case it begins
  // with Unable to write the column "A-B".
  const std::string message = "Unable to write the column \"" + field +
                              "\": a parameter name takes only letters, digits and underscores";
  // The writable column A comes first, so Insert and Update must look past it and name the second
  // column in their error.
  const std::vector<TWrittenColumn> columns{{"A", false}, {field, false}};
  // Every builder that makes a parameter from a name must refuse it with the same message. The
  // lambdas are wrapped in std::function because each lambda has a type of its own, while the
  // elements of a braced list must share one; the wrapper also drops the returned text.
  for (const auto& build : {std::function<void()>([&] { EngineSql::Parameter(field); }),
                            std::function<void()>([&] { EngineSql::Insert("T", columns); }),
                            std::function<void()>([&] { EngineSql::Update("T", columns, "K", 1); }),
                            std::function<void()>([&] { EngineSql::WhereGuidParameter(field); })}) {
    // A try block rather than EXPECT_THROW, so that the message can be compared too.
    try {
      build();
      // Records the failure without leaving the test, so the remaining builders are still tried.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

// The blank name is the one that insert_blank_name_null accepts without a value; here it has one.
// Letters beyond ASCII are not among these cases, since parameter_non_ascii expects them to be
// accepted.
INSTANTIATE_TEST_SUITE_P(Names, UnwritableColumnTest,
                         testing::Values(UnwritableCase{"blank", "MY FIELD"},
                                         UnwritableCase{"empty", ""},
                                         UnwritableCase{"hyphen", "A-B"},
                                         UnwritableCase{"statement", "A, (select 1)"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb
