/*
 * Gets the names of domain, user and machine from environment variables, with the operating system
 * as fallback. The fallback is an argument of value_or, so it is computed on every call, even when
 * the variable is set. A variable set to empty text still counts as set and gives an empty name.
 */
#include "Platform/Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zorb {

namespace {

std::string HostName() {
  // One byte is held back from the call, so a name that fills the rest still ends in a zero.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) {
    return {};
  }
  return name;
}

std::string LoginName() {
  if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') {
    return user;
  }
  // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A zero result with found still null means the user has no entry. pw_name points into buffer,
  // so it is copied out before buffer goes.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    return found->pw_name;
  }
  return {};
}

}  // namespace

std::optional<std::string> GetEnvironmentVariable(const std::string& aName) {
  if (const char* value = std::getenv(aName.c_str()); value != nullptr) {
    return std::string(value);
  }
  return std::nullopt;
}

std::string UserDomainName() {
  return GetEnvironmentVariable("USERDOMAIN").value_or(HostName());
}

std::string UserName() {
  return GetEnvironmentVariable("USERNAME").value_or(LoginName());
}

std::string ComputerName() {
  return GetEnvironmentVariable("COMPUTERNAME").value_or(HostName());
}

}  // namespace zorb
