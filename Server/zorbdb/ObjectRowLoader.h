// Copies result rows into objects by field name, with the stored forms of each
// property kind. The columns are looked up once per result, not once per row.
// The rows come from any IDBRowSource: a fetched TDBQuery, or a TDBCursor
// read as it steps, so that a list of objects is built without a copy of
// every row first.
#pragma once

#include <vector>

#include "Platform/DataAccess.h"
#include "Shared/core/omCore.h"

namespace zorb {

class TObjectRowLoader {
 public:
  // aRow must outlive the loader; its columns are looked up at the first
  // load, so a cursor must stand on its first row by then.
  explicit TObjectRowLoader(const IDBRowSource& aRow) : fRow(aRow) {}

  // Copies the source's current row into aObject: transient properties are
  // skipped, a nullable property with a NULL column is cleared, every other
  // one takes its column's value; all dirty flags end cleared. Every object
  // loaded by one loader must be of the same class. A property whose column is
  // missing raises the layer's error (nothing of aObject changed then); a
  // value that does not convert raises EConvertError and leaves aObject with
  // the properties before that column loaded: a caller that must not hand
  // out half-loaded objects discards aObject.
  void LoadObjectFromRow(TOmObject* aObject);

 private:
  struct TColumn {
    TomPropertyKind Kind;
    int Field;  // position in the result; -1 for transient properties
  };

  void Plan(const TOmObject* aObject);

  const IDBRowSource& fRow;
  bool fPlanned = false;
  std::vector<TColumn> fColumns;  // one per property, in property order
  std::string fText;              // the current text cell, reused from row to row
};

}  // namespace zorb
