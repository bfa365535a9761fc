// One server per database: the server holds an exclusive lock (flock) on the
// database file while it runs, so a second server on the same file, by any
// path or link to it, is refused while the first lives; the lock goes with
// the process, however it ends. zorbadmin and ZORBDBINIT take no such lock
// and keep working beside the server (SQLite's own locks order the writes).
#pragma once

#include <string>

#include "Platform/Exceptions.h"

namespace zorb::server {

// Another server holds the database.
class EDatabaseInUse : public Exception {
 public:
  using Exception::Exception;
};

class TDatabaseLock {
 public:
  // Locks the existing file aPath. Raises EDatabaseInUse when another process
  // holds the lock, EOSError when the file cannot be opened.
  explicit TDatabaseLock(const std::string& aPath);
  // Closing the descriptor also drops every POSIX lock this process holds on
  // the file, SQLite's among them: destroy the lock after the database
  // connection is closed.
  ~TDatabaseLock();
  TDatabaseLock(const TDatabaseLock&) = delete;
  TDatabaseLock& operator=(const TDatabaseLock&) = delete;

 private:
  int fFd = -1;
};

}  // namespace zorb::server
