#include "Client/ZORBServerConfig/ServerConfigValues.h"

#include <charconv>

#include "Client/ZORBServerConfig/ConfigDocument.h"
#include "Platform/Exceptions.h"

namespace zorb {

namespace {

bool IsTimeOfDay(const std::string& aText) {
  int hours = 0, minutes = 0;
  if (aText.size() != 5 || aText[2] != ':') {
    return false;
  }
  const char* text = aText.data();
  return std::from_chars(text, text + 2, hours).ptr == text + 2 &&
         std::from_chars(text + 3, text + 5, minutes).ptr == text + 5 && hours < 24 && minutes < 60;
}

}  // namespace

TServerConfigValues ReadServerConfigValues(const std::string& aText,
                                           const std::string& aSourceName) {
  const TConfigDocument document(aText);
  auto value = [&](const char* aSection, const char* aKey, const char* aDefault) {
    const std::string given = document.Value(aSection, aKey).value_or("");
    return given.empty() ? std::string(aDefault) : given;
  };
  auto refuse = [&](const std::string& aWhy) { throw Exception(aSourceName + ": " + aWhy); };
  TServerConfigValues values;
  values.DatabasePath = value("database", "path", "/var/lib/zorb/helpdesk.db3");
  values.BackupsFolder = value("backup", "folder", "");
  values.BackupTime = document.Value("backup", "time").value_or("02:00");
  values.Tcp = value("api", "tcp", "");
  values.TlsCertificate = value("api", "tls_certificate", "");
  values.TlsKey = value("api", "tls_key", "");
  if (!values.BackupTime.empty() && !IsTimeOfDay(values.BackupTime)) {
    refuse("backup.time must be hh:mm (24 hours), not \"" + values.BackupTime + "\"");
  }
  const std::string keep = value("backup", "keep", "7");
  const auto [end, error] =
      std::from_chars(keep.data(), keep.data() + keep.size(), values.BackupsKept);
  if (error != std::errc() || end != keep.data() + keep.size() || values.BackupsKept < 1 ||
      values.BackupsKept > 1000) {
    refuse("backup.keep must be a number from 1 to 1000, not \"" + keep + "\"");
  }
  if (!values.Tcp.empty() && (values.TlsCertificate.empty() || values.TlsKey.empty())) {
    refuse("api.tcp needs api.tls_certificate and api.tls_key");
  }
  return values;
}

}  // namespace zorb
