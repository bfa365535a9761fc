/*
 * Starts zorbadmin on a database file in a temporary directory and turns what it prints back into
 * rows of strings. MakeHelpdesk writes the same file that RunAdmin puts in place of "@db", so the
 * two work on one database when given the same directory. SameRowsInEveryFormat joins the parts:
 * it runs a command once per format, parses each output, brings the CSV and JSON values to the
 * notation of the text form and compares them. Malformed output is reported as a test failure from
 * inside the parsers.
 */
#include "AdminTestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/HelpdeskFixture.h"

namespace zorb::test {

namespace {

// What the text form shows for line breaks and tabs inside a value.
std::string OneLine(const std::string& aText) {
  // A backslash passes unchanged, so a real line break and the two characters \n come out alike.
  // The mapping cannot be undone, which is why CSV and JSON are brought to the text notation and
  // not the other way round.
  std::string line;
  for (const char c : aText) {
    if (c == '\n')
      line += "\\n";
    else if (c == '\r')
      line += "\\r";
    else if (c == '\t')
      line += "\\t";
    else
      line += c;
  }
  return line;
}

std::string Trim(const std::string& aText) {
  const auto first = aText.find_first_not_of(' ');
  // A cell of blanks only ends here; passing npos on to substr would throw.
  if (first == std::string::npos)
    return {};
  return aText.substr(first, aText.find_last_not_of(' ') - first + 1);
}

// Characters of UTF-8 text up to byte aBytes.
std::size_t ByteOfCharacter(const std::string& aText, std::size_t aCharacter) {
  // Gives the byte at which character number aCharacter starts, or the size of the text when it
  // has fewer characters.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. In "Zoë x" the ë takes
    // bytes 2 and 3, so character 3, the blank, starts at byte 4.
    if ((static_cast<unsigned char>(aText[i]) & 0xC0) != 0x80) {
      if (characters == aCharacter)
        return i;
      ++characters;
    }
  }
  return aText.size();
}

std::string JsonCell(const nlohmann::ordered_json& aValue) {
  if (aValue.is_null())
    return "";
  if (aValue.is_boolean())
    return aValue.get<bool>() ? "true" : "false";
  if (aValue.is_number_integer())
    return std::to_string(aValue.get<std::int64_t>());
  if (aValue.is_number_float()) {
    char text[32];
    // Writes the shortest form that reads back to the same double, such as "1e+21" for 1e21, which
    // fits easily into the 32 bytes.
    const auto end = std::to_chars(text, text + sizeof text, aValue.get<double>()).ptr;
    return std::string(text, end);
  }
  if (aValue.is_string())
    return aValue.get<std::string>();
  ADD_FAILURE() << "unexpected JSON value " << aValue.dump();
  return {};
}

}  // namespace

ProcessResult RunAdmin(const TempDir& aDir, std::vector<std::string> aArgs,
                       const std::string& aStdIn) {
  const std::string database = aDir.File("helpdesk.db3");
  for (std::string& arg : aArgs) {
    for (auto at = arg.find("@db"); at != std::string::npos; at = arg.find("@db", at))
      arg.replace(at, 3, database);
  }
  return RunProgram(std::string(ZORB_BIN_DIR) + "/zorbadmin", aArgs, aDir.Path(), aStdIn);
}

std::string MakeHelpdesk(const TempDir& aDir) {
  const std::string path = aDir.File("helpdesk.db3");
  CreateHelpdeskDatabase(path);
  Sql(path, THelpdeskDatabaseViewSource::All_Views());
  return path;
}

