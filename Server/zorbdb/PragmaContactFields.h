// The contact-field schema commands "add_field", "alter_field" and
// "remove_field": they add, re-declare and remove the custom columns of
// CONTACTS, then drop the contact template so that the next contact is built
// from the new columns.
//
// On PostgreSQL each command is one transaction that drops the views, changes
// the column in place and makes the views again (ContactFieldSql's
// PostgreSQL statements); the refusals and their messages are the same.
#pragma once

#include <string>

#include "Server/zorbdb/LockedConnection.h"

namespace zorb {

// aParam "contacts.<field>.<type>[.<size>]": adds the column with one
// statement and returns true. A refused parameter (see ReadAddField) is
// logged at Error and returns false with nothing run; an SQL error (a column
// that exists already, for example) propagates, and the template is then kept
// (on PostgreSQL with the views and the comment rolled back too).
bool PragmaAddField(const TLockedConnection& aDB, const std::string& aParam);

// aParam "contacts.<field>.TEXT[.<size>]": rebuilds CONTACTS with the column
// declared VARCHAR(<size>), its rows, indexes and triggers, and reinstalls the
// views, in one transaction under the engine lock. True when it committed;
// false, with everything as before, when a statement failed (the reason is
// logged at Error) or when the parameter is refused, CONTACTS or the column is
// missing, the column is one of the fixed contact columns or a description of
// it in CONTACTFIELDS is of a kind other than text (Date, Number, Decimal,
// YesNo; the refusal names the field and that kind); then nothing is written.
bool PragmaAlterField(const TLockedConnection& aDB, const std::string& aParam);

// aParam "contacts.<field>": drops the column, its descriptions in
// CONTACTFIELDS and its pick lists with their items, in one transaction under
// the engine lock. True when it committed; false otherwise, as for
// PragmaAlterField (SQLite refuses to drop a column an index, view or
// constraint uses).
bool PragmaRemoveField(const TLockedConnection& aDB, const std::string& aParam);

}  // namespace zorb
