// The rows a zorbadmin command prints, and the three forms it prints them in.
// Every form carries the same rows and columns: only the notation differs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Shared/core/omCore.h"

namespace zorb::admin {

// One value: NULL, an integer, a floating-point number, a Boolean or text.
using TCell = std::variant<std::monostate, std::int64_t, double, bool, std::string>;

struct TResultTable {
  std::vector<std::string> Columns;
  std::vector<std::vector<TCell>> Rows;  // each row has one cell per column
};

enum class TOutputFormat { Text, Csv, Json };

// "text", "csv" or "json" in any ASCII case; nothing for another name.
std::optional<TOutputFormat> ParseOutputFormat(std::string_view aName);

// Text: the column names, a line of dashes under each, then one line per row,
// the columns two blanks apart and padded to their widest value (counted in
// characters, not bytes). Columns whose values are all numbers are aligned to
// the right, their names too. NULL is an empty cell, Booleans read "true" and "false", and line
// breaks, tabs and other control characters inside a value are written as
// "\n", "\r", "\t" or "\xHH" so that every row stays on one line. No line ends
// in blanks.
std::string FormatText(const TResultTable& aTable);

// CSV as RFC 4180 has it: a header row of the column names, then one record
// per row, fields separated by commas and records ending in CR LF; a field
// holding a comma, a double quote, CR or LF is enclosed in double quotes with
// inner quotes doubled. NULL is an empty field; Booleans read "true"/"false".
std::string FormatCsv(const TResultTable& aTable);

// JSON: an array holding one object per row, keyed by column name in column
// order; numbers as numbers (a floating-point value that is not finite as
// null), Booleans as true/false, NULL as null, text as UTF-8 strings with the
// escapes JSON requires. One row per line.
std::string FormatJson(const TResultTable& aTable);

std::string FormatTable(const TResultTable& aTable, TOutputFormat aFormat);

// The rows of aSet, one per object in set order, with the columns of its
// class: every property's field name in property order, except the record
// GUID of a class that has no table (an identity the object got in memory,
// which says nothing about the result). A property that is null gives NULL;
// integers give integers, floating-point and currency values numbers,
// Booleans Booleans, date-times the text "yyyy-mm-dd hh:nn:ss.zzz", dates
// "yyyy-mm-dd", GUIDs their braced upper-case text, strings their text.
TResultTable TableFromObjects(const TomObjectSet& aSet);

}  // namespace zorb::admin
