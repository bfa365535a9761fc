// Where this process's local sockets live, and how a server claims a socket
// name there.
//
// A socket file lies in a folder that only the process's account can write
// to, so that no other local user can take the name first. Beside the socket
// <name>, <name>.lock is held (flock) while a server listens: a socket file
// whose lock nobody holds was left by a server that died and may be replaced;
// a held one is left alone.
#pragma once

#include <sys/types.h>

#include <string>

namespace zorb {

// The folder for the sockets of this process, the first that applies:
//   1. $RUNTIME_DIRECTORY, set by systemd for a service with
//      RuntimeDirectory=zorb (/run/zorb, owned by the service's account);
//   2. $XDG_RUNTIME_DIR, the login user's own folder (/run/user/<uid>), which
//      only that user may enter, so only that user's programs can connect;
//   3. /run/zorb when the process runs as root (created when missing) or when
//      that folder belongs to the process's account.
// Empty when none applies; a server then does not listen.
std::string DefaultSocketFolder();
// The same choice from the given values (a variable that is null, empty or
// not an absolute path counts as unset); aSystemFolder stands for /run/zorb.
std::string ChooseSocketFolder(const char* aRuntimeDirectory, const char* aXdgRuntimeDir,
                               uid_t aUid, const std::string& aSystemFolder);

// Empty when aFolder may hold sockets: a folder of this process's account
// that no other account may write to; a missing folder is created with mode
// 0755. Otherwise why not, for a message.
std::string PrepareSocketFolder(const std::string& aFolder);

// The lock of one socket name, held from Take until Release or destruction.
// Not for use by several threads at once.
class TSocketNameLock {
 public:
  TSocketNameLock() = default;
  ~TSocketNameLock() { Release(); }
  TSocketNameLock(const TSocketNameLock&) = delete;
  TSocketNameLock& operator=(const TSocketNameLock&) = delete;

  // Takes the lock of the socket aSocketPath; false when a live server holds
  // it. Raises EOSError when the lock file cannot be made or locked.
  bool Take(const std::string& aSocketPath);
  // Removes the lock file and lets the lock go; nothing when none is held.
  void Release();
  bool Held() const { return fFd >= 0; }

 private:
  std::string fLockPath;
  int fFd = -1;
};

}  // namespace zorb
