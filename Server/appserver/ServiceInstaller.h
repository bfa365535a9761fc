// Installing and removing the database service on this machine, as
// "zorbdb /install" and "zorbdb /uninstall" do (the monitor runs them through
// pkexec). Both need root.
//
// Install: when systemd knows no HelpdeskDBService, it makes the system account
// "zorb" (systemd-sysusers, from the packaged declaration) when missing,
// creates the configured folders outside /var/lib/zorb that are missing (owned
// by that account), writes the unit into /etc/systemd/system with the program
// in ExecStart and the drop-in that makes those folders writable, reloads
// systemd and enables the unit; it does not start it. A unit systemd knows
// already (written before, or the package's in /lib/systemd/system) is left as
// it is.
//
// Uninstall: stops the service (waiting for it), disables it, removes the unit
// and its drop-in from /etc/systemd/system and reloads systemd. The database,
// its backups and the account stay. A unit that is not in /etc/systemd/system
// (the package's) is not touched: the package removes it.
//
// Talks to systemd over D-Bus through the service-control layer; a
// QCoreApplication must exist (RunServiceInstaller makes one).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "Server/appserver/ServiceUnit.h"

namespace zorb {

class TSystemdServiceControl;

// What the unit is to run.
struct TServiceInstallation {
  // The absolute path of the service program.
  std::string Program;
  // Its switches other than /install (a configuration file, say).
  std::vector<std::string> Arguments;
  // Where the service must be able to write: the database's folder and the
  // backups folder. Those inside /var/lib/zorb need nothing.
  std::vector<std::string> WritableFolders;
};

class TServiceInstaller {
 public:
  // aUnitFolder: where the unit is written (tests give a folder of their own
  // only together with a systemd that reads it).
  explicit TServiceInstaller(TSystemdServiceControl& aControl,
                             std::string aUnitFolder = kAdminUnitFolder);

  // Both answer what was done, for the administrator, and raise Exception
  // (EOSError for the system's and systemd's failures) with the reason when
  // they could not do it. A failed install removes what it wrote.
  std::string Install(const TServiceInstallation& aInstallation);
  std::string Uninstall();

  std::string UnitPath() const;

 private:
  TSystemdServiceControl& fControl;
  std::string fUnitFolder;
};

// The command: refuses when not run as root; otherwise installs (aInstall) or
// uninstalls on this machine's systemd. The answer goes to aOut, a failure to
// aErr, each prefixed "zorbdb: ". Exit code 0 done (or nothing to do), 1
// refused or failed.
int RunServiceInstaller(bool aInstall, const TServiceInstallation& aInstallation,
                        std::ostream& aOut, std::ostream& aErr);

}  // namespace zorb
