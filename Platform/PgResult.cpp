/*
 * Presents a libpq result as typed cells. The constructor takes over the result, copies the column
 * names and settles one cell type per column; Cell then converts the text of the current row on
 * each call, by that type. Nothing is converted ahead, and a value that does not fit its number
 * type comes back as Text.
 */
#include "Platform/PgResult.h"

#include <libpq-fe.h>

#include <charconv>
#include <string>

#include "Platform/Exceptions.h"

namespace zorb {

namespace {

// Type OIDs of pg_type, fixed since PostgreSQL 7.
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// Types not listed, such as dates, fall to Text and so reach the reader as PostgreSQL wrote them.
TDBCell::TType CellType(Oid aType) {
  switch (aType) {
    case kBoolOid:
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
      return TDBCell::TType::Integer;
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
      return TDBCell::TType::Float;
    default:
      return TDBCell::TType::Text;
  }
}

}  // namespace

// A null result leaves no columns and a row count of 0, so Cell raises before it touches fResult.
TPgResult::TPgResult(pg_result* aResult) : fResult(aResult) {
  if (!fResult)
    return;
  const int columns = PQnfields(fResult);
  fFieldNames.reserve(static_cast<std::size_t>(columns));
  fTypes.reserve(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    fFieldNames.emplace_back(PQfname(fResult, c));
    fTypes.push_back(CellType(PQftype(fResult, c)));
  }
  fRowCount = static_cast<std::size_t>(PQntuples(fResult));
}

TPgResult::~TPgResult() {
  PQclear(fResult);
}

TPgResult::TPgResult(TPgResult&& aOther) noexcept
    : fResult(aOther.fResult),
      fFieldNames(std::move(aOther.fFieldNames)),
      fTypes(std::move(aOther.fTypes)),
      fRowCount(aOther.fRowCount),
      fRow(aOther.fRow) {
  // The source must let go of the result, or both destructors would clear it. With a row count of
  // 0 its Cell raises instead of reading a null result.
  aOther.fResult = nullptr;
  aOther.fRowCount = 0;
}

// libpq gives the count as text, empty for a command that has none; from_chars then leaves count
// at 0.
int TPgResult::RowsAffected() const {
  const char* tuples = fResult ? PQcmdTuples(fResult) : "";
  int count = 0;
  std::from_chars(tuples, tuples + std::char_traits<char>::length(tuples), count);
  return count;
}

// The index is not checked: it must be within 0 to FieldCount() - 1.
const std::string& TPgResult::FieldName(int aIndex) const {
  return fFieldNames[static_cast<std::size_t>(aIndex)];
}

TDBCell TPgResult::Cell(int aIndex) const {
  if (fRow >= fRowCount)
    throw Exception("Query has no current row");
  const int row = static_cast<int>(fRow);
  TDBCell cell;
  // NULL is told apart here because PQgetvalue gives an empty string for it, just as for an empty
  // text. The cell goes back as constructed, without the column's type.
  if (PQgetisnull(fResult, row, aIndex))
    return cell;
  const char* text = PQgetvalue(fResult, row, aIndex);
  const auto length = static_cast<std::size_t>(PQgetlength(fResult, row, aIndex));
  cell.Type = fTypes[static_cast<std::size_t>(aIndex)];
  switch (cell.Type) {
    case TDBCell::TType::Integer:
      // A bool column arrives as "t" or "f". No integer is written so, which lets bool share this
      // case without another look at the column's type.
      if (length == 1 && (*text == 't' || *text == 'f')) {
        cell.Integer = *text == 't' ? 1 : 0;
      } else if (std::from_chars(text, text + length, cell.Integer).ec != std::errc()) {
        cell.Type = TDBCell::TType::Text;  // out of range: left to the reader
        cell.Text = std::string_view(text, length);
      }
      break;
    case TDBCell::TType::Float:
      // Exact: PostgreSQL writes the shortest text that reads back as the
      // same double ("NaN" and "Infinity" included).
      if (std::from_chars(text, text + length, cell.Float).ec != std::errc()) {
        cell.Type = TDBCell::TType::Text;  // a numeric beyond a double
        cell.Text = std::string_view(text, length);
      }
      break;
    default:
      cell.Text = std::string_view(text, length);
  }
  return cell;
}

}  // namespace zorb
