/*
 * Brings a database to the newest schema version its dialect knows. The current state is read
 * first, a pure planning function turns it into a list of steps, and the steps, the views and the
 * new version number are then written in one transaction. The order matters: views need the tables
 * that the steps make, and the version is recorded last. The dialect tables at the top supply the
 * scripts, so the planning logic is the same for SQLite and PostgreSQL.
 */
#include "Server/zorbdb/HelpdeskSchema.h"

#include "Platform/DataAccess.h"
#include "Server/zorbdb/PostgreSQLText.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb {

namespace {

// A function without arguments, so that its address can stand in the dialect table beside its
// PostgreSQL counterpart.
std::string SQLiteViewScript() {
  return THelpdeskDatabaseViewSource::All_Views();
}

std::string PostgreSQLViewScript() {
  return THelpdeskDatabaseViewSource::All_Views(TDBDialect::PostgreSQL);
}

// PostgreSQL has no user_version: the version is the one row of this table.
constexpr std::string_view kVersionTable = "ZORB_SCHEMA_VERSION";

}  // namespace

std::string SchemaVersionStatement(TDBDialect aDialect, int aVersion) {
  const std::string version = std::to_string(aVersion);
  if (aDialect == TDBDialect::PostgreSQL) {
    const std::string table(kVersionTable);
    return "CREATE TABLE IF NOT EXISTS " + table + " (VERSION BIGINT NOT NULL);\n" +
           "DELETE FROM " + table + ";\n" + "INSERT INTO " + table + " (VERSION) VALUES (" +
           version + ")";
  }
  return "PRAGMA user_version = " + version;
}

const TSchemaDialect& SQLiteHelpdeskSchema() {
  // Version 1 is the whole first schema. A later version is one more entry:
  // the statements that change a database of the version before it.
  static const TSchemaStep steps[] = {
      {1, HelpdeskSchemaVersion1()},
  };
  static const TSchemaDialect dialect{"SQLite", steps, &SQLiteViewScript, kHelpdeskViewNames};
  return dialect;
}

const TSchemaDialect& PostgreSQLHelpdeskSchema() {
  // Translated once, on the first call, and declared ahead of steps, which is built from it.
  static const std::string version1 = PostgreSQLText(HelpdeskSchemaVersion1());
  static const TSchemaStep steps[] = {
      {1, version1},
  };
  static const TSchemaDialect dialect{"PostgreSQL", steps, &PostgreSQLViewScript,
                                      kHelpdeskViewNames};
  return dialect;
}

const TSchemaDialect& HelpdeskSchemaFor(TDBDialect aDialect) {
  return aDialect == TDBDialect::PostgreSQL ? PostgreSQLHelpdeskSchema() : SQLiteHelpdeskSchema();
}

// Takes the last step's version as the highest, so the steps must be listed in ascending order.
// With no steps the answer is 0.
int LatestSchemaVersion(const TSchemaDialect& aDialect) {
  return aDialect.Steps.empty() ? 0 : aDialect.Steps.back().Version;
}

// Decides from the found state alone and changes nothing. With latest 1, an empty database gives
// Create with step 1. Unnumbered tables including USERS count as version 1 and give Upgrade with
// no steps, which still installs the views and records the number. A database at version 1 needs
// nothing.
TSchemaPlan PlanSchemaChange(const TSchemaFound& aFound, const TSchemaDialect& aDialect) {
  const int latest = LatestSchemaVersion(aDialect);
  int from = aFound.Version;
  if (from == 0 && aFound.HasTables) {
    if (!aFound.HasHelpdesk) {
      throw ESchemaError(
          "holds tables but no helpdesk schema (no USERS table and no schema version)");
    }
    from = 1;  // made from version 1's script before versions were numbered
  }
  // Refused before any step runs, so a database made by a newer program stays as it was.
  if (from > latest) {
    throw ESchemaError("has schema version " + std::to_string(from) +
                       "; this program knows versions up to " + std::to_string(latest) +
                       ": use a newer one");
  }
  TSchemaPlan plan;
  plan.FromVersion = from;
  plan.ToVersion = latest;
  // Both tests are needed: from alone would also match a database merely assumed to be version 1,
  // and its number would then never be written.
  if (from == latest && aFound.Version == latest) {
    return plan;
  }
  plan.Change = aFound.HasTables ? TSchemaChange::Upgrade : TSchemaChange::Create;
  // Keeps only versions above from, in listed order: from 1 with steps 1, 2 and 3 leaves 2 and 3.
  for (const TSchemaStep& step : aDialect.Steps) {
    if (step.Version > from)
      plan.Steps.push_back(step);
  }
  return plan;
}

