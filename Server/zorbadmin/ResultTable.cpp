/*
 * Turns rows of typed cells into aligned text, CSV or JSON, and builds such rows from object sets.
 * TableFromObjects chooses the properties to show from a sample object, and PropertyCell converts
 * each value to a TCell, the only form the formatters know. Text and CSV share CellText and then
 * escape its result in their own way, while JSON handles null, text and floating-point values
 * itself. Text and JSON index each row by column position, so a row needs a cell for every column.
 * Nothing is remembered between calls.
 */
#include "Server/zorbadmin/ResultTable.h"

#include <charconv>
#include <cmath>

#include "Platform/AsciiText.h"
#include "Platform/DateUtils.h"
#include "Platform/TextConversions.h"

namespace zorb::admin {

namespace {

constexpr const char* kColumnGap = "  ";

// Booleans are not numbers here, so a column of them is aligned to the left.
bool IsNumber(const TCell& aCell) {
  return std::holds_alternative<std::int64_t>(aCell) || std::holds_alternative<double>(aCell);
}

// Shortest text that reads back as the same double.
std::string DoubleText(double aValue) {
  // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so 32
  // suffice. to_chars writes no terminating zero, hence the string is built from the end pointer.
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, aValue);
  return error == std::errc() ? std::string(text, end) : std::string();
}

// The plain text of a cell, as CSV and text output show it.
std::string CellText(const TCell& aCell) {
  // One overload for each alternative of TCell, matching its type exactly so that a Boolean is not
  // printed as an integer. A new alternative needs its overload here.
  struct {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t aValue) const { return std::to_string(aValue); }
    std::string operator()(double aValue) const { return DoubleText(aValue); }
    std::string operator()(bool aValue) const { return aValue ? "true" : "false"; }
    std::string operator()(const std::string& aValue) const { return aValue; }
  } visitor;
  return std::visit(visitor, aCell);
}

// Gives two digits even for small values: 0x1B becomes "1b" and 0x07 becomes "07".
std::string HexByte(unsigned char aByte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[aByte >> 4], kDigits[aByte & 0x0F]};
}

// Control characters made visible, so that a value stays on its line.
std::string OneLine(const std::string& aText) {
  std::string line;
  line.reserve(aText.size());
  for (const char c : aText) {
    // char may be signed, and UTF-8 bytes from 0x80 up would then be negative and pass for control
    // characters. As unsigned values they fall through to the last branch unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      line += "\\x" + HexByte(byte);
    } else {
      line += c;
    }
  }
  return line;
}

// Characters of UTF-8 text: every byte that does not continue a sequence.
std::size_t CharacterCount(const std::string& aText) {
  std::size_t count = 0;
  for (const char c : aText) {
    // Continuation bytes have the form 10xxxxxx. An "é" is stored as C3 A9: C3 is counted, A9 is
    // not, so it takes one place.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      ++count;
  }
  return count;
}

void Pad(std::string& aLine, std::size_t aCount) {
  aLine.append(aCount, ' ');
}

// Text without a special character is returned as it is. Otherwise it is wrapped and inner quotes
// are doubled: a"b becomes "a""b".
std::string CsvField(const std::string& aText) {
  if (aText.find_first_of(",\"\r\n") == std::string::npos)
    return aText;
  std::string quoted = "\"";
  for (const char c : aText) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string JsonString(const std::string& aText) {
  std::string json = "\"";
  for (const char c : aText) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\r':
        json += "\\r";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        if (byte < 0x20) {
          json += "\\u00" + HexByte(byte);
        } else {
          json += c;
        }
    }
  }
  return json + '"';
}

// Handles the cells whose JSON form differs from their plain text. Integers and Booleans fall
// through to CellText, whose output is already valid JSON.
std::string JsonValue(const TCell& aCell) {
  if (const auto* number = std::get_if<double>(&aCell)) {
    // JSON has no notation for infinity or NaN, which DoubleText would write as "inf" or "nan".
    return std::isfinite(*number) ? DoubleText(*number) : "null";
  }
  if (const auto* text = std::get_if<std::string>(&aCell)) {
    return JsonString(*text);
  }
  if (std::holds_alternative<std::monostate>(aCell)) {
    return "null";
  }
  return CellText(aCell);
}

// Null is settled first, so the cases below deal only with values that are set. The casts are
// unchecked and rely on Kind() naming the property's real class.
TCell PropertyCell(const TOmProperty& aProperty) {
  if (aProperty.IsNull())
    return std::monostate{};
  switch (aProperty.Kind()) {
    case TomPropertyKind::Integer:
      return std::int64_t{static_cast<const TomIntegerProperty&>(aProperty).Value()};
    case TomPropertyKind::Int64:
      return static_cast<const TomInt64Property&>(aProperty).Value();
    case TomPropertyKind::Double:
      return static_cast<const TomDoubleProperty&>(aProperty).Value();
    case TomPropertyKind::Currency:
      // Converted to a double so that amounts align and print as numbers.
      return static_cast<const TomCurrencyProperty&>(aProperty).Value().ToDouble();
    case TomPropertyKind::Boolean:
      return static_cast<const TomBooleanProperty&>(aProperty).Value();
    case TomPropertyKind::Date:
      // Dates, date-times and GUIDs become text, so they are aligned to the left and quoted in
      // JSON.
      return FormatDateTime("yyyy-mm-dd", static_cast<const TomDateProperty&>(aProperty).Value());
    case TomPropertyKind::DateTime:
      return DateTimeToISOText(static_cast<const TomDateTimeProperty&>(aProperty).Value());
    case TomPropertyKind::Guid:
      return GuidToText(static_cast<const TomGuidProperty&>(aProperty).Value());
    case TomPropertyKind::String:
      return static_cast<const TomStringProperty&>(aProperty).Value();
    case TomPropertyKind::Other:
      break;
  }
  return aProperty.ToString();
}

