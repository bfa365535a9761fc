/*
 * Prepares a fresh database, points the engine at it and takes everything down again. The
 * connection definitions, the server model and the engine are state shared by the whole process,
 * so each setup first removes a definition left under the engine's name. The database is filled
 * and its name handed to the server model before the engine is first asked for. Teardown goes the
 * other way: engine, model, definition, then the PostgreSQL database.
 */
#include "Server/zorbdb/EngineFixture.h"

#include "Server/zorbdb/HelpdeskSchema.h"
#include "support/PgCluster.h"

namespace zorb::test {

void RunSchemaScript(const std::string& aDatabase, const std::string& aScript) {
  const bool server = IsPostgreSQLUri(aDatabase);
  ConnectionManager().AddConnectionDef("engine_schema", server ? "PG" : "SQLite",
                                       {"database=" + aDatabase});
  {
    // The inner block closes the connection before its definition is deleted.
    TDBConnection connection;
    connection.SetConnectionDefName("engine_schema");
    connection.Open();
    TDBCommand(connection).Execute(aScript);
  }
  ConnectionManager().DeleteConnectionDef("engine_schema");
}

EngineOnServer::EngineOnServer(const std::string& aUri, int aPoolSize,
                               const std::vector<std::string>& aParams) {
  std::vector<std::string> params{"database=" + aUri};
  params.insert(params.end(), aParams.begin(), aParams.end());
  ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  ConnectionManager().AddConnectionDef(TDBOServer::kConnectionDefName, "PG", params);
  TServerModel::GetSingleton().SetDatabaseName(aUri);
  TServerModel::GetSingleton().SetPoolSize(aPoolSize);
  // No destructor runs for an object whose constructor throws, so the model and the definition are
  // released here.
  try {
    fEngine = &TDBOServer::GetSingleton();
  } catch (...) {
    TServerModel::FreeSingleton();
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
    throw;
  }
}

EngineOnServer::~EngineOnServer() {
  TDBOServer::FreeSingleton();
  TServerModel::FreeSingleton();
  ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
}

void EngineFixture::SetUp() {
  ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  if (OnPostgreSQL()) {
    // A database of its own per test, so that keys start at 1 as in a new file.
    static int sCount = 0;
    // The count gives engine_1, engine_2 and so on within one test process.
    fPgName = "engine_" + std::to_string(++sCount);
    PgCluster::Shared().CreateDatabase(fPgName);
    fDatabase = PgCluster::Shared().Uri(fPgName);
    const std::vector<std::string> extra = PgParameters();
    if (!extra.empty()) {
      std::vector<std::string> params{"database=" + fDatabase};
      params.insert(params.end(), extra.begin(), extra.end());
      ConnectionManager().AddConnectionDef(TDBOServer::kConnectionDefName, "PG", params);
    }
  } else {
    fDatabase = DatabasePath();
  }
  PrepareDatabase(fDatabase);
  TServerModel::GetSingleton().SetDatabaseName(fDatabase);
  fEngine = &TDBOServer::GetSingleton();
}

void EngineFixture::TearDown() {
  TDBOServer::FreeSingleton();
  TServerModel::FreeSingleton();
  ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  // The name stays empty on SQLite; force ends sessions still open on the database.
  if (!fPgName.empty())
    PgCluster::Shared().Execute("drop database if exists " + fPgName + " with (force)");
}

void HelpdeskEngineFixture::PrepareDatabase(const std::string& aDatabase) {
  if (IsPostgreSQLUri(aDatabase)) {
    RunSchemaScript(aDatabase, std::string(PostgreSQLHelpdeskSchema().Steps[0].Script));
  } else {
    CreateHelpdeskDatabase(aDatabase);
  }
}

}  // namespace zorb::test
