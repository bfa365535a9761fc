// The caller's result set of a pragma command: checking that one was given,
// and filling it with result rows.
#pragma once

#include <string_view>

#include "Platform/DataAccess.h"
#include "Shared/core/omCore.h"

namespace zorb {

// Raises Exception "The pragma command <name> needs a result set" when
// aResultList is null, and "... needs a result set of <class>" when aClass is
// given and the set cannot hold objects of it. Commands check before any
// statement runs.
void RequireResultSet(const TomObjectSet* aResultList, std::string_view aCmd,
                      TomObjectClass aClass = nullptr);

// Appends to aResultList one new object of its class per row of aQuery, from
// the current row to the end, each loaded by field name; relations are not
// loaded. A property whose column the rows lack raises the layer's error on
// the first row; objects appended before a failure stay in the set.
void AppendRows(TDBQuery& aQuery, TomObjectSet& aResultList);

}  // namespace zorb
