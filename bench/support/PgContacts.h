// Contacts for the PostgreSQL benchmarks, shaped as the helpdesk generator
// makes them (a name, a company, a city, an e-mail address, the creator and
// the creation time), with a record GUID, which the engine needs to load a
// row, and a modification time.
#pragma once

#include "Platform/DataAccess.h"

namespace zorb::bench {

// Inserts aCount contacts, keys 1..aCount in a new database, into the
// helpdesk schema on aConnection (a PostgreSQL connection), in one
// statement, and refreshes the table's planner statistics.
void InsertPgContacts(TDBConnection& aConnection, int aCount);

}  // namespace zorb::bench
