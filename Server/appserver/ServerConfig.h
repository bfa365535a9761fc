// The server's configuration: an INI file (default /etc/zorb/zorbdb.conf),
// every key with a default and a bound (packaging/zorbdb.conf documents them
// for administrators):
//
//   [database] path (a SQLite file or a PostgreSQL URI), pool_size,
//              pepper_file, admin_password_file
//   [backup]   folder, time, keep
//   [api]      tcp, tls_certificate, tls_key, worker_threads, max_connections,
//              max_request_bytes, idle_timeout_seconds,
//              request_timeout_seconds, session_lifetime_minutes,
//              password_min_length
//
// Lines are "key = value", "[section]", blank, or comments beginning with "#"
// or ";". A value runs to the end of its line, blanks around it removed.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Exceptions.h"
#include "Shared/PasswordPolicy.h"

namespace zorb::server {

inline constexpr std::string_view kDefaultConfigFile = "/etc/zorb/zorbdb.conf";
// Where backups of a PostgreSQL database go unless [backup] folder says.
inline constexpr std::string_view kServerBackupsFolder = "/var/lib/zorb/backups";

// A configuration that cannot be used; the message names the file and line.
// The program answers it with exit code 2.
class EConfigError : public Exception {
 public:
  using Exception::Exception;
};

struct TListenAddress {
  std::string Host;  // a name or an address; IPv6 without its brackets
  unsigned short Port = 0;
};

struct TServerSettings {
  std::string DatabasePath = "/var/lib/zorb/helpdesk.db3";  // or a PostgreSQL URI
  int PoolSize = 4;  // connections to a PostgreSQL database
  std::string PepperFile;         // empty: the built-in pepper
  std::string AdminPasswordFile;  // empty: no first administrator at start
  std::string BackupsFolder;      // empty: "backups" beside the database
  std::optional<std::chrono::minutes> BackupTime = std::chrono::hours(2);  // after midnight
  int BackupsKept = 7;
  std::optional<TListenAddress> Tcp;  // none: the Unix socket only
  std::string TlsCertificate;
  std::string TlsKey;
  int WorkerThreads = 4;
  int MaxConnections = 256;
  std::size_t MaxRequestBytes = 1024 * 1024;
  std::chrono::seconds IdleTimeout{60};
  std::chrono::seconds RequestTimeout{30};
  std::chrono::minutes SessionLifetime{480};
  // The rule for passwords set through the API.
  TPasswordPolicy PasswordPolicy;

  // The backups folder in effect: BackupsFolder, or "backups" in the
  // database file's folder (kServerBackupsFolder for a PostgreSQL database).
  std::string EffectiveBackupsFolder() const;
};

// The settings aText gives, read as the file aSourceName (for messages).
// Raises EConfigError naming the line for an unknown section or key, a key
// given twice, a value out of its bounds; and naming the key for TLS files
// missing beside tcp, or given without it.
TServerSettings ParseServerConfig(std::string_view aText, const std::string& aSourceName);

// The settings of the file aPath. A missing file gives the defaults when
// aMissingMeansDefaults, else raises EConfigError; an unreadable one raises.
TServerSettings ReadServerConfigFile(const std::string& aPath, bool aMissingMeansDefaults);

// "section.key = value" for every key, in the file's order, for the log.
std::vector<std::string> DescribeSettings(const TServerSettings& aSettings);

}  // namespace zorb::server
