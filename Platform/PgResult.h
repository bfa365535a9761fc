// The rows of one PostgreSQL statement's result, read as the data-access
// layer reads SQLite's: an IDBRowSource over a libpq result.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/DataAccess.h"

struct pg_result;

namespace zorb {

// Owns a libpq result (text format) and stands on one of its rows. Values
// are typed by their column's type: int2, int4, int8 and oid read as
// Integer, float4, float8 and numeric as Float, bool as Integer 0 or 1, and
// every other type as Text (its PostgreSQL text form). A Text cell points
// into the result and stays valid as long as the result does. Movable, not
// copyable; no connection is needed to read it.
class TPgResult final : public IDBRowSource {
 public:
  // Takes aResult (a successful one; null stands for an empty result).
  explicit TPgResult(pg_result* aResult);
  ~TPgResult();
  TPgResult(TPgResult&& aOther) noexcept;
  TPgResult& operator=(TPgResult&&) = delete;
  TPgResult(const TPgResult&) = delete;
  TPgResult& operator=(const TPgResult&) = delete;

  std::size_t RowCount() const { return fRowCount; }
  // The row Cell() reads: 0 to RowCount() - 1; at RowCount() there is none.
  std::size_t Row() const { return fRow; }
  void SetRow(std::size_t aRow) { fRow = aRow; }
  // Rows the statement inserted, changed or deleted (0 for others).
  int RowsAffected() const;

  int FieldCount() const override { return static_cast<int>(fFieldNames.size()); }
  const std::string& FieldName(int aIndex) const override;
  TDBCell Cell(int aIndex) const override;

 private:
  pg_result* fResult;
  std::vector<std::string> fFieldNames;
  std::vector<TDBCell::TType> fTypes;
  std::size_t fRowCount = 0;
  std::size_t fRow = 0;
};

}  // namespace zorb