TRows ParseTextTable(const std::string& aText) {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < aText.size();) {
    const std::size_t end = aText.find('\n', from);
    // Without a final line break end is npos, and substr cuts the huge length down to the rest of
    // the text.
    lines.push_back(aText.substr(from, end - from));
    from = end == std::string::npos ? aText.size() : end + 1;
  }
  if (lines.size() < 2) {
    ADD_FAILURE() << "no table header in:\n" << aText;
    return {};
  }
  // Column starts and widths in characters, from the groups of dashes.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const std::string& dashes = lines[1];
  // The dashes "---  --------  ---" give the spans (0, 3), (5, 8) and (15, 3).
  for (std::size_t i = 0; i < dashes.size();) {
    if (dashes[i] != '-') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < dashes.size() && dashes[i] == '-')
      ++i;
    spans.emplace_back(start, i - start);
  }
  TRows rows;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (l == 1)
      continue;
    std::vector<std::string>& row = rows.emplace_back();
    for (const auto& [start, width] : spans) {
      const std::size_t first = ByteOfCharacter(lines[l], start);
      const std::size_t last = ByteOfCharacter(lines[l], start + width);
      // A line may stop before its last columns, since trailing blanks are not printed; those
      // cells are empty.
      row.push_back(first < lines[l].size() ? Trim(lines[l].substr(first, last - first)) : "");
    }
  }
  return rows;
}

TRows ParseCsv(const std::string& aText) {
  TRows rows;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (quoted) {
      // Must be tested before the closing quote, or the first of two doubled quotes would end the
      // field.
      if (c == '"' && i + 1 < aText.size() && aText[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // The exchange hands the field over and leaves an empty one for the next value.
      record.push_back(std::exchange(field, {}));
    } else if (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') {
      record.push_back(std::exchange(field, {}));
      rows.push_back(std::exchange(record, {}));
      ++i;
    } else {
      field += c;
    }
  }
  // Whatever is left over here belongs to a record that was never closed, and it is not in the
  // returned rows.
  EXPECT_TRUE(field.empty() && record.empty() && !quoted) << "CSV does not end with CR LF";
  return rows;
}

TRows ParseJson(const std::string& aText) {
  // The ordered type keeps the keys as printed, so their order can be compared with the columns.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(aText);
  EXPECT_TRUE(json.is_array());
  // Holds the place of the header, which stays empty for "[]".
  TRows rows(1);
  for (const nlohmann::ordered_json& object : json) {
    EXPECT_TRUE(object.is_object());
    std::vector<std::string> keys;
    std::vector<std::string>& row = rows.emplace_back();
    for (const auto& [key, value] : object.items()) {
      keys.push_back(key);
      row.push_back(JsonCell(value));
    }
    if (rows.size() == 2)
      rows[0] = keys;
    EXPECT_EQ(keys, rows[0]) << "every object has the same keys";
  }
  return rows;
}

TRows SameRowsInEveryFormat(const TempDir& aDir, const std::vector<std::string>& aArgs) {
  const ProcessResult text = RunAdmin(aDir, aArgs);
  std::vector<std::string> csvArgs = aArgs;
  // CSV is asked for with two arguments and JSON with "=", so both spellings are run.
  csvArgs.insert(csvArgs.end(), {"--format", "csv"});
  const ProcessResult csv = RunAdmin(aDir, csvArgs);
  std::vector<std::string> jsonArgs = aArgs;
  jsonArgs.push_back("--format=json");
  const ProcessResult json = RunAdmin(aDir, jsonArgs);
  EXPECT_EQ(text.ExitCode, 0) << text.StdErr;
  EXPECT_EQ(csv.ExitCode, 0) << csv.StdErr;
  EXPECT_EQ(json.ExitCode, 0) << json.StdErr;
  const TRows fromText = ParseTextTable(text.StdOut);
  TRows fromCsv = ParseCsv(csv.StdOut);
  TRows fromJson = ParseJson(json.StdOut);
  for (TRows* rows : {&fromCsv, &fromJson}) {
    for (auto& row : *rows) {
      for (std::string& value : row)
        value = OneLine(value);
    }
  }
  EXPECT_EQ(fromCsv, fromText) << "csv:\n" << csv.StdOut << "text:\n" << text.StdOut;
  // JSON has no header row when there are no rows.
  if (fromText.size() > 1) {
    EXPECT_EQ(fromJson, fromText) << "json:\n" << json.StdOut << "text:\n" << text.StdOut;
  } else {
    EXPECT_EQ(json.StdOut, "[]\n");
  }
  return fromText;
}

}  // namespace zorb::test
