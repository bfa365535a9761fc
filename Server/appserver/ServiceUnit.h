// The systemd unit of the database service, HelpdeskDBService.service, as the
// package ships it and as "zorbdb /install" writes it, and the drop-in that
// lets the sandboxed service write in folders outside its state folder.
//
// The packaged unit (packaging/HelpdeskDBService.service, installed into
// /lib/systemd/system) is the one source: the installer writes the same text
// into /etc/systemd/system with its own program in ExecStart. The service runs
// as the system account "zorb" with ProtectSystem=strict, so it may write only
// in its state folder /var/lib/zorb (StateDirectory), its runtime folder
// /run/zorb and the folders the drop-in names (ReadWritePaths).
#pragma once

#include <string>
#include <vector>

namespace zorb {

inline constexpr const char* kServiceName = "HelpdeskDBService";
inline constexpr const char* kServiceUnitName = "HelpdeskDBService.service";
inline constexpr const char* kServiceAccount = "zorb";
inline constexpr const char* kServiceStateFolder = "/var/lib/zorb";
// Where units written by the administrator (or on the administrator's behalf) live.
inline constexpr const char* kAdminUnitFolder = "/etc/systemd/system";
// The drop-in's file name in the unit's ".d" folder.
inline constexpr const char* kWritableFoldersDropIn = "writable-folders.conf";

// The unit for aProgram (an absolute path) run with aArguments: the packaged
// unit with ExecStart quoted as systemd reads it.
std::string ServiceUnitText(const std::string& aProgram,
                            const std::vector<std::string>& aArguments);

// One ExecStart word: quoted when it holds blanks, quotes or backslashes; "%"
// and "$" doubled so that systemd takes them as they are.
std::string QuoteForUnit(const std::string& aWord);

// The account's declaration for systemd-sysusers (packaging/zorb.sysusers).
std::string ServiceAccountDeclaration();

// Why the service cannot be given aFolder to write in, or "" when it can: it
// must be absolute, and the unit's sandbox hides /home, /root and /run/user
// (ProtectHome) and gives the service a /tmp and /var/tmp of its own
// (PrivateTmp).
std::string ServiceFolderProblem(const std::string& aFolder);

// The drop-in that makes aFolders writable for the service; folders inside the
// state folder need none. Empty when no folder needs it.
std::string WritableFoldersDropInText(const std::vector<std::string>& aFolders);

// Writes the drop-in for aFolders into <aUnitFolder>/HelpdeskDBService.service.d,
// atomically, or removes it (and the folder when empty) when no folder needs
// it. True when the file changed: systemd must then reload. Raises EOSError.
bool UpdateWritableFolders(const std::vector<std::string>& aFolders,
                           const std::string& aUnitFolder = kAdminUnitFolder);

// The drop-in folder of the unit in aUnitFolder.
std::string ServiceDropInFolder(const std::string& aUnitFolder = kAdminUnitFolder);

}  // namespace zorb
