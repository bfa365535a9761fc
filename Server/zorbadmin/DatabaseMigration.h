// Copying a helpdesk database from SQLite into an empty PostgreSQL database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Exceptions.h"

namespace zorb {
class TDBConnection;
}

namespace zorb::admin {

// The copy is refused before anything was written: the source is no
// helpdesk database, its schema version is unknown to this program, or the
// target is not empty. The message says which.
class EMigrationRefused : public Exception {
 public:
  using Exception::Exception;
};

struct TMigratedTable {
  std::string Name;  // as the SQLite file names it
  std::int64_t SourceRows = 0;
  std::int64_t TargetRows = 0;
};

struct TMigrationReport {
  int SchemaVersion = 0;
  std::vector<std::string> CustomFields;  // the CONTACTS columns added beyond the schema's
  std::vector<TMigratedTable> Tables;     // every table of the file, by name
  // True when every table holds as many rows on both.
  bool CountsMatch() const;
};

// Copies the SQLite helpdesk database on aSource into the current schema of
// the PostgreSQL database on aTarget, which must hold no table or view: the
// PostgreSQL schema of the file's schema version, CONTACTS' custom columns
// (with the PostgreSQL type their SQLite declaration stores and the
// declaration as the column's comment, as add_field leaves them), every row
// of every table (keys kept), each identity's counter set so that the next
// key is the one SQLite's AUTOINCREMENT would give (past the larger of
// sqlite_sequence's value and the table's highest key), the views and the
// schema version, all in one transaction: a failure at any point leaves the
// target empty. Then counts the rows of every table on both.
//
// Table and column names reach SQL through SqlName; values travel as
// parameters, several rows per statement. Raises EMigrationRefused (nothing
// written), or the database error that ended the copy (rolled back). Neither
// connection may be used by anyone else meanwhile; aSource is only read.
TMigrationReport MigrateToPostgreSQL(TDBConnection& aSource, TDBConnection& aTarget);

}  // namespace zorb::admin
