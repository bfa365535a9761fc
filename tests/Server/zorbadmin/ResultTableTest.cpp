/*
 * Pins the exact text, CSV and JSON written for a result table, the reading of format names and
 * the building of tables from object sets. Small tables are compared with literal output. The
 * table from Awkward is written in each form and read back with the parsers of AdminTestSupport,
 * which shows that its values survive where a literal would be hard to read.
 */
#include "Server/zorbadmin/ResultTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AdminTestSupport.h"
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"
#include "Server/zorbdb/models/u_omStringItem.h"

namespace zorb::admin {
namespace {

// Values that each form must carry without loss.
TResultTable Awkward() {
  // The last row puts nulls beside an empty string. Text and CSV print nothing for either, and
  // ParseJson also reads null as "", so the forms can be compared.
  return {{"ID", "NAME", "AMOUNT", "OK", "NOTE"},
          {{std::int64_t{1}, std::string("plain"), 2.5, true, std::monostate{}},
           {std::int64_t{-20}, std::string("comma, \"quoted\""), 0.1, false, std::string("a")},
           {std::int64_t{300}, std::string("line\nbreak\tand tab"), 1e21, true,
            std::string("Zoë ünïcode")},
           {std::monostate{}, std::string(""), std::monostate{}, std::monostate{},
            std::string("back\\slash \x01 ctl")}}};
}

TEST(ResultTableTest, TextAlignsColumnsUnderDashesAndNumbersToTheRight) {
  const TResultTable table{{"CID", "NAME", "N"},
                           {{std::int64_t{0}, std::string("USER_INT"), std::int64_t{5}},
                            {std::int64_t{10}, std::string("Zoë"), std::int64_t{123}}}};
  // Padding goes by characters, not bytes: "Zoë" is four bytes but three characters, so it gets
  // five blanks to fill the eight of its column, then the two between columns. The header of a
  // number column is moved to the right as well.
  EXPECT_EQ(FormatText(table),
            "CID  NAME        N\n"
            "---  --------  ---\n"
            "  0  USER_INT    5\n"
            " 10  Zoë       123\n");
}

TEST(ResultTableTest, TextKeepsEveryRowOnOneLine) {
  const std::string text = FormatText(Awkward());
  // The header, the dashes and four rows; a raw line break in a value would raise the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_NE(text.find("line\\nbreak\\tand tab"), std::string::npos) << text;
  EXPECT_NE(text.find("\\x01"), std::string::npos) << text;
  for (std::size_t at = text.find(" \n"); at != std::string::npos; at = text.find(" \n", at + 1))
    ADD_FAILURE() << "a line ends in a blank at " << at;
}

TEST(ResultTableTest, CsvQuotesAsRfc4180Says) {
  const TResultTable table{{"A", "B"},
                           {{std::string("x,y"), std::string("say \"hi\"")},
                            {std::string("two\r\nlines"), std::monostate{}}}};
  // Only values with a comma, a quote or a line break are quoted. The null in the last row leaves
  // nothing after its comma.
  EXPECT_EQ(FormatCsv(table),
            "A,B\r\n"
            "\"x,y\",\"say \"\"hi\"\"\"\r\n"
            "\"two\r\nlines\",\r\n");
}

TEST(ResultTableTest, JsonKeepsTypesAndEscapes) {
  EXPECT_EQ(FormatJson({{"A"}, {}}), "[]\n");
  const TResultTable table{
      {"N", "F", "B", "S", "Z"},
      {{std::int64_t{-3}, 0.5, false, std::string("q\"\\\n\x02"), std::monostate{}},
       {std::int64_t{4}, std::numeric_limits<double>::infinity(), true, std::string("é"),
        std::monostate{}}}};
  EXPECT_EQ(
      FormatJson(table),
      "[\n"
      "  {\"N\": -3, \"F\": 0.5, \"B\": false, \"S\": \"q\\\"\\\\\\n\\u0002\", \"Z\": null},\n"
      "  {\"N\": 4, \"F\": null, \"B\": true, \"S\": \"é\", \"Z\": null}\n"
      "]\n");
}

TEST(ResultTableTest, EveryFormReadsBackToTheSameRows) {
  const TResultTable table = Awkward();
  const test::TRows csv = test::ParseCsv(FormatCsv(table));
  const test::TRows json = test::ParseJson(FormatJson(table));
  // An ASSERT, because the lines below index into the rows.
  ASSERT_EQ(csv.size(), table.Rows.size() + 1);
  EXPECT_EQ(csv, json);
  EXPECT_EQ(csv[2][1], "comma, \"quoted\"");
  EXPECT_EQ(csv[3][1], "line\nbreak\tand tab");
  EXPECT_EQ(csv[3][2], "1e+21");
  EXPECT_EQ(csv[4][4], "back\\slash \x01 ctl");
  const test::TRows text = test::ParseTextTable(FormatText(table));
  ASSERT_EQ(text.size(), csv.size());
  // Text is compared in selected places, since it escapes line breaks and control characters that
  // CSV and JSON hand back unchanged.
  EXPECT_EQ(text[0], csv[0]);
  EXPECT_EQ(text[1], csv[1]);
  EXPECT_EQ(text[3][4], "Zoë ünïcode");
}

struct FormatName {
  const char* Name;
  std::optional<TOutputFormat> Expected;
};

class ParseOutputFormatTest : public testing::TestWithParam<FormatName> {};

TEST_P(ParseOutputFormatTest, KnowsTheThreeFormsInAnyCase) {
  EXPECT_EQ(ParseOutputFormat(GetParam().Name), GetParam().Expected);
}

// "jsonl" shows that a known name at the start is not enough. A test name cannot be empty, so the
// empty input is listed as "empty".
INSTANTIATE_TEST_SUITE_P(
    Names, ParseOutputFormatTest,
    testing::Values(FormatName{"text", TOutputFormat::Text}, FormatName{"CSV", TOutputFormat::Csv},
                    FormatName{"Json", TOutputFormat::Json}, FormatName{"xml", std::nullopt},
                    FormatName{"", std::nullopt}, FormatName{"jsonl", std::nullopt}),
    [](const auto& aInfo) { return std::string(*aInfo.param.Name ? aInfo.param.Name : "empty"); });

TEST(TableFromObjectsTest, ColumnsComeFromTheClassEvenWithoutRows) {
  // The set is given its class up front, which is where the columns come from while it holds no
  // objects.
  TomObjectSet columns(TomDBPragmaTableInfo::ClassInfo());
  const TResultTable empty = TableFromObjects(columns);
  EXPECT_EQ(empty.Columns,
            (std::vector<std::string>{"CID", "NAME", "TYPE", "NOTNULL", "DFLT_VALUE", "PK"}));
  EXPECT_TRUE(empty.Rows.empty());

  auto* column = dynamic_cast<TomDBPragmaTableInfo*>(columns.Add());
  column->cid()->SetValue(3);
  column->fieldname()->SetValue("OPERID");
  column->fieldType()->SetValue("TEXT");
  column->fieldNotNull()->SetValue(true);
  const TResultTable one = TableFromObjects(columns);
  ASSERT_EQ(one.Rows.size(), 1u);
  // The cells keep their types, so a 3 turned into text would not match.
  EXPECT_EQ(one.Rows[0][0], TCell(std::int64_t{3}));
  EXPECT_EQ(one.Rows[0][1], TCell(std::string("OPERID")));
  EXPECT_EQ(one.Rows[0][3], TCell(true));
}

TEST(TableFromObjectsTest, MessagesShowTheirTextWithoutTheirMadeUpIdentity) {
  TomObjectSet messages(TomStringItem::ClassInfo());
  dynamic_cast<TomStringItem*>(messages.Add())->Item()->SetValue("why");
  const TResultTable table = TableFromObjects(messages);
  // An identity column of the class would show up here as a second name.
  EXPECT_EQ(table.Columns, std::vector<std::string>{"ITEM"});
  ASSERT_EQ(table.Rows.size(), 1u);
  EXPECT_EQ(table.Rows[0][0], TCell(std::string("why")));
}

}  // namespace
}  // namespace zorb::admin
