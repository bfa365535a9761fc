/*
 * Lists and controls system services through an IServiceControl backend. Activating a
 * TServiceManager opens the connection and takes a snapshot of the services; the manager owns the
 * resulting TServiceInfo entries, which reach the backend through it and must not be used once the
 * list is cleared. An entry opens its own handle for the length of one operation, and nested
 * operations share that handle. Status and configuration are answered from stored values unless
 * FLive asks for fresh ones. Failed backend calls become exceptions carrying the platform's error
 * code and text.
 */
#include "Client/ZORBServerMonitor/ServiceManager.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "Platform/AsciiText.h"
#include "Platform/Exceptions.h"
#include "Platform/Unicode.h"

namespace zorb {

namespace {

// A buffer for the records and texts the platform fills, aligned for the records.
class TScBuffer {
 public:
  // Rounds the byte count up to whole elements. With elements of 32 bytes, 40 bytes need (40 + 31)
  // / 32 = 2 elements. The memory is not initialised.
  explicit TScBuffer(std::uint32_t aSize)
      : fData(new std::max_align_t[(aSize + sizeof(std::max_align_t) - 1) /
                                   sizeof(std::max_align_t)]) {}
  // The pointer is borrowed: records, and texts stored behind them, are gone when the buffer is,
  // so callers copy what they keep.
  template <typename T>
  T* As() {
    return reinterpret_cast<T*>(fData.get());
  }

 private:
  std::unique_ptr<std::max_align_t[]> fData;
};

// The backend's text goes with the code, so that its details reach the caller.
[[noreturn]] void RaiseError(IServiceControl& aControl, std::uint32_t aErrorCode) {
  RaiseOSError(aErrorCode, aControl.ErrorText(aErrorCode));
}

// Call this directly after the failed call, since a further backend call could replace the last
// error.
[[noreturn]] void RaiseLastError(IServiceControl& aControl) {
  RaiseError(aControl, aControl.GetLastError());
}

// A record may leave a text null, and constructing a std::string from null is undefined.
std::string Text(const char* aText) {
  return aText == nullptr ? std::string() : std::string(aText);
}

}  // namespace

// Opens the entry's handle for one operation and closes it at the end, unless
// an enclosing operation had it open already.
class TServiceInfo::THandleScope {
 public:
  // fOwned is decided before the handle is acquired, so only the outermost scope closes it. An
  // inner scope reuses the open handle with the rights it was opened with; the outer scope must
  // therefore ask for all rights that nested calls need.
  THandleScope(TServiceInfo& aInfo, std::uint32_t aDesiredAccess)
      : fInfo(aInfo), fOwned(aInfo.FHandle == nullptr) {
    aInfo.AcquireHandle(aDesiredAccess);
  }
  ~THandleScope() {
    if (fOwned) {
      fInfo.ReleaseHandle();
    }
  }
  // A copy would close the same handle a second time.
  THandleScope(const THandleScope&) = delete;
  THandleScope& operator=(const THandleScope&) = delete;

 private:
  TServiceInfo& fInfo;
  bool fOwned;
};

// --- TServiceManager ---

TServiceManager::TServiceManager(IServiceControl& aControl) : FControl(aControl) {}

// Errors on closing are swallowed here; call SetActive(false) first to have them reported.
TServiceManager::~TServiceManager() {
  try {
    Deactivate();
  } catch (...) {
    // A failed unlock must not keep the connection open nor escape a destructor;
    // the lock goes with the connection.
    if (FManager != nullptr) {
      FControl.CloseServiceHandle(FManager);
      FManager = nullptr;
    }
    FLock = nullptr;
  }
}

void TServiceManager::SetActive(bool aValue) {
  if (aValue) {
    Activate();
  } else {
    Deactivate();
  }
}

void TServiceManager::Activate() {
  if (Active()) {
    return;
  }
  OSVERSIONINFO version;
  // The structure's size must be filled in before the call, as the Win32 convention asks.
  version.dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
  if (!FControl.GetVersionEx(version)) {
    RaiseLastError(FControl);
  }
  if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    throw Exception("This program only works on Windows NT, 2000 or XP");
  }
  std::uint32_t access = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE;
  // The right to lock is fixed when the connection is opened, which is why SetAllowLocking refuses
  // to change it afterwards.
  if (FAllowLocking) {
    access |= SC_MANAGER_LOCK;
  }
  // A null database name selects the default database of active services.
  SC_HANDLE manager = FControl.OpenSCManager(FMachineName, nullptr, access);
  if (manager == nullptr) {
    RaiseLastError(FControl);
  }
  // Must be set before the list is built, because RebuildServicesList needs an active manager. If
  // building fails, the connection stays open until Deactivate or the destructor closes it.
  FManager = manager;
  RebuildServicesList();
}

