// The engine as the server holds it: every call the server makes on the
// engine (opening, schema, first administrator, backups, closing) is in this
// unit, so that another engine changes only this unit.
#pragma once

#include <memory>
#include <string>

#include "Platform/Exceptions.h"

namespace zorb {
class TDBQuery;
enum class TDBDialect;
}  // namespace zorb

namespace zorb::server {

class TDatabaseLock;

// The database cannot be served; the message names it and says why. The
// program answers it with exit code 1.
class EStartRefused : public Exception {
 public:
  using Exception::Exception;
};

struct TEngineOptions {
  std::string Database;           // the database file, or a PostgreSQL URI
  std::string BackupsFolder;      // where PerformBackup writes
  std::string PepperFile;         // empty: the built-in pepper
  std::string AdminPasswordFile;  // empty: no first administrator is made
  int PoolSize = 4;               // connections to a PostgreSQL database
};

// What the server tells about its engine.
struct TEngineFacts {
  std::string Engine;     // "SQLite 3.40.1"
  int SchemaVersion = 0;  // the database's, after start
};

// The open engine, one per process, from construction to destruction.
class TEngineHost {
 public:
  // In this order: a missing database file is created (its folder must
  // exist); the file is locked against a second server (TDatabaseLock); the
  // pepper is read; the engine opens the file; a new database gets the
  // helpdesk schema and an older one is upgraded (one transaction); when
  // USERS is empty, the first administrator is made with the password file's
  // first line, or the log says how to make one. Raises EStartRefused when
  // any step fails; a database file made here is removed again, any other is
  // left as it was. Call before other threads use the engine.
  explicit TEngineHost(const TEngineOptions& aOptions);
  // Closes the database and frees the engine (which logs "Destroyed
  // TDBOServer Instance"), then lets the file's lock go.
  ~TEngineHost();
  TEngineHost(const TEngineHost&) = delete;
  TEngineHost& operator=(const TEngineHost&) = delete;

  const TEngineFacts& Facts() const { return fFacts; }

  // A backup into the backups folder: TakeEngineBackup.
  std::string Backup();

 private:
  std::unique_ptr<TDatabaseLock> fLock;
  TEngineFacts fFacts;
};

// The engine calls of the route handlers: any thread, at any time while a
// TEngineHost lives.

// A backup into the backups folder; returns the file's path. Raises the
// engine's error when it fails (nothing is left of the failed copy):
// EBackupExists (Server/zorbdb/dmDBOServer.h) when this minute's backup was
// taken already, EDatabaseError otherwise.
std::string TakeEngineBackup();

// A read statement of the server's own (a view's rows, a key's presence) on
// the engine's connection: a fresh query, whose parameters the caller binds,
// and its opening under the engine lock, which reads every row; raises the
// engine's EDatabaseError.
std::unique_ptr<TDBQuery> NewEngineQuery();
// The dialect of the engine's database, for the statements that differ.
TDBDialect EngineDialect();
void OpenEngineQuery(TDBQuery& aQuery, const std::string& aSQL);

}  // namespace zorb::server
