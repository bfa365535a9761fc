// The "table_info" pragma command: the columns of a table, one
// TomDBPragmaTableInfo (or any class with its columns) per column.
#pragma once

#include <string>

#include "Server/zorbdb/LockedConnection.h"
#include "Shared/core/omCore.h"

namespace zorb {

// "pragma <aCmd>", followed for a non-empty aParam by "(" + aParam as an SQL
// string literal + ");".
std::string TableInfoStatement(const std::string& aCmd, const std::string& aParam);

// Appends one object per column of the table aParam to aResultList (none for
// a missing table or an empty aParam) and returns true. SQL errors and a
// result class lacking a column propagate; a null aResultList raises before
// anything runs.
bool PragmaTableInfo(const TLockedConnection& aDB, const std::string& aCmd,
                     const std::string& aParam, TomObjectSet* aResultList);

}  // namespace zorb
