/*
 * Puts the database service under systemd or takes it out again, for a command that reports in
 * text and an exit code. RunServiceInstaller checks for root, makes the Qt application and the
 * service control, and hands over to TServiceInstaller. Install works from checks that change
 * nothing, through account and folders, to the unit files, a reload and enabling. Uninstall goes
 * the other way: stop, disable, delete the files, reload. Failures travel as exceptions up to
 * RunServiceInstaller, which prints them.
 */
#include "Server/appserver/ServiceInstaller.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>

#include "Client/ZORBServerMonitor/ServiceManager.h"
#include "Platform/AtomicFile.h"
#include "Platform/ChildProcess.h"
#include "Platform/Exceptions.h"
#include "Platform/SystemdServiceControl.h"

namespace zorb {

namespace {

// Call this straight after the failed call: the code it reports is the last error that aControl
// holds, so another call in between could replace it.
[[noreturn]] void RaiseSystemd(TSystemdServiceControl& aControl) {
  const std::uint32_t code = aControl.GetLastError();
  RaiseOSError(code, aControl.ErrorText(code));
}

// The service in aManager's list, or null.
TServiceInfo* FindService(TServiceManager& aManager) {
  // The caller wants an answer, not a failure, so an Exception from the lookup is turned into null
  // here.
  try {
    return aManager.ServiceByName(kServiceName);
  } catch (const Exception&) {
    return nullptr;
  }
}

// The declaration's lines that are not comments, for systemd-sysusers --inline.
std::vector<std::string> DeclarationLines() {
  std::vector<std::string> lines;
  std::istringstream text(ServiceAccountDeclaration());
  for (std::string line; std::getline(text, line);) {
    // Each line kept becomes one argument of its own, so blank lines are dropped along with the
    // comments.
    if (!line.empty() && line.front() != '#') {
      lines.push_back(line);
    }
  }
  return lines;
}

// Returns a copy of the record, but its text fields still point into storage that getpwnam reuses.
// Use the numeric user and group, as CreateFolders does, and don't keep the strings.
passwd ServiceAccount() {
  errno = 0;
  const passwd* account = getpwnam(kServiceAccount);
  if (account == nullptr) {
    throw Exception(std::string("The account ") + kServiceAccount + " does not exist.");
  }
  return *account;
}

// An account that exists is taken as it is. The command's error output goes into the exception, so
// the administrator sees why systemd-sysusers failed.
void EnsureServiceAccount() {
  if (getpwnam(kServiceAccount) != nullptr) {
    return;
  }
  std::vector<std::string> arguments{"systemd-sysusers", "--inline"};
  for (const std::string& line : DeclarationLines()) {
    arguments.push_back(line);
  }
  const TChildEnd end = RunChild(arguments);
  if (!end.Succeeded()) {
    throw Exception(std::string("Cannot make the account ") + kServiceAccount +
                    ": systemd-sysusers " + end.Describe() + "\n" + end.ErrorOutput);
  }
}

// Makes the missing folders, owned by the service's account.
void CreateFolders(const std::vector<std::string>& aFolders) {
  for (const std::string& folder : aFolders) {
    // A folder that exists keeps its owner and mode; the ownership and 0750 below are for folders
    // made here.
    if (folder.empty() || std::filesystem::exists(folder)) {
      continue;
    }
    const passwd account = ServiceAccount();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The steps run in order and stop at the first failure. Only the last folder of the path gets
    // the account and mode: for /srv/a/b with nothing there, b is handed over and /srv/a is not.
    if (error || chown(folder.c_str(), account.pw_uid, account.pw_gid) != 0 ||
        chmod(folder.c_str(), 0750) != 0) {
      // errno describes chown or chmod, which run only when create_directories succeeded; that
      // call reports through error instead.
      const int code = error ? error.value() : errno;
      throw EOSError(code, "Cannot make " + folder + ": " + std::strerror(code));
    }
  }
}

}  // namespace

TServiceInstaller::TServiceInstaller(TSystemdServiceControl& aControl, std::string aUnitFolder)
    : fControl(aControl), fUnitFolder(std::move(aUnitFolder)) {}

std::string TServiceInstaller::UnitPath() const {
  return fUnitFolder + "/" + kServiceUnitName;
}

std::string TServiceInstaller::Install(const TServiceInstallation& aInstallation) {
  TServiceManager manager(fControl);
  manager.SetAllowLocking(true);
  manager.SetActive(true);
  if (TServiceInfo* service = FindService(manager)) {
    return std::string(kServiceName) + " is installed already (it runs " + service->BinaryPath() +
           "); nothing was changed.";
  }
  // Every folder is checked before the first change, so a refused folder leaves no account, folder
  // or unit behind.
  for (const std::string& folder : aInstallation.WritableFolders) {
    const std::string problem = ServiceFolderProblem(folder);
    if (!problem.empty()) {
      throw Exception("Cannot install " + std::string(kServiceName) + ": " + problem + ".");
    }
  }
  // The account comes first, because CreateFolders needs its user and group numbers. The folders
  // come before the unit that names them, since systemd won't start a service whose ReadWritePaths
  // entry is missing.
  EnsureServiceAccount();
  CreateFolders(aInstallation.WritableFolders);
  try {
    // The unit and its drop-in are both on disk before the reload, so systemd reads them together.
    WriteFileAtomically(UnitPath(), ServiceUnitText(aInstallation.Program, aInstallation.Arguments),
                        0644);
    UpdateWritableFolders(aInstallation.WritableFolders, fUnitFolder);
    if (!fControl.Reload()) {
      RaiseSystemd(fControl);
    }
    // The manager's list dates from before the unit was written, so it is rebuilt before the
    // service is looked up again.
    manager.RebuildServicesList();
    TServiceInfo* service = FindService(manager);
    if (service == nullptr) {
      throw Exception("systemd does not list " + UnitPath() + " after reading its units again.");
    }
    service->SetStartType(TServiceStartup::ssAutomatic);
  } catch (const Exception&) {
    // Leave the machine as it was; the first failure is the one to tell.
    unlink(UnitPath().c_str());
    // An empty list makes UpdateWritableFolders delete the drop-in.
    UpdateWritableFolders({}, fUnitFolder);
    fControl.Reload();
    throw;
  }
  return std::string(kServiceName) + " is installed (" + UnitPath() +
         ") and enabled; start it with ZORBServerMonitor or \"systemctl start " + kServiceName +
         "\".";
}

std::string TServiceInstaller::Uninstall() {
  TServiceManager manager(fControl);
  manager.SetAllowLocking(true);
  manager.SetActive(true);
  TServiceInfo* service = FindService(manager);
  // The unit file in fUnitFolder decides who owns the installation. A service that systemd lists
  // without that file came from elsewhere and is refused.
  if (access(UnitPath().c_str(), F_OK) != 0) {
    if (service != nullptr) {
      throw Exception(std::string(kServiceName) + " was not installed by \"zorbdb /install\" (" +
                      UnitPath() + " does not exist): remove the package that brought it.");
    }
    return std::string(kServiceName) + " is not installed; nothing was changed.";
  }
  // Stopping and disabling come before the file is deleted, while systemd still has the unit to
  // act on. When systemd doesn't list the service, the files are still removed.
  if (service != nullptr) {
    service->SetLive(true);
    if (service->State() != TServiceState::ssStopped) {
      service->SetState(TServiceState::ssStopped);
    }
    service->SetStartType(TServiceStartup::ssDisabled);
  }
  if (unlink(UnitPath().c_str()) != 0) {
    // errno is saved first, because building the message can overwrite it.
    const int error = errno;
    throw EOSError(error, "Cannot remove " + UnitPath() + ": " + std::strerror(error));
  }
  UpdateWritableFolders({}, fUnitFolder);
  if (!fControl.Reload()) {
    RaiseSystemd(fControl);
  }
  return std::string(kServiceName) + " is uninstalled; the database, its backups and the account " +
         kServiceAccount + " are kept.";
}

int RunServiceInstaller(bool aInstall, const TServiceInstallation& aInstallation,
                        std::ostream& aOut, std::ostream& aErr) {
  if (geteuid() != 0) {
    aErr << "zorbdb: " << (aInstall ? "installing" : "uninstalling")
         << " the service needs root: run \"sudo zorbdb " << (aInstall ? "/install" : "/uninstall")
         << "\".\n";
    return 1;
  }
  // Destroyed when the function returns, after the control and installer made in the try block. An
  // application that the caller already has is used and left alone.
  std::unique_ptr<QCoreApplication> application;
  if (QCoreApplication::instance() == nullptr) {
    // QCoreApplication keeps references to argc and argv for its whole life, so they are static
    // rather than locals of this block.
    static int argc = 1;
    static char name[] = "zorbdb";
    static char* argv[] = {name, nullptr};
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  try {
    // Made inside the try, so that an exception from its constructor also ends as a message and
    // exit code 1.
    TSystemdServiceControl control;
    TServiceInstaller installer(control);
    aOut << "zorbdb: " << (aInstall ? installer.Install(aInstallation) : installer.Uninstall())
         << '\n';
    return 0;
  } catch (const std::exception& e) {
    aErr << "zorbdb: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace zorb
