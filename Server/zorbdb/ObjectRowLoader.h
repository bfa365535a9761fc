// Copies result rows into objects by field name, with the stored forms of each
// property kind. The columns are looked up once per result, not once per row.
#pragma once

#include <vector>

#include "Platform/DataAccess.h"
#include "Shared/core/omCore.h"

namespace zorb {

class TObjectRowLoader {
 public:
  // aQuery must stay open while the loader is used.
  explicit TObjectRowLoader(const TDBQuery& aQuery) : fQuery(aQuery) {}

  // Copies the query's current row into aObject: transient properties are
  // skipped, a nullable property with a NULL column is cleared, every other
  // one takes its column's value; all dirty flags end cleared. Every object
  // loaded by one loader must be of the same class. A property whose column is
  // missing raises the layer's error.
  void LoadObjectFromRow(TOmObject* aObject);

 private:
  struct TColumn {
    TomPropertyKind Kind;
    int Field;  // position in the result; -1 for transient properties
  };

  void Plan(const TOmObject* aObject);

  const TDBQuery& fQuery;
  bool fPlanned = false;
  std::vector<TColumn> fColumns;  // one per property, in property order
  std::string fText;              // the current text cell, reused from row to row
};

}  // namespace zorb