// The positions of the properties a result shows.
std::vector<int> ShownProperties(const TOmObject& aObject) {
  // A null answer means that the class has no table, and its record GUID is then left out.
  const bool hasTable = Supports<IOmDbTable>(&aObject) != nullptr;
  std::vector<int> shown;
  for (int i = 0; i < aObject.PropertiesCount(); ++i) {
    if (hasTable || !aObject.GetProperty(i)->IsRecordGuid())
      shown.push_back(i);
  }
  return shown;
}

}  // namespace

std::optional<TOutputFormat> ParseOutputFormat(std::string_view aName) {
  if (SameTextAscii(aName, "text"))
    return TOutputFormat::Text;
  if (SameTextAscii(aName, "csv"))
    return TOutputFormat::Csv;
  if (SameTextAscii(aName, "json"))
    return TOutputFormat::Json;
  return std::nullopt;
}

// Works in two passes, because a column's width is known only after its last row: the first
// escapes and measures every cell, the second lays out the lines.
std::string FormatText(const TResultTable& aTable) {
  const std::size_t columns = aTable.Columns.size();
  std::vector<std::vector<std::string>> cells;
  cells.reserve(aTable.Rows.size());
  std::vector<std::size_t> widths(columns);
  // Starts as true and is cleared by the first cell that is neither a number nor NULL. A column
  // without rows, or with nothing but NULLs, therefore stays aligned to the right.
  std::vector<bool> numeric(columns, true);
  for (std::size_t c = 0; c < columns; ++c)
    widths[c] = CharacterCount(OneLine(aTable.Columns[c]));
  for (const auto& row : aTable.Rows) {
    std::vector<std::string>& line = cells.emplace_back();
    for (std::size_t c = 0; c < columns; ++c) {
      const TCell& cell = row[c];
      line.push_back(OneLine(CellText(cell)));
      widths[c] = std::max(widths[c], CharacterCount(line.back()));
      if (!IsNumber(cell) && !std::holds_alternative<std::monostate>(cell))
        numeric[c] = false;
    }
  }
  std::string text;
  const auto appendLine = [&](const std::vector<std::string>& aValues, bool aAlign) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
      if (c > 0)
        line += kColumnGap;
      // Cannot wrap below zero, since the width is the maximum over the header and all cells. With
      // width 5, the number 42 gets three blanks in front, a text of two characters three behind.
      const std::size_t padding = widths[c] - CharacterCount(aValues[c]);
      if (aAlign && numeric[c])
        Pad(line, padding);
      line += aValues[c];
      if (!(aAlign && numeric[c]))
        Pad(line, padding);
    }
    // Removes the padding after the last column, and with it any blanks that end the last value
    // itself.
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    text += line + '\n';
  };
  std::vector<std::string> header;
  std::vector<std::string> dashes;
  for (std::size_t c = 0; c < columns; ++c) {
    header.push_back(OneLine(aTable.Columns[c]));
    dashes.emplace_back(widths[c], '-');
  }
  appendLine(header, true);
  appendLine(dashes, false);
  for (const auto& line : cells)
    appendLine(line, true);
  return text;
}

std::string FormatCsv(const TResultTable& aTable) {
  std::string csv;
  // Serves the header and the rows alike; aText tells it how to turn one element into text before
  // quoting.
  const auto appendRecord = [&](const auto& aValues, auto aText) {
    for (std::size_t c = 0; c < aValues.size(); ++c) {
      if (c > 0)
        csv += ',';
      csv += CsvField(aText(aValues[c]));
    }
    csv += "\r\n";
  };
  appendRecord(aTable.Columns, [](const std::string& aName) { return aName; });
  for (const auto& row : aTable.Rows)
    appendRecord(row, [](const TCell& aCell) { return CellText(aCell); });
  return csv;
}

std::string FormatJson(const TResultTable& aTable) {
  if (aTable.Rows.empty())
    return "[]\n";
  std::string json = "[\n";
  for (std::size_t r = 0; r < aTable.Rows.size(); ++r) {
    json += "  {";
    for (std::size_t c = 0; c < aTable.Columns.size(); ++c) {
      if (c > 0)
        json += ", ";
      json += JsonString(aTable.Columns[c]) + ": " + JsonValue(aTable.Rows[r][c]);
    }
    // JSON allows no comma after the last element, so the final row is closed without one.
    json += r + 1 < aTable.Rows.size() ? "},\n" : "}\n";
  }
  return json + "]\n";
}

std::string FormatTable(const TResultTable& aTable, TOutputFormat aFormat) {
  switch (aFormat) {
    case TOutputFormat::Csv:
      return FormatCsv(aTable);
    case TOutputFormat::Json:
      return FormatJson(aTable);
    case TOutputFormat::Text:
      break;
  }
  return FormatText(aTable);
}

TResultTable TableFromObjects(const TomObjectSet& aSet) {
  TResultTable table;
  // Created only to learn the columns, so an empty set still yields its column names.
  const std::unique_ptr<TOmObject> sample = aSet.listOf()->Create();
  const std::vector<int> shown = ShownProperties(*sample);
  for (const int i : shown)
    table.Columns.push_back(sample->GetProperty(i)->FieldName());
  // The same positions are read from each object as from the sample, which keeps every cell under
  // its own column.
  for (const TOmObject* object : aSet) {
    std::vector<TCell>& row = table.Rows.emplace_back();
    for (const int i : shown)
      row.push_back(PropertyCell(*object->GetProperty(i)));
  }
  return table;
}

}  // namespace zorb::admin
