// The helpdesk schema and its versions: what a new database is given (every
// table and index, the fourteen views, the version number) and the steps
// that bring an older database up to date.
//
// A dialect's schema is data: its steps, one per version in order, the first
// making every table of an empty database, and its view script. The decision
// what to run (PlanSchemaChange) is the same for every dialect; applying it
// to a database (PrepareHelpdeskSchema) keeps the version in SQLite's
// PRAGMA user_version, or on PostgreSQL in the one-row table
// ZORB_SCHEMA_VERSION of the connection's current schema. A database made
// before versions existed (version 0 with the helpdesk tables) counts as
// version 1.
//
// PostgreSQL's schema is SQLite's translated by PostgreSQLText (key columns
// BIGINT identities, INTEGER BIGINT, REAL DOUBLE PRECISION, names unquoted and
// so folded to lower case) with the views of
// THelpdeskDatabaseViewSource::All_Views(TDBDialect::PostgreSQL).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Exceptions.h"

namespace zorb {

class TDBConnection;
enum class TDBDialect;

// The statements that bring a database of version Version - 1 to Version.
struct TSchemaStep {
  int Version;
  std::string_view Script;
};

struct TSchemaDialect {
  std::string_view Name;
  std::span<const TSchemaStep> Steps;  // versions 1, 2, ... in order
  std::string (*ViewScript)();         // drops and creates every view
  std::span<const std::string_view> ViewNames;
};

// The schema of helpdesk databases on SQLite, and on PostgreSQL.
const TSchemaDialect& SQLiteHelpdeskSchema();
const TSchemaDialect& PostgreSQLHelpdeskSchema();
// The one of the two for a connection of aDialect.
const TSchemaDialect& HelpdeskSchemaFor(TDBDialect aDialect);
// The version the steps of aDialect end at.
int LatestSchemaVersion(const TSchemaDialect& aDialect);

// The statements that record aVersion as a database's schema version: SQLite's
// PRAGMA user_version, or PostgreSQL's one-row ZORB_SCHEMA_VERSION (made
// when missing).
std::string SchemaVersionStatement(TDBDialect aDialect, int aVersion);

// Version 1's tables and indexes (Server/zorbdb/schema/helpdesk.sql).
std::string_view HelpdeskSchemaVersion1();

// What a database holds before anything runs.
struct TSchemaFound {
  int Version = 0;           // the stored version number; 0 when none
  bool HasTables = false;    // any table at all
  bool HasHelpdesk = false;  // the table USERS
};

enum class TSchemaChange {
  None,     // at the latest version already
  Create,   // empty: every step, then the views
  Upgrade,  // older: the missing steps, then the views
};

struct TSchemaPlan {
  TSchemaChange Change = TSchemaChange::None;
  int FromVersion = 0;  // 0 for an empty database
  int ToVersion = 0;
  std::vector<TSchemaStep> Steps;  // to run, in order
};

// Raised when the schema of a database cannot be used: a version newer than
// this program knows, or tables that are not the helpdesk's. Nothing has
// been changed.
class ESchemaError : public Exception {
 public:
  using Exception::Exception;
};

// What to run on a database found as aFound. Raises ESchemaError for a newer
// version and for tables without a version that are not the helpdesk's.
TSchemaPlan PlanSchemaChange(const TSchemaFound& aFound, const TSchemaDialect& aDialect);

// Reads what the SQLite database on aConnection holds.
TSchemaFound FindSQLiteSchema(TDBConnection& aConnection);
// Reads what the current schema of the PostgreSQL database on aConnection
// holds (its tables in information_schema, ZORB_SCHEMA_VERSION not counted).
TSchemaFound FindPostgreSQLSchema(TDBConnection& aConnection);
// The one of the two for aConnection's dialect.
TSchemaFound FindHelpdeskSchema(TDBConnection& aConnection);

// Brings the database on aConnection to aDialect's latest version (without
// aDialect: the schema of the connection's dialect): a new database gets
// every step and the views, an older one the missing steps and the views
// again, all in one transaction with the new version number, so that a
// failure leaves the database as it was. Returns what was done. Raises
// ESchemaError (see PlanSchemaChange) or the database's error. The caller
// makes sure nothing else uses the connection meanwhile; on PostgreSQL,
// where other processes may prepare the same database at once, the
// transaction first takes an advisory lock, so one prepares and the others
// then find it prepared.
TSchemaPlan PrepareHelpdeskSchema(TDBConnection& aConnection);
TSchemaPlan PrepareHelpdeskSchema(TDBConnection& aConnection, const TSchemaDialect& aDialect);

// Inside a transaction on PostgreSQL: waits for the advisory lock that
// whoever writes the helpdesk schema into a database holds until its
// transaction ends (PrepareHelpdeskSchema, zorbadmin migrate).
void LockHelpdeskSchema(TDBConnection& aConnection);

// Runs aDialect's view script (without aDialect: the connection dialect's)
// and reads every view once, so that a view whose tables or columns are
// missing fails now rather than when a client reads it. Inside the caller's
// transaction, if any.
void InstallHelpdeskViews(TDBConnection& aConnection);
void InstallHelpdeskViews(TDBConnection& aConnection, const TSchemaDialect& aDialect);

}  // namespace zorb