void TServiceManager::Deactivate() {
  if (!Active()) {
    return;
  }
  // The order matters: the entries may hold handles and reach the backend through this manager,
  // and the lock belongs to the connection, which therefore closes last. If unlocking throws,
  // FManager is still set and deactivation can be tried again.
  ClearServiceList();
  if (FLock != nullptr) {
    UnlockDatabase();
  }
  FControl.CloseServiceHandle(FManager);
  FManager = nullptr;
}

void TServiceManager::SetMachineName(const std::string& aValue) {
  // An open connection would go on talking to the old machine.
  if (Active()) {
    throw Exception("Cannot change machine name while active");
  }
  FMachineName = aValue;
}

void TServiceManager::SetAllowLocking(bool aValue) {
  if (Active()) {
    throw Exception("Cannot change allow locking while active");
  }
  FAllowLocking = aValue;
}

void TServiceManager::ClearServiceList() {
  // Destroys the entries, so pointers obtained from GetService, GetServiceByName or GetDependent
  // are invalid afterwards.
  FServices.clear();
}

void TServiceManager::RebuildServicesList() {
  if (!Active()) {
    throw Exception("BuildServicesList only works when active");
  }
  ClearServiceList();
  std::uint32_t bytesNeeded = 0;
  std::uint32_t count = 0;
  std::uint32_t resume = 0;
  // The first call passes no buffer and is expected to fail with ERROR_MORE_DATA, reporting the
  // size needed.
  if (FControl.EnumServicesStatus(FManager, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0,
                                  bytesNeeded, count, resume)) {
    return;  // no services at all
  }
  const std::uint32_t error = FControl.GetLastError();
  if (error != ERROR_MORE_DATA) {
    RaiseError(FControl, error);
  }
  // Kept apart because the second call writes to bytesNeeded while it also takes the size.
  const std::uint32_t size = bytesNeeded;
  TScBuffer buffer(size);
  count = 0;
  // A zero resume handle starts the enumeration from the first service again.
  resume = 0;
  auto* records = buffer.As<ENUM_SERVICE_STATUS>();
  if (!FControl.EnumServicesStatus(FManager, SERVICE_WIN32, SERVICE_STATE_ALL, records, size,
                                   bytesNeeded, count, resume)) {
    return;  // silently empty, e.g. when services came in between the two calls
  }
  FServices.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    FServices.push_back(
        std::unique_ptr<TServiceInfo>(new TServiceInfo(this, static_cast<int>(i), records[i])));
  }
}

TServiceInfo* TServiceManager::GetService(int aIndex) const {
  if (aIndex < 0 || aIndex >= ServiceCount()) {
    throw Exception("Index out of bounds");
  }
  return FServices[static_cast<std::size_t>(aIndex)].get();
}

// Searches in list order and returns the first match. It throws instead of returning null, so
// callers can use the result without a test.
TServiceInfo* TServiceManager::GetServiceByName(const std::string& aName) const {
  for (const auto& service : FServices) {
    if (SameTextAscii(service->FServiceName, aName)) {
      return service.get();
    }
  }
  throw Exception("Service not found");
}

// Converts each name once, before sorting. Only the owning pointers move, so pointers to entries
// stay valid, and equal names keep their order. Code unit order puts Z (0x5A) before a (0x61).
void TServiceManager::SortByDisplayName() {
  std::vector<std::pair<std::u16string, std::unique_ptr<TServiceInfo>>> keyed;
  keyed.reserve(FServices.size());
  for (auto& service : FServices) {
    // Ordered by UTF-16 code units.
    std::u16string key = Utf8ToUtf16(service->FDisplayName);
    keyed.emplace_back(std::move(key), std::move(service));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& aLeft, const auto& aRight) {
    return aLeft.first < aRight.first;
  });
  FServices.clear();
  for (auto& entry : keyed) {
    FServices.push_back(std::move(entry.second));
  }
}

