/*
 * Works out the local zone's name from the first source that settles it. A TZ that is set ends the
 * search, even when it is a path that yields no name; the files under /etc are read only without
 * it.
 */
#include "Platform/LocalTimeZone.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace zorb {

namespace {

// "Europe/Berlin" of ".../zoneinfo/Europe/Berlin"; empty for another path.
std::string ZoneOfPath(std::string_view aPath) {
  constexpr std::string_view kFolder = "/zoneinfo/";
  const std::size_t at = aPath.rfind(kFolder);
  if (at == std::string_view::npos)
    return {};
  std::string_view zone = aPath.substr(at + kFolder.size());
  // Debian's zoneinfo has posix/ and right/ copies of every zone.
  for (std::string_view copy : {"posix/", "right/"}) {
    // substr stops at the end of a shorter text, so a name like "UTC" is compared without an
    // exception.
    if (zone.substr(0, copy.size()) == copy)
      zone.remove_prefix(copy.size());
  }
  return std::string(zone);
}

}  // namespace

std::string LocalTimeZoneName() {
  if (const char* tz = std::getenv("TZ")) {
    std::string_view value(tz);
    if (!value.empty() && value.front() == ':')
      value.remove_prefix(1);
    if (value.empty())
      return "UTC";
    // A value that is no absolute path is passed on unchecked, so a rule such as "CET-1CEST" comes
    // back as it stands.
    return value.front() == '/' ? ZoneOfPath(value) : std::string(value);
  }
  std::error_code error;
  // With the error argument, a missing file or one that is no link does not throw but leads on to
  // /etc/timezone.
  const std::filesystem::path target = std::filesystem::read_symlink("/etc/localtime", error);
  if (!error) {
    if (std::string zone = ZoneOfPath(target.string()); !zone.empty())
      return zone;
  }
  std::ifstream file("/etc/timezone");
  std::string zone;
  // If the file cannot be opened, zone stays empty.
  std::getline(file, zone);
  return zone;
}

}  // namespace zorb
