/*
 * Chooses the folder for this process's sockets, checks that it is fit for them, and claims socket
 * names through lock files. Choosing creates nothing; PrepareSocketFolder makes a missing folder
 * and reports trouble as text. TSocketNameLock holds a name by an flock on an open descriptor, so
 * the kernel frees it if the process dies.
 */
#include "Platform/SocketFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/Exceptions.h"

namespace zorb {

namespace {

constexpr const char* kSystemSocketFolder = "/run/zorb";

bool IsAbsolutePath(const char* aValue) {
  return aValue != nullptr && aValue[0] == '/';
}

}  // namespace

std::string ChooseSocketFolder(const char* aRuntimeDirectory, const char* aXdgRuntimeDir,
                               uid_t aUid, const std::string& aSystemFolder) {
  if (IsAbsolutePath(aRuntimeDirectory)) {
    // systemd lists one folder per RuntimeDirectory= entry, separated by ":".
    const std::string folders(aRuntimeDirectory);
    // "/run/a:/run/b" gives "/run/a"; without a colon, find returns npos and the whole value is
    // kept.
    return folders.substr(0, folders.find(':'));
  }
  if (IsAbsolutePath(aXdgRuntimeDir)) {
    return aXdgRuntimeDir;
  }
  struct stat info {};
  // Root gets the folder even when it is missing, as PrepareSocketFolder can create it.
  if (aUid == 0 ||
      (stat(aSystemFolder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == aUid)) {
    return aSystemFolder;
  }
  return {};
}

std::string DefaultSocketFolder() {
  return ChooseSocketFolder(std::getenv("RUNTIME_DIRECTORY"), std::getenv("XDG_RUNTIME_DIR"),
                            geteuid(), kSystemSocketFolder);
}

std::string PrepareSocketFolder(const std::string& aFolder) {
  if (mkdir(aFolder.c_str(), 0755) == 0) {
    chmod(aFolder.c_str(), 0755);  // whatever the umask
  } else if (errno != EEXIST) {
    return "cannot create its folder " + aFolder + ": " + std::strerror(errno);
  }
  struct stat info {};
  if (stat(aFolder.c_str(), &info) != 0) {
    return "cannot use its folder " + aFolder + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(info.st_mode)) {
    return "its folder " + aFolder + " is not a folder";
  }
  if (info.st_uid != geteuid()) {
    return "its folder " + aFolder + " belongs to another account (uid " +
           std::to_string(info.st_uid) + ")";
  }
  // Mode 0775 masked with 0022 leaves 0020 and is refused; 0755 leaves 0 and passes.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "its folder " + aFolder + " is writable by other accounts";
  }
  return {};
}

bool TSocketNameLock::Take(const std::string& aSocketPath) {
  // Any lock still held goes first: flock treats a second open of the same file as another holder,
  // so retaking the same name would fail.
  Release();
  const std::string lockPath = aSocketPath + ".lock";
  // The server before us removes the lock file when it stops; a lock taken on
  // the file it removed would be seen by nobody, so take it again then.
  for (int attempt = 0;; ++attempt) {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      RaiseLastOSError(errno, "Socket lock " + lockPath);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first because close may overwrite errno.
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK)
        return false;
      RaiseLastOSError(error, "Socket lock " + lockPath);
    }
    struct stat held {};
    struct stat named {};
    // The lock counts only if the path still names the locked file, that is, the same device and
    // inode.
    if (fstat(fd, &held) == 0 && stat(lockPath.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fFd = fd;
      fLockPath = lockPath;
      return true;
    }
    close(fd);
    if (attempt == 100)
      throw Exception("Socket lock " + lockPath + " keeps being replaced");
  }
}

void TSocketNameLock::Release() {
  if (fFd < 0)
    return;
  // Unlinked while the lock is still held: after a close, another server could lock this file and
  // then lose its name to our unlink.
  unlink(fLockPath.c_str());
  close(fFd);
  fFd = -1;
  fLockPath.clear();
}

}  // namespace zorb