void TServiceManager::DeleteService(int /*aIndex*/) {
  throw Exception("Not implemented");
}

// Needs an active connection opened with locking allowed. Each successful lock is to be paired
// with UnlockDatabase, as SetStartType does.
void TServiceManager::LockDatabase() {
  if (!FAllowLocking) {
    throw Exception("Locking of the service manager not allowed!");
  }
  // A lock still recorded from a failed unlock is kept, not overwritten.
  SC_LOCK lock = FControl.LockServiceDatabase(FManager);
  if (lock == nullptr) {
    RaiseLastError(FControl);
  }
  FLock = lock;
}

void TServiceManager::UnlockDatabase() {
  // Without a lock there is nothing to do, so the call is harmless when repeated.
  if (FLock == nullptr) {
    return;
  }
  // FLock is cleared only after success; a failed unlock leaves it recorded, so that Deactivate
  // tries again.
  if (!FControl.UnlockServiceDatabase(FLock)) {
    RaiseLastError(FControl);
  }
  FLock = nullptr;
}

// --- TServiceInfo ---

TServiceInfo::TServiceInfo(TServiceManager* aManager, int aIndex,
                           const ENUM_SERVICE_STATUS& aRecord)
    : FIndex(aIndex),
      FServiceManager(aManager),
      FServiceStatus(aRecord.ServiceStatus),
      FServiceName(Text(aRecord.lpServiceName)),
      FDisplayName(Text(aRecord.lpDisplayName)) {}

TServiceInfo::~TServiceInfo() {
  ReleaseHandle();
}

IServiceControl& TServiceInfo::Platform() const {
  return FServiceManager->FControl;
}

void TServiceInfo::AcquireHandle(std::uint32_t aDesiredAccess) {
  // An open handle is kept whatever access is asked for now; aDesiredAccess counts only when the
  // handle is opened.
  if (FHandle != nullptr) {
    return;
  }
  SC_HANDLE handle =
      Platform().OpenService(FServiceManager->FManager, FServiceName, aDesiredAccess);
  if (handle == nullptr) {
    RaiseLastError(Platform());
  }
  FHandle = handle;
}

void TServiceInfo::ReleaseHandle() {
  if (FHandle == nullptr) {
    return;
  }
  Platform().CloseServiceHandle(FHandle);
  FHandle = nullptr;
}

