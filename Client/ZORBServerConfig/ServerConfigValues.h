// The settings of zorbdb.conf that the configuration dialog edits, read by the
// server's own configuration reader: a key left out or empty keeps its default.
#pragma once

#include <string>

namespace zorb {

struct TServerConfigValues {
  std::string DatabasePath;    // [database] path
  std::string BackupsFolder;   // [backup] folder; empty: "backups" beside the database
  std::string BackupTime;      // [backup] time, hh:mm; empty: no scheduled backups
  int BackupsKept = 0;         // [backup] keep
  std::string Tcp;             // [api] tcp, host:port; empty: no TCP
  std::string TlsCertificate;  // [api] tls_certificate
  std::string TlsKey;          // [api] tls_key
};

// The values aText gives, defaults filled in. Raises Exception (the server's
// EConfigError) naming aSourceName and the line, or the key, when the server
// would refuse the text.
TServerConfigValues ReadServerConfigValues(const std::string& aText,
                                           const std::string& aSourceName);

}  // namespace zorb
