// A test double of the service-control layer.
// A service control manager held in memory: services with their configuration
// and state, pending states that pass their check points over virtual time, and
// switches that make calls fail or services misbehave. Sleep advances the virtual
// clock, so waiting for a service takes no real time. Every call is counted and
// journaled, and handles and the database lock are accounted for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ServiceControl.h"

namespace zorb {

// The calls of the service-control layer, for counting and failure injection.
enum class TScCall {
  GetVersionEx,
  OpenSCManager,
  EnumServicesStatus,
  OpenService,
  QueryServiceStatus,
  QueryServiceConfig,
  EnumDependentServices,
  StartService,
  ControlService,
  ChangeServiceConfig,
  LockServiceDatabase,
  UnlockServiceDatabase,
  CloseServiceHandle,
  GetLastError,
  Sleep,
};
inline constexpr std::size_t ScCallCount = static_cast<std::size_t>(TScCall::Sleep) + 1;

const char* ScCallName(TScCall aCall);

// How a service passes through a pending state. It reports check points 1 to
// CheckPoints, one every StepMs of virtual time, then reaches the end state.
struct TPendingBehaviour {
  std::uint32_t CheckPoints = 3;
  std::uint32_t StepMs = 1000;
  std::uint32_t WaitHint = 1000;
  // Nonzero: the check point stops at this value and the pending state never ends (a hung service).
  std::uint32_t FreezeAtCheckPoint = 0;
  // Nonzero: a start falls back to stopped when it reaches this check point.
  std::uint32_t FallBackAtCheckPoint = 0;
  std::uint32_t FallBackExitCode = 1;
};

struct TInMemoryService {
  std::string Name;
  std::string DisplayName;
  std::uint32_t ServiceType = SERVICE_WIN32_OWN_PROCESS;
  // A pending state given here (or to SetState) starts its transition at once;
  // values outside 1 to 7 are reported as they are.
  std::uint32_t State = SERVICE_STOPPED;
  // Reported while running or paused; no controls are accepted in other states.
  std::uint32_t ControlsAccepted = SERVICE_ACCEPT_STOP;
  std::uint32_t StartType = SERVICE_DEMAND_START;
  std::string BinaryPath;
  std::string Account = "LocalSystem";
  // Names of the services that depend on this one, in the order they are enumerated.
  std::vector<std::string> Dependents;
  TPendingBehaviour Pending;
};

// Makes matching calls fail: the first Skip matches pass, the next Times fail.
struct TScFailure {
  static constexpr std::uint32_t Always = 0xFFFFFFFF;
  std::uint32_t Skip = 0;
  std::uint32_t Times = Always;
  // Non-empty: only calls on this service (by name, any case) match.
  std::string Service{};
};

struct TScCallRecord {
  TScCall Call;
  std::string Service;  // the service the call concerns, if any
  // The call's telling number: access mask, state filter, buffer or record size,
  // argument count, control code, start type, milliseconds, or the error returned.
  std::uint32_t Argument;
  bool Succeeded;
};

class TInMemoryServiceControl : public IServiceControl {
 public:
  TInMemoryServiceControl() = default;

  // Set-up and inspection of services.
  void AddService(const TInMemoryService& aService);
  void RemoveService(const std::string& aName);
  bool HasService(const std::string& aName) const;
  // The service as it stands now; change states only through SetState.
  TInMemoryService& Service(const std::string& aName);
  void SetState(const std::string& aName, std::uint32_t aState);
  SERVICE_STATUS Status(const std::string& aName);

  // Virtual time in milliseconds.
  std::uint64_t Now() const { return fNow; }
  void AdvanceTime(std::uint64_t aMilliseconds) { fNow += aMilliseconds; }

  // The platform identifier GetVersionEx reports (VER_PLATFORM_WIN32_NT by default).
  void SetPlatformId(std::uint32_t aPlatformId) { fPlatformId = aPlatformId; }
  // The machine name this manager answers to besides the empty (local) one.
  void SetMachineName(const std::string& aName) { fMachineName = aName; }

  // Matching calls fail with aErrorCode and have no other effect.
  void FailCall(TScCall aCall, std::uint32_t aErrorCode, const TScFailure& aFailure = {});
  void ClearFailures() { fFailures.clear(); }

  std::uint32_t CallCount(TScCall aCall) const;
  const std::vector<TScCallRecord>& Journal() const { return fJournal; }
  // The journal restricted to one call.
  std::vector<TScCallRecord> Calls(TScCall aCall) const;
  void ClearJournal();

  std::uint32_t HandlesOpened() const { return fHandlesOpened; }
  std::uint32_t HandlesClosed() const { return fHandlesClosed; }
  std::size_t OpenHandleCount() const { return fHandles.size(); }
  bool IsDatabaseLocked() const { return fLock != 0; }
  std::uint64_t SleptMilliseconds() const { return fSlept; }

  // IServiceControl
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
  // The system's text only; neither counted nor journaled.
  std::string ErrorText(std::uint32_t aErrorCode) override;
  void Sleep(std::uint32_t aMilliseconds) override;

 private:
  struct TEntry {
    TInMemoryService Def;
    std::uint32_t Target = 0;  // end state of the running transition, 0 for none
    std::uint64_t TransitionStart = 0;
    std::uint32_t CheckPoint = 0;
    std::uint32_t ExitCode = 0;
    std::uint32_t SpecificExitCode = 0;
  };
  struct THandle {
    bool IsManager = false;
    std::string Service;
    std::uint32_t Access = 0;
  };
  struct TRule {
    TScCall Call;
    std::uint32_t ErrorCode;
    TScFailure Failure;
  };
  struct TPacked {
    std::uint32_t Needed = 0;
    std::uint32_t Returned = 0;
    std::uint32_t Remaining = 0;
  };

  TEntry* Find(const std::string& aName);
  const TEntry* Find(const std::string& aName) const;
  TEntry& Get(const std::string& aName);
  void Settle(TEntry& aEntry);
  void BeginTransition(TEntry& aEntry, std::uint32_t aPendingState);
  SERVICE_STATUS StatusOf(TEntry& aEntry);
  // Journals the call and tells whether an injected failure applies (last error set).
  bool Enter(TScCall aCall, const std::string& aService, std::uint32_t aArgument);
  bool Fail(std::uint32_t aErrorCode);
  bool Succeed();
  const THandle* Manager(SC_HANDLE aHandle, std::uint32_t aRight);
  TEntry* ServiceOf(SC_HANDLE aHandle, std::uint32_t aRight);
  std::string ServiceNameOf(SC_HANDLE aHandle) const;
  SC_HANDLE NewHandle(const THandle& aHandle);
  TPacked Pack(const std::vector<TEntry*>& aEntries, std::size_t aFirst,
               ENUM_SERVICE_STATUS* aBuffer, std::uint32_t aBufSize);

  std::vector<std::unique_ptr<TEntry>> fServices;
  std::map<std::uintptr_t, THandle> fHandles;
  std::uintptr_t fNextHandle = 0x1000;
  std::uintptr_t fLock = 0;
  std::uintptr_t fLockOwner = 0;
  std::uint64_t fNow = 0;
  std::uint64_t fSlept = 0;
  std::uint32_t fLastError = 0;
  std::uint32_t fPlatformId = VER_PLATFORM_WIN32_NT;
  std::string fMachineName;
  std::vector<TRule> fFailures;
  std::array<std::uint32_t, ScCallCount> fCounts{};
  std::vector<TScCallRecord> fJournal;
  std::uint32_t fHandlesOpened = 0;
  std::uint32_t fHandlesClosed = 0;
};

}  // namespace zorb