void TServiceInfo::RefreshStatus() {
  THandleScope scope(*this, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status;
  if (!Platform().QueryServiceStatus(FHandle, status)) {
    RaiseLastError(Platform());
  }
  // Replaced only after a successful query, so a failure leaves the previous status in place.
  FServiceStatus = status;
}

TServiceState TServiceInfo::State() {
  // When not live, the answer is the status from the enumeration or from the last refresh, which
  // may be out of date.
  if (FLive) {
    RefreshStatus();
  }
  const std::uint32_t state = FServiceStatus.dwCurrentState;
  // The platform numbers its states from SERVICE_STOPPED = 1 to SERVICE_PAUSED = 7. Subtracting 1
  // gives the enum value, so SERVICE_RUNNING = 4 becomes 3; TServiceState must list its states in
  // the same order.
  if (state < SERVICE_STOPPED || state > SERVICE_PAUSED) {
    throw Exception("Service State unknown");
  }
  return static_cast<TServiceState>(state - SERVICE_STOPPED);
}

TServiceAccepts TServiceInfo::Accepts() {
  if (FLive) {
    RefreshStatus();
  }
  TServiceAccepts accepts;
  // One bit per kind of control: 5 is 1 + 4, so the service accepts stop and shutdown but not
  // pause.
  const std::uint32_t bits = FServiceStatus.dwControlsAccepted;
  if ((bits & SERVICE_ACCEPT_STOP) != 0) {
    accepts.Include(TServiceAccept::saStop);
  }
  if ((bits & SERVICE_ACCEPT_PAUSE_CONTINUE) != 0) {
    accepts.Include(TServiceAccept::saPauseContinue);
  }
  if ((bits & SERVICE_ACCEPT_SHUTDOWN) != 0) {
    accepts.Include(TServiceAccept::saShutdown);
  }
  return accepts;
}

// Common path of start, stop, pause and continue: open the handle, check that the control is
// accepted, send it and wait if asked. aControl 0 stands for a start, which is a separate backend
// call; aNeeded null skips the acceptance check.
void TServiceInfo::Request(std::uint32_t aDesiredAccess, const TServiceAccept* aNeeded,
                           const char* aRefusal, std::uint32_t aControl, bool aWait,
                           std::uint32_t aWaitState) {
  // Stays open to the end of the method, so the status queries in Accepts and WaitForState use
  // this handle. That is why callers add SERVICE_QUERY_STATUS to their access.
  THandleScope scope(*this, aDesiredAccess);
  if (aNeeded != nullptr && !Accepts().Contains(*aNeeded)) {
    throw Exception(aRefusal);
  }
  bool sent;
  if (aControl == 0) {
    sent = Platform().StartService(FHandle, 0, nullptr);
  } else {
    // Filled by the call but not used; WaitForState queries the status itself.
    SERVICE_STATUS status;
    sent = Platform().ControlService(FHandle, aControl, status);
  }
  if (!sent) {
    RaiseLastError(Platform());
  }
  if (aWait) {
    WaitForState(aWaitState);
  }
}

void TServiceInfo::ServiceStart(bool aWait) {
  // No acceptance check here: a stopped service accepts no controls, yet it can be started.
  Request(SERVICE_START | SERVICE_QUERY_STATUS, nullptr, nullptr, 0, aWait, SERVICE_RUNNING);
}

void TServiceInfo::ServiceStop(bool aWait) {
  // Static, so that its address can be handed to Request.
  static constexpr TServiceAccept kNeeded = TServiceAccept::saStop;
  Request(SERVICE_STOP | SERVICE_QUERY_STATUS, &kNeeded, "Service cannot be Stopped",
          SERVICE_CONTROL_STOP, aWait, SERVICE_STOPPED);
}

void TServiceInfo::ServicePause(bool aWait) {
  static constexpr TServiceAccept kNeeded = TServiceAccept::saPauseContinue;
  Request(SERVICE_PAUSE_CONTINUE | SERVICE_QUERY_STATUS, &kNeeded, "Service cannot be paused",
          SERVICE_CONTROL_PAUSE, aWait, SERVICE_PAUSED);
}

void TServiceInfo::ServiceContinue(bool aWait) {
  static constexpr TServiceAccept kNeeded = TServiceAccept::saPauseContinue;
  // Continuing needs the same accepted control as pausing, but the state to wait for is running.
  Request(SERVICE_PAUSE_CONTINUE | SERVICE_QUERY_STATUS, &kNeeded, "Service cannot be continued",
          SERVICE_CONTROL_CONTINUE, aWait, SERVICE_RUNNING);
}

// Polls until the state is reached. There is no overall limit: the wait goes on as long as the
// service's check point changes between two polls.
void TServiceInfo::WaitForState(std::uint32_t aState) {
  RefreshStatus();
  while (FServiceStatus.dwCurrentState != aState) {
    const std::uint32_t checkPoint = FServiceStatus.dwCheckPoint;
    const std::uint32_t hint = FServiceStatus.dwWaitHint;
    // The service proposes its own pause in milliseconds; when it gives none, 5 seconds are used.
    Platform().Sleep(hint == 0 ? 5000 : hint);
    RefreshStatus();
    // Tested before the check point, since a service that has arrived need not have changed it.
    if (FServiceStatus.dwCurrentState == aState) {
      break;
    }
    // Example: check point 1, then 2 counts as progress; 2, then 2 again throws. A starting
    // service that falls back to stopped with check point 0 is therefore noticed one round later,
    // when 0 follows 0.
    if (FServiceStatus.dwCheckPoint == checkPoint) {
      throw Exception("Service did not react within timeframe given");
    }
  }
}

void TServiceInfo::LoadConfig() {
  THandleScope scope(*this, SERVICE_QUERY_CONFIG);
  std::uint32_t bytesNeeded = 0;
  // The sizing call: ERROR_INSUFFICIENT_BUFFER is the expected answer and any other error is
  // raised.
  if (!Platform().QueryServiceConfig(FHandle, nullptr, 0, bytesNeeded)) {
    const std::uint32_t error = Platform().GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      RaiseError(Platform(), error);
    }
  }
  // Never smaller than the record itself, whatever size was reported.
  const std::uint32_t size = std::max<std::uint32_t>(bytesNeeded, sizeof(QUERY_SERVICE_CONFIG));
  TScBuffer buffer(size);
  auto* config = buffer.As<QUERY_SERVICE_CONFIG>();
  if (!Platform().QueryServiceConfig(FHandle, config, size, bytesNeeded)) {
    RaiseLastError(Platform());
  }
  const std::uint32_t type = config->dwServiceType;
  Assert((type & SERVICE_WIN32) != 0,
         "Internal Error (service " + FServiceName + " is not a Win32 service)");
  // Example: type 0x110 masked with SERVICE_WIN32 (0x30) leaves 0x10, a process of its own, and
  // the bit 0x100 marks it interactive. A type of 0x20 shares its process with other services.
  FOwnProcess = (type & SERVICE_WIN32) == SERVICE_WIN32_OWN_PROCESS;
  FInteractive = (type & SERVICE_INTERACTIVE_PROCESS) != 0;
  switch (config->dwStartType) {
    case SERVICE_AUTO_START:
      FStartType = TServiceStartup::ssAutomatic;
      break;
    case SERVICE_DEMAND_START:
      FStartType = TServiceStartup::ssManual;
      break;
    case SERVICE_DISABLED:
      FStartType = TServiceStartup::ssDisabled;
      break;
    // Boot and system start, which are meant for drivers, end up here too.
    default:
      throw Exception("Service Start Type unknown");
  }
  FBinaryPath = Text(config->lpBinaryPathName);
  FUserName = Text(config->lpServiceStartName);
  // Set last, so after a failure on the first load the next getter queries again instead of
  // trusting half-filled fields.
  FConfigQueried = true;
}

