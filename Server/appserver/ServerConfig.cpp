/*
 * Reads the INI text into a TServerSettings that starts with every default, and describes such
 * settings for the log. The table in Keys() joins the two directions: each row has a reader that
 * checks and stores a value and a function that shows it. ParseServerConfig walks the lines, finds
 * the row and adds the source and line to whatever the reader complains of. It stops at the first
 * error. Rules that span several keys are checked after the last line, since keys may come in any
 * order.
 */
#include "Server/appserver/ServerConfig.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "Platform/DataAccess.h"
#include "Platform/DatabaseName.h"

namespace zorb::server {

namespace {

// A value that does not fit its key; the reader adds the file and line.
struct TValueError {
  // Worded to follow the key's name, as in "pool_size must be a whole number from 1 to 64, not
  // "99"".
  std::string Message;
};

struct TKey {
  std::string_view Section;
  std::string_view Name;
  std::function<void(TServerSettings&, const std::string&)> Read;  // throws TValueError
  std::function<std::string(const TServerSettings&)> Show;
};

std::string Quoted(const std::string& aValue) {
  return "\"" + aValue + "\"";
}

// Checks the form only; whether the file exists is not looked at here. The empty test comes before
// aValue[0] is read.
std::string AbsolutePath(const std::string& aValue, bool aMayBeEmpty) {
  if (aValue.empty() && aMayBeEmpty)
    return aValue;
  if (aValue.empty() || aValue[0] != '/')
    throw TValueError{"must be an absolute path, not " + Quoted(aValue)};
  return aValue;
}

// The whole value must be the number: "4x" stops before the end, "+4" does not parse, and a number
// too large for long long sets the error. Both bounds are included. Callers narrow the result with
// a cast, so aMost must fit their type.
long long WholeNumber(const std::string& aValue, long long aLeast, long long aMost) {
  long long number = 0;
  const char* end = aValue.data() + aValue.size();
  const auto [stop, error] = std::from_chars(aValue.data(), end, number);
  if (aValue.empty() || error != std::errc() || stop != end || number < aLeast || number > aMost) {
    throw TValueError{"must be a whole number from " + std::to_string(aLeast) + " to " +
                      std::to_string(aMost) + ", not " + Quoted(aValue)};
  }
  return number;
}

// Minutes since midnight: "07:30" gives 7 * 60 + 30 = 450. Both parts need two digits, so "7:30"
// is refused, and so is "24:00". An empty value means no time at all, which differs from leaving
// the key out: that keeps the default of two o'clock.
std::optional<std::chrono::minutes> TimeOfDay(const std::string& aValue) {
  if (aValue.empty())
    return std::nullopt;
  const auto digits = [&](std::size_t aAt) {
    return aValue[aAt] >= '0' && aValue[aAt] <= '9' && aValue[aAt + 1] >= '0' &&
           aValue[aAt + 1] <= '9';
  };
  // The length test must stay first, since digits() reads up to index 4 without a check of its
  // own.
  if (aValue.size() == 5 && aValue[2] == ':' && digits(0) && digits(3)) {
    const int hours = std::stoi(aValue.substr(0, 2));
    const int minutes = std::stoi(aValue.substr(3, 2));
    if (hours < 24 && minutes < 60)
      return std::chrono::hours(hours) + std::chrono::minutes(minutes);
  }
  throw TValueError{"must be a time of day hh:mm from 00:00 to 23:59, or empty, not " +
                    Quoted(aValue)};
}

// The reverse of TimeOfDay: 450 gives 450 / 60 = 7 and 450 % 60 = 30, so "07:30".
std::string ShowTimeOfDay(const std::optional<std::chrono::minutes>& aTime) {
  if (!aTime)
    return "";
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(aTime->count() / 60),
                static_cast<int>(aTime->count() % 60));
  return text;
}

// Splits at the last colon. In "[::1]:8443" that is index 5, so the host is the 3 characters from
// index 1, "::1". Without brackets the last colon must also be the first, which refuses
// "::1:8443", where host and port cannot be told apart. Each form that does not fit leaves Host
// empty and raises below, as does an empty host like ":8443". The host's own characters are not
// checked.
std::optional<TListenAddress> ListenAddress(const std::string& aValue) {
  if (aValue.empty())
    return std::nullopt;
  TListenAddress address;
  std::size_t colon = aValue.rfind(':');
  if (colon != std::string::npos && colon > 0) {
    if (aValue[0] == '[') {
      if (aValue[colon - 1] == ']')
        address.Host = aValue.substr(1, colon - 2);
    } else if (aValue.find(':') == colon) {
      address.Host = aValue.substr(0, colon);
    }
  }
  if (address.Host.empty()) {
    throw TValueError{"must be host:port or [ipv6]:port, or empty, not " + Quoted(aValue)};
  }
  try {
    // WholeNumber sees only the part after the colon, so its message is replaced by one that
    // quotes the whole value. The upper bound keeps the cast within unsigned short.
    address.Port = static_cast<unsigned short>(WholeNumber(aValue.substr(colon + 1), 1, 65535));
  } catch (const TValueError&) {
    throw TValueError{"needs a port from 1 to 65535 after the last \":\", not " + Quoted(aValue)};
  }
  return address;
}

std::string ShowListenAddress(const std::optional<TListenAddress>& aAddress) {
  if (!aAddress)
    return "";
  // A colon in the host can only have come from the bracketed form, so the brackets are put back
  // and the text can be read again.
  const bool v6 = aAddress->Host.find(':') != std::string::npos;
  return (v6 ? "[" + aAddress->Host + "]" : aAddress->Host) + ":" + std::to_string(aAddress->Port);
}

// Built at the first call and never changed, so pointers to its rows stay valid. The order of the
// rows is the order of the log. A new key needs a row here and a field in TServerSettings; a new
// section must also be added to the check in ParseServerConfig.
const std::vector<TKey>& Keys() {
  using S = TServerSettings;
  static const std::vector<TKey> keys = {
      {"database", "path",
       [](S& s, const std::string& v) {
         // The URI test comes first because a URI does not begin with "/" and would fail as a
         // path.
         s.DatabasePath = IsPostgreSQLUri(v) ? v : AbsolutePath(v, false);
       },
       [](const S& s) { return ShownDatabaseName(s.DatabasePath); }},
      {"database", "pool_size",
       [](S& s, const std::string& v) { s.PoolSize = static_cast<int>(WholeNumber(v, 1, 64)); },
       [](const S& s) { return std::to_string(s.PoolSize); }},
      {"database", "pepper_file",
       [](S& s, const std::string& v) { s.PepperFile = AbsolutePath(v, true); },
       [](const S& s) { return s.PepperFile; }},
      {"database", "admin_password_file",
       [](S& s, const std::string& v) { s.AdminPasswordFile = AbsolutePath(v, true); },
       [](const S& s) { return s.AdminPasswordFile; }},
      {"backup", "folder",
       [](S& s, const std::string& v) { s.BackupsFolder = AbsolutePath(v, true); },
       [](const S& s) { return s.EffectiveBackupsFolder(); }},
      {"backup", "time", [](S& s, const std::string& v) { s.BackupTime = TimeOfDay(v); },
       [](const S& s) { return ShowTimeOfDay(s.BackupTime); }},
      {"backup", "keep",
       [](S& s, const std::string& v) {
         // 0 is refused, so "keep no backups" cannot be configured; an empty time is what unsets
         // the backup time.
         s.BackupsKept = static_cast<int>(WholeNumber(v, 1, 1000));
       },
       [](const S& s) { return std::to_string(s.BackupsKept); }},
      {"api", "tcp", [](S& s, const std::string& v) { s.Tcp = ListenAddress(v); },
       [](const S& s) { return ShowListenAddress(s.Tcp); }},
      {"api", "tls_certificate",
       [](S& s, const std::string& v) { s.TlsCertificate = AbsolutePath(v, true); },
       [](const S& s) { return s.TlsCertificate; }},
      {"api", "tls_key", [](S& s, const std::string& v) { s.TlsKey = AbsolutePath(v, true); },
       [](const S& s) { return s.TlsKey; }},
      {"api", "worker_threads",
       [](S& s, const std::string& v) {
         s.WorkerThreads = static_cast<int>(WholeNumber(v, 1, 64));
       },
       [](const S& s) { return std::to_string(s.WorkerThreads); }},
      {"api", "max_connections",
       [](S& s, const std::string& v) {
         s.MaxConnections = static_cast<int>(WholeNumber(v, 1, 10000));
       },
       [](const S& s) { return std::to_string(s.MaxConnections); }},
      {"api", "max_request_bytes",
       [](S& s, const std::string& v) {
         // From 1 KiB to 1 GiB. The product, 1073741824, still fits a 32-bit int.
         s.MaxRequestBytes = static_cast<std::size_t>(WholeNumber(v, 1024, 1024 * 1024 * 1024));
       },
       [](const S& s) { return std::to_string(s.MaxRequestBytes); }},
      {"api", "idle_timeout_seconds",
       [](S& s, const std::string& v) {
         s.IdleTimeout = std::chrono::seconds(WholeNumber(v, 1, 3600));
       },
       [](const S& s) { return std::to_string(s.IdleTimeout.count()); }},
      {"api", "request_timeout_seconds",
       [](S& s, const std::string& v) {
         s.RequestTimeout = std::chrono::seconds(WholeNumber(v, 1, 3600));
       },
       [](const S& s) { return std::to_string(s.RequestTimeout.count()); }},
      {"api", "session_lifetime_minutes",
       [](S& s, const std::string& v) {
         // The upper bound is 365 days in minutes.
         s.SessionLifetime = std::chrono::minutes(WholeNumber(v, 1, 525600));
       },
       [](const S& s) { return std::to_string(s.SessionLifetime.count()); }},
      {"api", "password_min_length",
       [](S& s, const std::string& v) {
         s.PasswordPolicy.MinLength = static_cast<int>(WholeNumber(v, 1, 1024));
       },
       [](const S& s) { return std::to_string(s.PasswordPolicy.MinLength); }},
  };
  return keys;
}

// "\r" counts as blank because getline splits only at "\n", and a file with Windows line ends
// would otherwise leave it on every value.
std::string Trimmed(std::string_view aText) {
  const std::size_t first = aText.find_first_not_of(" \t\r");
  if (first == std::string_view::npos)
    return "";
  const std::size_t last = aText.find_last_not_of(" \t\r");
  return std::string(aText.substr(first, last + 1 - first));
}

}  // namespace