// A database never given a version reports user_version 0. The second count skips the nulls that
// the case yields for other names, so it counts only USERS, in any letter case.
TSchemaFound FindSQLiteSchema(TDBConnection& aConnection) {
  TSchemaFound found;
  TDBQuery version(aConnection);
  version.Open("PRAGMA user_version");
  found.Version = version.Fields(0).AsInteger();
  TDBQuery tables(aConnection);
  tables.Open(
      "select count(*), count(case when upper(name) = 'USERS' then 1 end) from sqlite_master "
      "where type = 'table'");
  found.HasTables = tables.Fields(0).AsInteger() > 0;
  found.HasHelpdesk = tables.Fields(1).AsInteger() > 0;
  return found;
}

TSchemaFound FindPostgreSQLSchema(TDBConnection& aConnection) {
  TSchemaFound found;
  TDBQuery tables(aConnection);
  // The version table is left out of the first count, so a schema holding nothing else still
  // counts as empty. PostgreSQL folds unquoted names to lower case, hence the upper().
  tables.Open("select count(*) filter (where upper(table_name) <> '" + std::string(kVersionTable) +
              "'), count(*) filter (where upper(table_name) = 'USERS'), count(*) filter (where "
              "upper(table_name) = '" +
              std::string(kVersionTable) +
              "') from information_schema.tables where table_schema = current_schema() and "
              "table_type = 'BASE TABLE'");
  found.HasTables = tables.Fields(0).AsInteger() > 0;
  found.HasHelpdesk = tables.Fields(1).AsInteger() > 0;
  // The version is queried only when its table exists, because a failed statement would abort the
  // surrounding PostgreSQL transaction. An empty version table reads as 0 through coalesce.
  if (tables.Fields(2).AsInteger() > 0) {
    TDBQuery version(aConnection);
    version.Open("select coalesce(max(VERSION), 0) from " + std::string(kVersionTable));
    found.Version = version.Fields(0).AsInteger();
  }
  return found;
}

TSchemaFound FindHelpdeskSchema(TDBConnection& aConnection) {
  return aConnection.Dialect() == TDBDialect::PostgreSQL ? FindPostgreSQLSchema(aConnection)
                                                         : FindSQLiteSchema(aConnection);
}

TSchemaPlan PrepareHelpdeskSchema(TDBConnection& aConnection) {
  return PrepareHelpdeskSchema(aConnection, HelpdeskSchemaFor(aConnection.Dialect()));
}

TSchemaPlan PrepareHelpdeskSchema(TDBConnection& aConnection, const TSchemaDialect& aDialect) {
  TDBTransaction transaction(aConnection);
  if (aConnection.Dialect() == TDBDialect::PostgreSQL) {
    // Read committed: whoever waited here sees what the holder committed.
    LockHelpdeskSchema(aConnection);
  }
  // Read inside the transaction, so that two programs preparing one new
  // database cannot both find it empty.
  const TSchemaPlan plan = PlanSchemaChange(FindHelpdeskSchema(aConnection), aDialect);
  // Nothing has been written by this point, so returning without a commit loses nothing.
  if (plan.Change == TSchemaChange::None)
    return plan;
  for (const TSchemaStep& step : plan.Steps) {
    TDBCommand(aConnection).Execute(std::string(step.Script));
  }
  InstallHelpdeskViews(aConnection, aDialect);
  // Written in the same transaction as the steps: if a step or a view raises, Commit is not
  // reached and no new version is recorded.
  TDBCommand(aConnection).Execute(SchemaVersionStatement(aConnection.Dialect(), plan.ToVersion));
  transaction.Commit();
  return plan;
}

// Waits until no other transaction holds the lock. PostgreSQL releases it when the transaction
// ends, so call this inside one, and before reading the state that it protects.
void LockHelpdeskSchema(TDBConnection& aConnection) {
  TDBQuery(aConnection).Open("select pg_advisory_xact_lock(hashtext('zorb helpdesk schema'))");
}

void InstallHelpdeskViews(TDBConnection& aConnection) {
  InstallHelpdeskViews(aConnection, HelpdeskSchemaFor(aConnection.Dialect()));
}

// SQLite does not check a view's tables and columns when the view is created. Selecting zero rows
// from each view makes the database resolve them now, so a broken view raises here, before
// PrepareHelpdeskSchema commits.
void InstallHelpdeskViews(TDBConnection& aConnection, const TSchemaDialect& aDialect) {
  TDBCommand(aConnection).Execute(aDialect.ViewScript());
  for (const std::string_view name : aDialect.ViewNames)
    TDBQuery(aConnection).Open("select * from " + std::string(name) + " limit 0");
}

}  // namespace zorb
