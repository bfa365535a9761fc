/*
 * Translates the server's parsed settings into the plain strings and numbers that the form shows.
 * The optional backup time and TCP address become text in the notation the file uses, or stay
 * empty when unset. An exception from the parser passes through to the caller, which relies on it
 * to detect a refused text.
 */
#include "Client/ZORBServerConfig/ServerConfigValues.h"

#include <string>

#include "Server/appserver/ServerConfig.h"

namespace zorb {

TServerConfigValues ReadServerConfigValues(const std::string& aText,
                                           const std::string& aSourceName) {
  // The server's own reading: the same defaults, bounds and messages.
  const server::TServerSettings settings = server::ParseServerConfig(aText, aSourceName);
  TServerConfigValues values;
  values.DatabasePath = settings.DatabasePath;
  values.BackupsFolder = settings.BackupsFolder;
  if (settings.BackupTime) {
    const auto minutes = settings.BackupTime->count();
    auto twoDigits = [](auto aNumber) {
      return (aNumber < 10 ? "0" : "") + std::to_string(aNumber);
    };
    // 125 minutes become "02:05".
    values.BackupTime = twoDigits(minutes / 60) + ":" + twoDigits(minutes % 60);
  }
  values.BackupsKept = settings.BackupsKept;
  if (settings.Tcp) {
    const std::string& host = settings.Tcp->Host;
    // A host containing a colon is an IPv6 address and needs brackets to keep its colons apart
    // from the port's: "::1" with port 5000 gives "[::1]:5000".
    values.Tcp = (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" +
                 std::to_string(settings.Tcp->Port);
  }
  values.TlsCertificate = settings.TlsCertificate;
  values.TlsKey = settings.TlsKey;
  return values;
}

}  // namespace zorb
