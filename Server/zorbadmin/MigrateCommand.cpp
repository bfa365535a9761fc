// migrate: an SQLite helpdesk database copied into an empty PostgreSQL one.
#include <ostream>

#include "Platform/DataAccess.h"
#include "Platform/DatabaseName.h"
#include "Server/zorbadmin/CommandHandlers.h"
#include "Server/zorbadmin/DatabaseMigration.h"
#include "Server/zorbadmin/ResultTable.h"

namespace zorb::admin {

namespace {

// A single fixed name, so only one TTargetConnection can exist at a time.
constexpr const char* kTargetDef = "zorbadmin_migrate_target";

// The target's connection for the life of the object.
class TTargetConnection {
 public:
  explicit TTargetConnection(const std::string& aUri) {
    // A large table's statements may take longer than the engine's default
    // limit for one statement: none here.
    ConnectionManager().AddConnectionDef(kTargetDef, "PG",
                                         {"database=" + aUri, "StatementTimeout=0"});
    // When opening throws, the object was never fully constructed and its destructor does not run,
    // so the definition has to be deleted here.
    try {
      fConnection.SetConnectionDefName(kTargetDef);
      fConnection.Open();
    } catch (...) {
      ConnectionManager().DeleteConnectionDef(kTargetDef);
      throw;
    }
  }
  ~TTargetConnection() {
    // The member is destroyed only after this body, so the connection is closed explicitly before
    // its definition goes away.
    fConnection.Close();
    ConnectionManager().DeleteConnectionDef(kTargetDef);
  }
  // A copy would delete the same definition a second time.
  TTargetConnection(const TTargetConnection&) = delete;
  TTargetConnection& operator=(const TTargetConnection&) = delete;

  TDBConnection& Connection() { return fConnection; }

 private:
  TDBConnection fConnection;
};

}  // namespace

// Expects the database and the first operand to be present. It only looks at the form of the two
// names and connects to nothing.
void CheckMigrate(const TAdminArguments& aArguments) {
  if (IsPostgreSQLUri(*aArguments.Database))
    throw EUsageError("migrate reads an SQLite database file: -database names a PostgreSQL URI");
  if (!IsPostgreSQLUri(aArguments.Operands[0])) {
    throw EUsageError("migrate writes into a PostgreSQL database: give its URI (postgresql://...)");
  }
}

int RunMigrate(TAdminSession& aSession, const TAdminArguments& aArguments,
               const TCommandOutput& aOutput) {
  const std::string& uri = aArguments.Operands[0];
  // Declared outside the try block so that it outlives the target connection, which is closed
  // before any result is printed.
  TMigrationReport report;
  try {
    TTargetConnection target(uri);
    report = MigrateToPostgreSQL(aSession.Connection(), target.Connection());
  } catch (const EMigrationRefused& e) {
    // The URI is shown through ShownDatabaseName in each message, because the raw text may contain
    // a password.
    aOutput.Say(ShownDatabaseName(uri) + ": " + e.what() + "; nothing was written");
    return kExitRefused;
  } catch (const std::exception& e) {
    aOutput.Say(ShownDatabaseName(uri) + ": " + e.what() +
                "; the copy was rolled back, nothing was written");
    return kExitRefused;
  }

  TResultTable table;
  table.Columns = {"TABLE", "SQLITE_ROWS", "POSTGRESQL_ROWS"};
  for (const TMigratedTable& migrated : report.Tables)
    table.Rows.push_back({migrated.Name, migrated.SourceRows, migrated.TargetRows});
  aOutput.Out << FormatTable(table, aArguments.OutputFormat());
  // Joined with commas, without one in front of the first: A and B give "A, B". An empty result
  // drops the whole parenthesis from the message.
  std::string fields;
  for (const std::string& field : report.CustomFields)
    fields += (fields.empty() ? "" : ", ") + field;
  aOutput.Say("copied " + std::to_string(report.Tables.size()) + " tables at schema version " +
              std::to_string(report.SchemaVersion) + " into " + ShownDatabaseName(uri) +
              (fields.empty() ? "" : " (custom contact fields: " + fields + ")"));
  // The table is already printed at this point, so the user can see which counts differ; the exit
  // code still reports a refusal.
  if (!report.CountsMatch()) {
    aOutput.Say("the row counts differ between the two databases (see the table above)");
    return kExitRefused;
  }
  return kExitDone;
}

}  // namespace zorb::admin
