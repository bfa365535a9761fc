// The list query's reader: defaults, every parameter, and each refusal.
#include <gtest/gtest.h>

#include "Server/appserver/ApiListParameters.h"

namespace zorb::server {
namespace {

// Feeds query strings to ParseListParameters and compares the outcome with two tables of cases.
// Rows of the first table are accepted, and limit, offset, order and filters are all compared on
// each, so a row also pins the defaults of whatever its query leaves out. Rows of the second are
// refused, and the exact sentence of the EListParameterError is compared. Each row runs as a test
// of its own, named by its Name, and shares no state with the others.
struct ReadCase {
  const char* Name;
  std::string Query;
  int Limit;
  std::int64_t Offset;
  std::string Order;  // "" for none, "-NAME" descending
  // Names and values as decoded, in query order; the vector comparison fails if they come out
  // swapped.
  std::vector<std::pair<std::string, std::string>> Filters;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing row is printed as raw bytes.
void PrintTo(const ReadCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ApiListParametersReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ApiListParametersReadTest, ReadsTheParts) {
  const ReadCase& c = GetParam();
  const TApiListParameters parameters = ParseListParameters(c.Query);
  EXPECT_EQ(parameters.Limit, c.Limit);
  EXPECT_EQ(parameters.Offset, c.Offset);
  // Folds the optional order into one string for the table: Field CITY with Descending set gives
  // "-CITY", and no order gives "".
  const std::string order =
      parameters.Order ? (parameters.Order->Descending ? "-" : "") + parameters.Order->Field : "";
  EXPECT_EQ(order, c.Order);
  // Pairs bring their own comparison and printing, so nothing is asked of TListFilter.
  std::vector<std::pair<std::string, std::string>> filters;
  for (const TListFilter& filter : parameters.Filters) {
    filters.emplace_back(filter.Field, filter.Value);
  }
  EXPECT_EQ(filters, c.Filters);
}

// An '=' after the first belongs to the value: NOTE=a=b gives "a=b". Decoding comes after the
// split, so %26 ends up as a '&' inside a value, and %2D still counts as the minus of a descending
// order. Reserved names match in lower case only: LIMIT=3 becomes a filter and the limit stays
// 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiListParametersReadTest,
    testing::Values(
        ReadCase{"empty", "", 100, 0, "", {}},
        ReadCase{"limit_offset_order",
                 "limit=5&offset=10&order=CONTACT_NAME",
                 5,
                 10,
                 "CONTACT_NAME",
                 {}},
        ReadCase{"descending", "order=-CONTACT_INT", 100, 0, "-CONTACT_INT", {}},
        ReadCase{"limit_bounds", "limit=10000&offset=0", 10000, 0, "", {}},
        ReadCase{"limit_one", "limit=1", 1, 0, "", {}},
        ReadCase{"large_offset", "offset=9223372036854775807", 100, INT64_MAX, "", {}},
        ReadCase{"filters_in_order",
                 "CITY=Bern&COUNTRY=CH",
                 100,
                 0,
                 "",
                 {{"CITY", "Bern"}, {"COUNTRY", "CH"}}},
        ReadCase{"percent_and_plus",
                 "CONTACT_NAME=M%C3%BCller+%26+S%C3%B6hne%3D",
                 100,
                 0,
                 "",
                 {{"CONTACT_NAME", "M\xc3\xbcller & S\xc3\xb6hne="}}},
        ReadCase{"encoded_name", "CONTACT%5FNAME=a", 100, 0, "", {{"CONTACT_NAME", "a"}}},
        ReadCase{"empty_value", "CITY=", 100, 0, "", {{"CITY", ""}}},
        ReadCase{"value_with_equals", "NOTE=a=b", 100, 0, "", {{"NOTE", "a=b"}}},
        ReadCase{
            "sql_text_is_a_value", "CITY=x'%20OR%201=1;--", 100, 0, "", {{"CITY", "x' OR 1=1;--"}}},
        ReadCase{"empty_segments", "&&limit=2&&", 2, 0, "", {}},
        ReadCase{"reserved_names_exact", "LIMIT=3", 100, 0, "", {{"LIMIT", "3"}}},
        ReadCase{"encoded_minus_orders_descending", "order=%2DCITY", 100, 0, "-CITY", {}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

struct RefusalCase {
  const char* Name;
  std::string Query;
  std::string Message;
};

void PrintTo(const RefusalCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ApiListParametersRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(ApiListParametersRefusalTest, RefusesWithASentence) {
  const RefusalCase& c = GetParam();
  try {
    ParseListParameters(c.Query);
    // FAIL returns from the test; it throws nothing, so the catch below cannot swallow it.
    FAIL() << "no refusal";
  } catch (const EListParameterError& error) {
    EXPECT_EQ(std::string(error.what()), c.Message);
  }
}

// The offset refused as too large is one above INT64_MAX, which the first table accepts. A
// repeated parameter is refused even when both values agree (offset=1&offset=1). Filter names are
// compared without regard to case, and the message quotes the later spelling, here city.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiListParametersRefusalTest,
    testing::Values(
        RefusalCase{"limit_zero", "limit=0",
                    "limit takes a whole number from 1 to 10000, not \"0\""},
        RefusalCase{"limit_too_large", "limit=10001",
                    "limit takes a whole number from 1 to 10000, not \"10001\""},
        RefusalCase{"limit_negative", "limit=-1",
                    "limit takes a whole number from 1 to 10000, not \"-1\""},
        RefusalCase{"limit_text", "limit=5%20OR%201=1",
                    "limit takes a whole number from 1 to 10000, not \"5 OR 1=1\""},
        RefusalCase{"limit_empty",
                    "limit=", "limit takes a whole number from 1 to 10000, not \"\""},
        RefusalCase{"limit_without_value", "limit",
                    "limit takes a whole number from 1 to 10000, not nothing"},
        RefusalCase{"limit_plus_sign", "limit=%2B5",
                    "limit takes a whole number from 1 to 10000, not \"+5\""},
        RefusalCase{"limit_twice", "limit=1&limit=2", "limit is given twice"},
        RefusalCase{"offset_negative", "offset=-1",
                    "offset takes a whole number from 0, not \"-1\""},
        RefusalCase{"offset_overflow", "offset=9223372036854775808",
                    "offset takes a whole number from 0, not \"9223372036854775808\""},
        RefusalCase{"offset_twice", "offset=1&offset=1", "offset is given twice"},
        RefusalCase{"order_empty", "order=", "order takes a field name, or '-' and a field name"},
        RefusalCase{"order_minus_only", "order=-",
                    "order takes a field name, or '-' and a field name"},
        RefusalCase{"order_twice", "order=A&order=B", "order is given twice"},
        RefusalCase{"filter_twice_in_other_case", "CITY=a&city=b",
                    "The filter city is given twice"},
        RefusalCase{"filter_without_value", "CITY", "The filter CITY has no value (CITY=<value>)"},
        RefusalCase{"no_name", "=5", "A query parameter has no name"},
        RefusalCase{"bad_escape", "CITY=%zz",
                    "The query has a '%' that is not followed by two hexadecimal digits"},
        RefusalCase{"truncated_escape", "CITY=%4",
                    "The query has a '%' that is not followed by two hexadecimal digits"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::server
