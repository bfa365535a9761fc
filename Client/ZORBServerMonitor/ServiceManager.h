// A wrapper of the service control manager: a snapshot list of the Win32
// services with their status, and per service its state, accepted controls,
// configuration and dependents, with start, stop, pause, continue and start-type
// changes that can wait until the service has got there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/FlagSet.h"
#include "Platform/ServiceControl.h"

namespace zorb {

enum class TServiceState {
  ssStopped,
  ssStartPending,
  ssStopPending,
  ssRunning,
  ssContinuePending,
  ssPausePending,
  ssPaused
};

enum class TServiceAccept { saStop, saPauseContinue, saShutdown };

// A set of TServiceAccept.
using TServiceAccepts = TFlagSet<TServiceAccept, std::uint8_t>;

enum class TServiceStartup { ssAutomatic, ssManual, ssDisabled };

class TServiceManager;

// One service of a manager's list. Created and destroyed only by the manager;
// a reference is invalid once the list is rebuilt or the manager deactivated.
class TServiceInfo {
 public:
  TServiceInfo(const TServiceInfo&) = delete;
  TServiceInfo& operator=(const TServiceInfo&) = delete;
  ~TServiceInfo();

  int Index() const { return FIndex; }
  const std::string& ServiceName() const { return FServiceName; }
  const std::string& DisplayName() const { return FDisplayName; }
  // Empty until a configuration read has taken place.
  const std::string& UserName() const { return FUserName; }

  TServiceState State();
  void SetState(TServiceState aValue);
  TServiceAccepts Accepts();

  bool OwnProcess();
  bool Interactive();
  std::string BinaryPath();
  TServiceStartup StartType();
  void SetStartType(TServiceStartup aValue);

  // When true, status and configuration are re-read on every access.
  bool Live() const { return FLive; }
  void SetLive(bool aValue) { FLive = aValue; }

  int DependentCount();
  TServiceInfo* GetDependent(int aIndex);
  TServiceInfo* Dependents(int aIndex) { return GetDependent(aIndex); }

  void ServiceStart(bool aWait);
  void ServiceStop(bool aWait);
  void ServicePause(bool aWait);
  void ServiceContinue(bool aWait);

 private:
  friend class TServiceManager;
  class THandleScope;

  TServiceInfo(TServiceManager* aManager, int aIndex, const ENUM_SERVICE_STATUS& aRecord);

  IServiceControl& Platform() const;
  void AcquireHandle(std::uint32_t aDesiredAccess);
  void ReleaseHandle();
  void RefreshStatus();
  void WaitForState(std::uint32_t aState);
  void LoadDependents();
  void LoadConfig();
  // Opens the handle with aDesiredAccess, checks that aNeeded (if any) is
  // accepted, sends the start (aControl 0) or control, and waits for aWaitState.
  void Request(std::uint32_t aDesiredAccess, const TServiceAccept* aNeeded, const char* aRefusal,
               std::uint32_t aControl, bool aWait, std::uint32_t aWaitState);

  int FIndex;
  TServiceManager* FServiceManager;
  SC_HANDLE FHandle = nullptr;
  SERVICE_STATUS FServiceStatus;
  std::string FServiceName;
  std::string FDisplayName;
  bool FDependentsSearched = false;
  std::vector<TServiceInfo*> FDependents;
  bool FLive = false;
  bool FConfigQueried = false;
  bool FOwnProcess = false;
  bool FInteractive = false;
  TServiceStartup FStartType = TServiceStartup::ssAutomatic;
  std::string FBinaryPath;
  std::string FUserName;
};

// A connection to the service control manager of one machine and the snapshot
// list of its Win32 services. aControl is the platform layer; it is not owned.
class TServiceManager {
 public:
  explicit TServiceManager(IServiceControl& aControl);
  ~TServiceManager();
  TServiceManager(const TServiceManager&) = delete;
  TServiceManager& operator=(const TServiceManager&) = delete;

  bool Active() const { return FManager != nullptr; }
  void SetActive(bool aValue);

  const std::string& MachineName() const { return FMachineName; }
  void SetMachineName(const std::string& aValue);
  bool AllowLocking() const { return FAllowLocking; }
  void SetAllowLocking(bool aValue);

  void RebuildServicesList();

  TServiceInfo* GetService(int aIndex) const;
  TServiceInfo* Services(int aIndex) const { return GetService(aIndex); }
  TServiceInfo* GetServiceByName(const std::string& aName) const;
  TServiceInfo* ServiceByName(const std::string& aName) const { return GetServiceByName(aName); }
  int ServiceCount() const { return static_cast<int>(FServices.size()); }

  void SortByDisplayName();
  void DeleteService(int aIndex);

 private:
  friend class TServiceInfo;

  void Activate();
  void Deactivate();
  void ClearServiceList();
  void LockDatabase();
  void UnlockDatabase();

  IServiceControl& FControl;
  SC_HANDLE FManager = nullptr;
  SC_LOCK FLock = nullptr;
  std::string FMachineName;
  std::vector<std::unique_ptr<TServiceInfo>> FServices;
  bool FAllowLocking = false;
};

}  // namespace zorb