// Worked out at each call, so it follows DatabasePath wherever the two keys stand in the file.
// With the default database it gives "/var/lib/zorb/backups". The URI test must precede the path
// handling, as a URI has no folder to put backups in. The log shows this result for backup.folder,
// not the empty setting.
std::string TServerSettings::EffectiveBackupsFolder() const {
  if (!BackupsFolder.empty())
    return BackupsFolder;
  if (IsPostgreSQLUri(DatabasePath))
    return std::string(kServerBackupsFolder);
  return (std::filesystem::path(DatabasePath).parent_path() / "backups").string();
}

TServerSettings ParseServerConfig(std::string_view aText, const std::string& aSourceName) {
  TServerSettings settings;
  std::map<std::string, int> lineOf;  // "section.key" -> the line that set it
  std::string section;
  int lineNumber = 0;
  // Always throws, so the code after a call relies on the condition it checked, such as key not
  // being null.
  const auto fail = [&](int aLine, const std::string& aMessage) {
    throw EConfigError(aSourceName + ", line " + std::to_string(aLine) + ": " + aMessage);
  };
  std::istringstream lines{std::string(aText)};
  for (std::string raw; std::getline(lines, raw);) {
    ++lineNumber;
    const std::string line = Trimmed(raw);
    // Only a line that begins with "#" or ";" is a comment; after a value these characters belong
    // to the value.
    if (line.empty() || line[0] == '#' || line[0] == ';')
      continue;
    if (line[0] == '[') {
      // A lone "[" fails here too, so the line has at least two characters when the brackets are
      // cut off.
      if (line.back() != ']')
        fail(lineNumber, "a section is written [name], not " + Quoted(line));
      section = Trimmed(std::string_view(line).substr(1, line.size() - 2));
      if (section != "database" && section != "backup" && section != "api")
        fail(lineNumber, "unknown section [" + section + "] (use [database], [backup] or [api])");
      continue;
    }
    // Splits at the first "=", so a value may hold more of them, as the parameters of a database
    // URI do.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
      fail(lineNumber, "expected key = value, not " + Quoted(line));
    const std::string name = Trimmed(std::string_view(line).substr(0, equals));
    const std::string value = Trimmed(std::string_view(line).substr(equals + 1));
    if (section.empty())
      fail(lineNumber, name + " stands before any section");
    const TKey* key = nullptr;
    for (const TKey& candidate : Keys()) {
      if (candidate.Section == section && candidate.Name == name)
        key = &candidate;
    }
    if (!key)
      fail(lineNumber, "unknown key " + name + " in [" + section + "]");
    // The section is part of the map's key, so a key is still found to be a duplicate when its
    // section is opened a second time further down.
    const std::string full = section + "." + name;
    if (const auto before = lineOf.find(full); before != lineOf.end())
      fail(lineNumber,
           name + " is given twice (first on line " + std::to_string(before->second) + ")");
    lineOf[full] = lineNumber;
    try {
      key->Read(settings, value);
    } catch (const TValueError& e) {
      fail(lineNumber, name + " " + e.Message);
    }
  }
  const bool certificate = !settings.TlsCertificate.empty();
  const bool privateKey = !settings.TlsKey.empty();
  // Tcp has no default, so when it is set a line set it and lineOf has its number. The same holds
  // for the two TLS paths below.
  if (settings.Tcp && !(certificate && privateKey))
    fail(lineOf["api.tcp"],
         "tcp needs tls_certificate and tls_key: the API takes TCP only with TLS");
  if (!settings.Tcp && (certificate || privateKey)) {
    // With both TLS files given and no tcp, the message names the certificate.
    const char* given = certificate ? "tls_certificate" : "tls_key";
    fail(lineOf[std::string("api.") + given], std::string(given) + " is for tcp, which is not set");
  }
  return settings;
}

TServerSettings ReadServerConfigFile(const std::string& aPath, bool aMissingMeansDefaults) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) {
    // Copied at once, before another library call can change errno. Only a file that does not
    // exist may mean defaults; one that is there but cannot be opened raises even then.
    const int error = errno;
    if (error == ENOENT && aMissingMeansDefaults)
      return TServerSettings{};
    throw EConfigError("Cannot read the configuration " + aPath + ": " + std::strerror(error));
  }
  std::ostringstream text;
  // An empty file inserts nothing, and the empty text parses to the defaults.
  text << in.rdbuf();
  return ParseServerConfig(text.str(), aPath);
}

// Keys the file left out appear as well, with their defaults, as in "backup.keep = 7". For the
// pepper, the administrator password and the TLS key, the line shows the file's path, not its
// content.
std::vector<std::string> DescribeSettings(const TServerSettings& aSettings) {
  std::vector<std::string> lines;
  for (const TKey& key : Keys())
    lines.push_back(std::string(key.Section) + "." + std::string(key.Name) + " = " +
                    key.Show(aSettings));
  return lines;
}

}  // namespace zorb::server
