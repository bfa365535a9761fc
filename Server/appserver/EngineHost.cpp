/*
 * Starts, serves and stops the one database engine of the process. The constructor works in a
 * fixed order, from file and lock through pepper and connection settings to the engine, schema and
 * first administrator, and undoes its own work when a step fails. The free functions at the end
 * reach the same engine through its singleton, so route handlers need no TEngineHost object, only
 * that one is alive.
 */
#include "Server/appserver/EngineHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform/DataAccess.h"
#include "Platform/DatabaseName.h"
#include "Platform/Logger.h"
#include "Server/appserver/DatabaseLock.h"
#include "Server/zorbadmin/SecretInput.h"
#include "Server/zorbdb/HelpdeskSchema.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "Shared/unUserUtils.h"

namespace zorb::server {

namespace {

// Makes the database file when there is none; true when it was made here.
bool CreateMissingFile(const std::string& aPath) {
  struct stat info {};
  if (stat(aPath.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode))
      throw EStartRefused("The database " + aPath + " is a folder, not a file");
    // False tells the constructor that the file is not its own, so a failed start must not remove
    // it.
    return false;
  }
  if (errno != ENOENT)
    throw EStartRefused("The database " + aPath + " cannot be used: " + std::strerror(errno));
  // The password hashes are no one else's business.
  const int fd = open(aPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
  if (fd < 0) {
    if (errno == EEXIST)
      return false;  // made by someone else meanwhile; the lock sorts it out
    throw EStartRefused("The database " + aPath + " cannot be created: " + std::strerror(errno));
  }
  // Closed before the engine opens the file: a later close would drop the POSIX locks that SQLite
  // holds on it in this process. The file is still empty, which SQLite takes as an empty database.
  close(fd);
  return true;
}

// The engine goes before the model and the connection definition it was set up with. Used both at
// shutdown and after a start that failed part-way.
void FreeEngine() {
  TDBOServer::FreeSingleton();
  TServerModel::FreeSingleton();
  ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
}

std::string SchemaReport(const TSchemaPlan& aPlan, const std::string& aPath) {
  switch (aPlan.Change) {
    case TSchemaChange::Create:
      return "Created the helpdesk schema version " + std::to_string(aPlan.ToVersion) + " in " +
             aPath;
    case TSchemaChange::Upgrade:
      // An upgrade without steps changed only the version number, so it is not reported as a move
      // from one version to another.
      if (aPlan.Steps.empty()) {
        return "Numbered the helpdesk schema of " + aPath + " as version " +
               std::to_string(aPlan.ToVersion) + " (made before versions were numbered)";
      }
      return "Upgraded the helpdesk schema of " + aPath + " from version " +
             std::to_string(aPlan.FromVersion) + " to " + std::to_string(aPlan.ToVersion);
    case TSchemaChange::None:
      break;
  }
  return "The helpdesk schema of " + aPath + " is at version " + std::to_string(aPlan.ToVersion);
}

// The steps after the engine is open: schema, first administrator, facts.
TEngineFacts PrepareDatabase(TDBOServer& aEngine, const TEngineOptions& aOptions) {
  TEngineFacts facts;
  // Must come first: the count of users below needs the tables that this creates or upgrades.
  const TSchemaPlan plan = PrepareHelpdeskSchema(aEngine.FDConnection1());
  Log().Info(SchemaReport(plan, ShownDatabaseName(aOptions.Database)));
  facts.SchemaVersion = plan.ToVersion;
  const bool server = aEngine.Dialect() == TDBDialect::PostgreSQL;
  TDBQuery version(aEngine.FDConnection1());
  version.Open(server ? "show server_version" : "select sqlite_version()");
  facts.Engine = (server ? "PostgreSQL " : "SQLite ") + version.Fields(0).AsString();

  TomDBUser user;
  // With any user present the password file is not even read, so a restart with the option still
  // set does not fail on a file that was removed.
  if (aEngine.Count(&user, nullptr) > 0)
    return facts;
  if (aOptions.AdminPasswordFile.empty()) {
    Log().Info(
        "The database has no user yet; create the first administrator with: zorbadmin "
        "-database " +
        ShownDatabaseName(aOptions.Database) + " init");
    return facts;
  }
  aEngine.InitializeDatabase(
      admin::ReadSecretFile(aOptions.AdminPasswordFile, "the first administrator's password"));
  Log().Info("Created the first administrator \"admin\" with the password of " +
             aOptions.AdminPasswordFile + "; remove that file now");
  return facts;
}

}  // namespace

TEngineHost::TEngineHost(const TEngineOptions& aOptions) {
  const std::string& path = aOptions.Database;
  // A PostgreSQL database is the database server's to create and to guard;
  // several servers may serve it at once.
  const bool server = IsPostgreSQLUri(path);
  // Stays false for PostgreSQL, so the removals below can only touch a database file made by this
  // call.
  const bool created = !server && CreateMissingFile(path);
  try {
    if (!server)
      fLock = std::make_unique<TDatabaseLock>(path);
  } catch (const EDatabaseInUse& e) {
    throw EStartRefused(e.what());  // the file, even one made here, is the other server's now
  } catch (const std::exception& e) {
    if (created)
      std::filesystem::remove(path);
    throw EStartRefused(std::string("The database cannot be locked: ") + e.what());
  }
  try {
    // Set before PrepareDatabase, which may store the first administrator's password; the pepper
    // has to be in place by then.
    if (!aOptions.PepperFile.empty())
      TUserUtils::SetPasswordPepper(admin::ReadSecretFile(aOptions.PepperFile, "the pepper"));
    // Registered before the engine, which takes it as it is: the file exists
    // by now, and the engine must never make another.
    if (server) {
      ConnectionManager().AddConnectionDef(TDBOServer::kConnectionDefName, "PG",
                                           {"database=" + path});
    } else {
      ConnectionManager().AddConnectionDef(TDBOServer::kConnectionDefName, "SQLite",
                                           {"database=" + path, "Pooled=True", "Synchronous=Full",
                                            "SharedCache=False", "OpenMode=ReadWrite"});
    }
    // The model's settings are filled in before the first GetSingleton call on the engine below.
    TServerModel::GetSingleton().SetDatabaseName(path);
    TServerModel::GetSingleton().SetPoolSize(aOptions.PoolSize);
    TServerModel::GetSingleton().SetBackupsFolder(aOptions.BackupsFolder);
    fFacts = PrepareDatabase(TDBOServer::GetSingleton(), aOptions);
  } catch (const std::exception& e) {
    // The destructor does not run when the constructor throws, so the cleanup is here. The order
    // matters: the engine closes its connection while the file is still locked, then the lock
    // goes, and only then is a file made here removed.
    FreeEngine();
    fLock.reset();
    if (created)
      std::filesystem::remove(path);
    // A schema error says what the database holds; others why it cannot be opened.
    const bool schema = dynamic_cast<const ESchemaError*>(&e) != nullptr;
    throw EStartRefused("The database " + ShownDatabaseName(path) +
                        (schema ? " " : " cannot be served: ") + e.what());
  }
}

// The body runs before the members are destroyed, so fLock is released only after the database is
// closed, as TDatabaseLock requires.
TEngineHost::~TEngineHost() {
  TDBOServer::GetSingleton().CloseDatabase();
  FreeEngine();
}

std::string TEngineHost::Backup() {
  return TakeEngineBackup();
}

// Shared by the daily schedule and the backup route. An engine error passes through to the caller.
std::string TakeEngineBackup() {
  return TDBOServer::GetSingleton().PerformBackup();
}

std::unique_ptr<TDBQuery> NewEngineQuery() {
  return TDBOServer::GetSingleton().NewQuery();
}

TDBDialect EngineDialect() {
  return TDBOServer::GetSingleton().Dialect();
}

void OpenEngineQuery(TDBQuery& aQuery, const std::string& aSQL) {
  TDBOServer::GetSingleton().OpenLocked(aQuery, aSQL);
}

}  // namespace zorb::server
