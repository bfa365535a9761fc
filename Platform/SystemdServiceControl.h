// The service-control layer over systemd, talking D-Bus to its manager object
// (org.freedesktop.systemd1). A service is a service unit: "X" is the unit
// "X.service". The services are the loaded service units and the installed unit
// files of services (templates, aliases and units that are not found left out).
//
// What the Windows API's contracts become here:
// - State from ActiveState, FreezerState and the unit's job: active is running,
//   inactive and failed are stopped, activating (or inactive with a start job
//   queued) is start pending, deactivating (or a stop job) stop pending, frozen
//   paused, freezing pause pending, thawing continue pending. A failed unit
//   reports ERROR_SERVICE_SPECIFIC_ERROR with its main process's exit status.
// - Accepted controls, outside the stopped state: stop when CanStop, pause and
//   continue when CanFreeze and the manager's cgroup hierarchy can freeze (the
//   unified one; on the legacy hierarchy systemd refuses every freeze).
// - While the unit has a job or is in a transition (activating, deactivating,
//   reloading, freezing, thawing), every status query advances the check point
//   and reports a wait hint, so callers that wait for a state see progress for
//   as long as systemd works on the request.
// - StartService, ControlService (stop, pause, continue, interrogate) call
//   StartUnit, StopUnit, FreezeUnit, ThawUnit; requests that need authorization
//   allow systemd to ask the user interactively (polkit's password prompt).
// - Start type from UnitFileState: enabled (and enabled-runtime) is automatic,
//   disabled and masked (and masked-runtime) disabled, anything else manual.
//   Setting automatic enables the unit file; manual and disabled disable it
//   (an installable unit then reads back as disabled); each followed by Reload.
// - Binary path: the first ExecStart as a command line (program, then its
//   arguments, quoted where needed); account: User, "root" when none is set.
// - Dependents: the service units that require or want the unit.
// - The database lock is a token of this backend only (systemd has none).
// - GetVersionEx reports VER_PLATFORM_WIN32_NT with the kernel's version.
// Errors carry Windows codes; ErrorText adds systemd's or the bus's own words:
// an unreachable bus or absent systemd is RPC_S_SERVER_UNAVAILABLE, a refused
// authorization ERROR_ACCESS_DENIED, an unknown unit
// ERROR_SERVICE_DOES_NOT_EXIST, a masked one ERROR_SERVICE_DISABLED.
//
// Threads: one thread at a time per backend (the last error is per backend).
// A QCoreApplication should exist while it is used, as for any QtDBus use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ServiceControl.h"

namespace zorb {

// Where the systemd to talk to lives.
struct TSystemdEndpoint {
  // D-Bus address of its system bus ("unix:path=..."); empty: this machine's.
  std::string BusAddress;
  // Its root folder as seen from this process; the cgroup file system below it
  // tells whether units can be frozen.
  std::string RootDir = "/";
};

class TSystemdServiceControl : public IServiceControl {
 public:
  explicit TSystemdServiceControl(TSystemdEndpoint aEndpoint = {});
  ~TSystemdServiceControl() override;
  TSystemdServiceControl(const TSystemdServiceControl&) = delete;
  TSystemdServiceControl& operator=(const TSystemdServiceControl&) = delete;

  // How long one status query's wait hint is, in milliseconds.
  static constexpr std::uint32_t kWaitHintMs = 250;

  bool GetVersionEx(OSVERSIONINFO& aInfo) override;
  SC_HANDLE OpenSCManager(const std::string& aMachineName, const char* aDatabaseName,
                          std::uint32_t aDesiredAccess) override;
  bool EnumServicesStatus(SC_HANDLE aManager, std::uint32_t aServiceType,
                          std::uint32_t aServiceState, ENUM_SERVICE_STATUS* aServices,
                          std::uint32_t aBufSize, std::uint32_t& aBytesNeeded,
                          std::uint32_t& aServicesReturned, std::uint32_t& aResumeHandle) override;
  SC_HANDLE OpenService(SC_HANDLE aManager, const std::string& aServiceName,
                        std::uint32_t aDesiredAccess) override;
  bool QueryServiceStatus(SC_HANDLE aService, SERVICE_STATUS& aStatus) override;
  bool QueryServiceConfig(SC_HANDLE aService, QUERY_SERVICE_CONFIG* aConfig, std::uint32_t aBufSize,
                          std::uint32_t& aBytesNeeded) override;
  bool EnumDependentServices(SC_HANDLE aService, std::uint32_t aServiceState,
                             ENUM_SERVICE_STATUS* aServices, std::uint32_t aBufSize,
                             std::uint32_t& aBytesNeeded,
                             std::uint32_t& aServicesReturned) override;
  bool StartService(SC_HANDLE aService, std::uint32_t aNumArgs, const char** aArgs) override;
  bool ControlService(SC_HANDLE aService, std::uint32_t aControl, SERVICE_STATUS& aStatus) override;
  bool ChangeServiceConfig(SC_HANDLE aService, std::uint32_t aServiceType, std::uint32_t aStartType,
                           std::uint32_t aErrorControl, const char* aBinaryPathName,
                           const char* aLoadOrderGroup, std::uint32_t* aTagId,
                           const char* aDependencies, const char* aServiceStartName,
                           const char* aPassword, const char* aDisplayName) override;
  SC_LOCK LockServiceDatabase(SC_HANDLE aManager) override;
  bool UnlockServiceDatabase(SC_LOCK aLock) override;
  bool CloseServiceHandle(SC_HANDLE aHandle) override;
  std::uint32_t GetLastError() override;

  // Makes systemd read its unit files again (its daemon reload), after a unit
  // file was written or removed; the Windows service manager keeps no copy of
  // the configuration and has no such call. Asks polkit like the requests
  // above. False with the reason in GetLastError and ErrorText.
  bool Reload();

  std::string ErrorText(std::uint32_t aErrorCode) override;
  void Sleep(std::uint32_t aMilliseconds) override;

 private:
  struct TBus;
  struct THandle;
  struct TUnitRow;

  THandle* Find(SC_HANDLE aHandle, bool aManager, std::uint32_t aRight);
  // A new connection to the endpoint's bus on which systemd answers; null
  // (with the reason recorded) when there is none.
  std::shared_ptr<TBus> Connect();
  bool Fail(std::uint32_t aErrorCode, std::string aDetail = {});
  bool Succeed();
  // Fails with the D-Bus error of a call, mapped onto a Windows code.
  bool FailCall(const std::string& aErrorName, const std::string& aMessage);
  bool QueryStatus(THandle& aService, SERVICE_STATUS& aStatus);
  bool Pack(const std::vector<TUnitRow>& aRows, std::uint32_t aFirst, ENUM_SERVICE_STATUS* aBuffer,
            std::uint32_t aBufSize, std::uint32_t& aBytesNeeded, std::uint32_t& aReturned,
            std::uint32_t& aNext);

  TSystemdEndpoint fEndpoint;
  std::map<std::uintptr_t, std::unique_ptr<THandle>> fHandles;
  std::uintptr_t fNextHandle = 0x1000;
  std::uintptr_t fLock = 0;
  std::uint32_t fLastError = ERROR_SUCCESS;
  std::string fLastDetail;
  // Check points of the units that have a job, by unit name.
  std::map<std::string, std::uint32_t> fCheckPoints;
};

}  // namespace zorb
