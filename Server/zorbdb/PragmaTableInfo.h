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

// The same rows from PostgreSQL's catalog for the table or view aParam of the
// current schema (name matched without letter case): cid (0, 1, ... in column
// order), name, type, notnull, dflt_value, pk (the column's place in the
// primary key, else 0), as SQLite gives them for the same table. A column
// made by the contact-field commands carries its SQLite definition ("<name>
// <declared type>") as its comment, which gives its name and type; any other
// column shows a name the database folded to lower case in upper case, as
// the schema wrote it, and its type as SQLite's schema declares it (bigint
// and integer INTEGER, text TEXT, double precision REAL, character
// varying(n) VARCHAR(n), else PostgreSQL's name in upper case). notnull
// leaves out what the primary key implies, which SQLite does not show.
// Empty for an empty aParam (SQLite gives no rows then either).
std::string PostgreSQLTableInfoStatement(const std::string& aParam);

// Appends one object per column of the table aParam to aResultList (none for
// a missing table or an empty aParam) and returns true. SQL errors and a
// result class lacking a column propagate; a null aResultList raises before
// anything runs.
bool PragmaTableInfo(const TLockedConnection& aDB, const std::string& aCmd,
                     const std::string& aParam, TomObjectSet* aResultList);

}  // namespace zorb