bool TServiceInfo::OwnProcess() {
  // This and the three getters below load the whole configuration on first use and then answer
  // from the stored copy; a live entry loads it each time.
  if (FLive || !FConfigQueried) {
    LoadConfig();
  }
  return FOwnProcess;
}

bool TServiceInfo::Interactive() {
  if (FLive || !FConfigQueried) {
    LoadConfig();
  }
  return FInteractive;
}

// The complete command line as registered, including quotes and arguments, not just a file name.
std::string TServiceInfo::BinaryPath() {
  if (FLive || !FConfigQueried) {
    LoadConfig();
  }
  return FBinaryPath;
}

TServiceStartup TServiceInfo::StartType() {
  if (FLive || !FConfigQueried) {
    LoadConfig();
  }
  return FStartType;
}

void TServiceInfo::SetStartType(TServiceStartup aValue) {
  // Loaded even when a copy is stored, so the comparison uses the present setting. Its handle is
  // closed again on return, which lets the change below open one with SERVICE_CHANGE_CONFIG.
  LoadConfig();
  if (aValue == FStartType) {
    return;
  }
  // Throws unless locking was allowed before the manager was activated. Being outside the try
  // block, a failed lock is not followed by an unlock.
  FServiceManager->LockDatabase();
  try {
    // Declared inside the try block so that the handle is closed before the database is unlocked,
    // on success and on failure.
    THandleScope scope(*this, SERVICE_CHANGE_CONFIG);
    std::uint32_t startType = SERVICE_AUTO_START;
    if (aValue == TServiceStartup::ssManual) {
      startType = SERVICE_DEMAND_START;
    } else if (aValue == TServiceStartup::ssDisabled) {
      startType = SERVICE_DISABLED;
    }
    // SERVICE_NO_CHANGE and the null arguments leave all other settings as they are.
    if (!Platform().ChangeServiceConfig(FHandle, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr)) {
      RaiseLastError(Platform());
    }
    FStartType = aValue;
  } catch (...) {
    // The handle is closed by now; the change's error is the one reported.
    try {
      FServiceManager->UnlockDatabase();
    } catch (...) {
    }
    throw;
  }
  // Outside the try block: an error here reaches the caller although the new start type is already
  // in effect.
  FServiceManager->UnlockDatabase();
}

