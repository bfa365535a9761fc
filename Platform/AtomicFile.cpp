/*
 * Replaces a file by filling a temporary one beside it and renaming that over the target. Mode and
 * owner are set first, then the data is written, synced and closed, so the rename publishes a
 * finished file. A failure before or at the rename removes the temporary file and raises.
 */
#include "Platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/Exceptions.h"

namespace zorb {

namespace {

[[noreturn]] void Raise(const std::string& aPath, const char* aStep, int aError) {
  throw EOSError(aError, "Cannot write " + aPath + " (" + aStep + "): " + std::strerror(aError));
}

std::string FolderOf(const std::string& aPath) {
  const auto slash = aPath.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : aPath.substr(0, slash);
}

}  // namespace

void WriteFileAtomically(const std::string& aPath, const std::string& aText, mode_t aMode) {
  struct stat existing {};
  const bool exists = stat(aPath.c_str(), &existing) == 0;
  // The same folder means the same file system, which rename needs.
  std::string temporary = aPath + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    Raise(aPath, "temporary file", errno);
  }
  temporary = name.data();
  auto fail = [&](const char* aStep) {
    // Saved first, because close and unlink may overwrite errno.
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    Raise(aPath, aStep, error);
  };
  if (fchmod(fd, exists ? existing.st_mode & 07777 : aMode) != 0) {
    fail("mode");
  }
  if (exists && geteuid() == 0 && fchown(fd, existing.st_uid, existing.st_gid) != 0) {
    fail("owner");
  }
  for (std::size_t written = 0; written < aText.size();) {
    const ssize_t n = write(fd, aText.data() + written, aText.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      fail("write");
    }
    written += static_cast<std::size_t>(n);
  }
  // Without this sync before the rename, a crash could leave the new name on incomplete data.
  if (fsync(fd) != 0) {
    fail("sync");
  }
  // Not handled through fail, which would close the descriptor a second time.
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    Raise(aPath, "close", error);
  }
  if (rename(temporary.c_str(), aPath.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    Raise(aPath, "rename", error);
  }
  // The rename changes the folder, which the sync of the file itself does not cover.
  const int folder = open(FolderOf(aPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

}  // namespace zorb
