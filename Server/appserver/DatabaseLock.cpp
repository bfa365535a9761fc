/*
 * Holds an flock on the database file for the object's lifetime, without waiting when another
 * holder has it.
 */
#include "Server/appserver/DatabaseLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zorb::server {

TDatabaseLock::TDatabaseLock(const std::string& aPath) {
  // Read-only: locking needs no more, and the file is never written through it.
  fFd = open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fFd < 0)
    throw EOSError(errno, aPath + ": " + std::strerror(errno));
  if (flock(fFd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, since close may overwrite errno. The close is needed here because a constructor
    // that throws gets no destructor call.
    const int error = errno;
    close(fFd);
    if (error == EWOULDBLOCK) {
      throw EDatabaseInUse("The database " + aPath +
                           " is served by another zorbdb already; this one does not start");
    }
    throw EOSError(error, aPath + ": " + std::strerror(error));
  }
}

TDatabaseLock::~TDatabaseLock() {
  close(fFd);
}

}  // namespace zorb::server