void TServiceInfo::LoadDependents() {
  // The list is queried once and then kept, for live entries as well.
  if (FDependentsSearched) {
    return;
  }
  FDependents.clear();
  THandleScope scope(*this, SERVICE_ENUMERATE_DEPENDENTS);
  std::uint32_t bytesNeeded = 0;
  std::uint32_t count = 0;
  // Success without a buffer means that there is nothing to return.
  if (Platform().EnumDependentServices(FHandle, SERVICE_STATE_ALL, nullptr, 0, bytesNeeded,
                                       count)) {
    return;  // none; asked again next time
  }
  const std::uint32_t error = Platform().GetLastError();
  if (error != ERROR_MORE_DATA) {
    RaiseError(Platform(), error);
  }
  const std::uint32_t size = bytesNeeded;
  TScBuffer buffer(size);
  auto* records = buffer.As<ENUM_SERVICE_STATUS>();
  if (!Platform().EnumDependentServices(FHandle, SERVICE_STATE_ALL, records, size, bytesNeeded,
                                        count)) {
    RaiseLastError(Platform());
  }
  // Collected in a local vector first: if a name is not found, the exception leaves FDependents
  // empty and the search is repeated on the next call.
  std::vector<TServiceInfo*> dependents;
  dependents.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Points to the manager's own entry, so a dependent is not owned here and lives as long as the
    // manager's list.
    dependents.push_back(FServiceManager->GetServiceByName(Text(records[i].lpServiceName)));
  }
  FDependents = std::move(dependents);
  FDependentsSearched = true;
}

int TServiceInfo::DependentCount() {
  LoadDependents();
  return static_cast<int>(FDependents.size());
}

TServiceInfo* TServiceInfo::GetDependent(int aIndex) {
  LoadDependents();
  if (aIndex < 0 || aIndex >= static_cast<int>(FDependents.size())) {
    throw Exception("Index out of bounds");
  }
  return FDependents[static_cast<std::size_t>(aIndex)];
}

// Brings the service to a resting state, first waiting out a transition that is under way and then
// sending only the requests needed to get there.
void TServiceInfo::SetState(TServiceState aValue) {
  // A live entry refreshes inside State(); otherwise the stored status must be renewed here, or
  // the decision would rest on old data.
  if (!FLive) {
    RefreshStatus();
  }
  switch (State()) {
    case TServiceState::ssStartPending:
    case TServiceState::ssContinuePending:
      WaitForState(SERVICE_RUNNING);
      break;
    case TServiceState::ssStopPending:
      WaitForState(SERVICE_STOPPED);
      break;
    case TServiceState::ssPausePending:
      WaitForState(SERVICE_PAUSED);
      break;
    default:
      break;
  }
  // Read again, because the wait above has moved the service on and updated the stored status.
  const TServiceState state = State();
  switch (aValue) {
    case TServiceState::ssStopped:
      if (state != TServiceState::ssStopped) {
        ServiceStop(true);
      }
      break;
    case TServiceState::ssRunning:
      // A stopped service has to be started and a paused one continued; a running one needs
      // nothing.
      if (state == TServiceState::ssStopped) {
        ServiceStart(true);
      } else if (state == TServiceState::ssPaused) {
        ServiceContinue(true);
      }
      break;
    case TServiceState::ssPaused:
      if (state == TServiceState::ssStopped) {
        // Only a running service can be paused, so a stopped one is started first. The wait also
        // refreshes the stored status, in which ServicePause then looks for the accepted control.
        ServiceStart(true);
        try {
          ServicePause(true);
        } catch (...) {
          // Do not leave a service running that was asked to be paused.
          ServiceStop(true);
          throw;
        }
      } else if (state == TServiceState::ssRunning) {
        ServicePause(true);
      }
      break;
    // Pending states can be observed but not requested. The refusal comes only after any current
    // transition has been waited for.
    default:
      throw Exception("Cannot set a transitional state in TServiceInfo.");
  }
}

}  // namespace zorb
