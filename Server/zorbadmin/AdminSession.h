// The engine opened for one zorbadmin command.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Server/zorbdb/dmDBOServer.h"

namespace zorb::admin {

// How the session treats the database file.
enum class TDatabaseAccess {
  ReadOnly,  // the file must exist; it is opened for reading only, so neither
             // it nor its folder need be writable, and nothing is written
  Existing,  // the file must exist; it is never created
  Create,    // the file is created (it must not exist yet) and removed again
             // when the session ends, unless KeepCreatedFile was called
};

// Creates the engine on the database file aPath for the life of the object
// and frees it (and the server model) again when destroyed. The engine stops
// listening for helpdesk clients at once: an administration command is no
// server. While the session lives it keeps every line the engine logs at
// Error, since some engine commands report their failures only in the log.
//
// Raises when the file is missing (ReadOnly, Existing), exists (Create), is
// no SQLite database or, unless ReadOnly, cannot be opened for writing (the
// file or its folder); the messages name the file.
// One session per process at a time; not for use by several threads.
class TAdminSession {
 public:
  TAdminSession(const std::string& aPath, TDatabaseAccess aAccess);
  ~TAdminSession();
  TAdminSession(const TAdminSession&) = delete;
  TAdminSession& operator=(const TAdminSession&) = delete;

  TDBOServer& Engine() const { return *fEngine; }
  // The engine's connection, for statements that are no engine operation
  // (a transaction around several operations, integrity checks).
  TDBConnection& Connection() const { return fEngine->FDConnection1(); }
  const std::string& DatabasePath() const { return fPath; }

  // The Error lines logged since the last call, oldest first.
  std::vector<std::string> TakeLoggedErrors();

  // A created database is complete: keep it when the session ends.
  void KeepCreatedFile() { fRemoveOnEnd = false; }

 private:
  class ErrorLines;

  std::string fPath;
  std::shared_ptr<ErrorLines> fErrors;
  TDBOServer* fEngine = nullptr;
  bool fRemoveOnEnd = false;
};

}  // namespace zorb::admin
