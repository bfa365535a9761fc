/*
 * Answers service-control calls from a list of entries, a table of handles and a virtual clock, so
 * code that drives services can run without touching real ones. A call from the interface
 * typically passes Enter, which journals it and may inject a failure, then resolves its handle
 * with Manager or ServiceOf, does its work and ends in Fail or Succeed. Pending states are not
 * driven by a timer: Settle works out from the clock how far a transition has come, so it has to
 * run before an entry's state is read. Only Sleep and AdvanceTime move the clock. Services must be
 * added before a handle to them can be opened, and handles refer to them by name.
 */
#include "support/InMemoryServiceControl.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "Platform/Exceptions.h"

namespace zorb {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes stay as they are. The text comes by
// value, so the caller's string is untouched.
std::string Upper(std::string aText) {
  for (char& c : aText) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return aText;
}

bool SameName(const std::string& aLeft, const std::string& aRight) {
  return Upper(aLeft) == Upper(aRight);
}

bool IsPending(std::uint32_t aState) {
  return aState == SERVICE_START_PENDING || aState == SERVICE_STOP_PENDING ||
         aState == SERVICE_CONTINUE_PENDING || aState == SERVICE_PAUSE_PENDING;
}

// Expects a pending state. The default branch serves SERVICE_PAUSE_PENDING, but would also turn a
// non-pending value into SERVICE_PAUSED, so callers check or pass a pending constant.
std::uint32_t EndStateOf(std::uint32_t aPendingState) {
  switch (aPendingState) {
    case SERVICE_START_PENDING:
    case SERVICE_CONTINUE_PENDING:
      return SERVICE_RUNNING;
    case SERVICE_STOP_PENDING:
      return SERVICE_STOPPED;
    default:
      return SERVICE_PAUSED;
  }
}

// Handles are plain numbers dressed as pointers. They serve as keys into fHandles and must not be
// dereferenced.
SC_HANDLE ToHandle(std::uintptr_t aId) {
  return reinterpret_cast<SC_HANDLE>(aId);
}
std::uintptr_t ToId(const void* aHandle) {
  return reinterpret_cast<std::uintptr_t>(aHandle);
}

// Copies aText to the end of the free area of an enumeration buffer.
const char* PlaceText(char*& aEnd, const std::string& aText) {
  // aEnd moves down by the text and its terminator, so "Foo" takes 4 bytes and the next text lands
  // just below it. There is no bounds check here: the caller must have made sure that the text
  // fits.
  aEnd -= aText.size() + 1;
  std::memcpy(aEnd, aText.c_str(), aText.size() + 1);
  return aEnd;
}

}  // namespace

const char* ScCallName(TScCall aCall) {
  // Indexed by the enumerator's value, so the names must stay in the order of TScCall. A call
  // added to the enum without a name here would leave a null pointer in its slot.
  static constexpr const char* kNames[ScCallCount] = {
      "GetVersionEx",          "OpenSCManager",       "EnumServicesStatus",
      "OpenService",           "QueryServiceStatus",  "QueryServiceConfig",
      "EnumDependentServices", "StartService",        "ControlService",
      "ChangeServiceConfig",   "LockServiceDatabase", "UnlockServiceDatabase",
      "CloseServiceHandle",    "GetLastError",        "Sleep"};
  return kNames[static_cast<std::size_t>(aCall)];
}

// --- set-up and inspection ---

void TInMemoryServiceControl::AddService(const TInMemoryService& aService) {
  // Find ignores case, so "Spooler" and "SPOOLER" count as the same name.
  Assert(!aService.Name.empty() && Find(aService.Name) == nullptr,
         "Internal Error (in-memory service name empty or taken: " + aService.Name + ")");
  // Each entry has its own heap block, so TEntry pointers and references stay valid when fServices
  // grows.
  auto entry = std::make_unique<TEntry>();
  entry->Def = aService;
  fServices.push_back(std::move(entry));
  // Runs after the entry is in the list because SetState looks it up by name. Going through
  // SetState gives a service added in a pending state its running transition.
  SetState(aService.Name, aService.State);
}

void TInMemoryServiceControl::RemoveService(const std::string& aName) {
  // Called for its assertion alone: removing an unknown service is an error in the test.
  Get(aName);
  // Handles open on the service stay in fHandles. Using one afterwards makes ServiceOf report
  // ERROR_SERVICE_MARKED_FOR_DELETE, and it can still be closed.
  std::erase_if(fServices, [&](const auto& aEntry) { return SameName(aEntry->Def.Name, aName); });
}

bool TInMemoryServiceControl::HasService(const std::string& aName) const {
  return Find(aName) != nullptr;
}

TInMemoryService& TInMemoryServiceControl::Service(const std::string& aName) {
  TEntry& entry = Get(aName);
  // Brings the state up to the current virtual time before handing it out. The reference points
  // into the entry and lasts until the service is removed.
  Settle(entry);
  return entry.Def;
}

void TInMemoryServiceControl::SetState(const std::string& aName, std::uint32_t aState) {
  TEntry& entry = Get(aName);
  // Drops any running transition first; a Target left behind would let a later Settle overwrite
  // the state set here. The exit codes of the last run are kept.
  entry.Target = 0;
  entry.CheckPoint = 0;
  entry.Def.State = aState;
  if (IsPending(aState)) {
    BeginTransition(entry, aState);
  }
}

SERVICE_STATUS TInMemoryServiceControl::Status(const std::string& aName) {
  // Bypasses Enter, so a test can look at a service without adding to the journal or using up an
  // injected failure.
  return StatusOf(Get(aName));
}

void TInMemoryServiceControl::FailCall(TScCall aCall, std::uint32_t aErrorCode,
                                       const TScFailure& aFailure) {
  // Rules are tried in the order they were added, and the first one that applies decides the error
  // code.
  fFailures.push_back({aCall, aErrorCode, aFailure});
}

std::uint32_t TInMemoryServiceControl::CallCount(TScCall aCall) const {
  return fCounts[static_cast<std::size_t>(aCall)];
}

std::vector<TScCallRecord> TInMemoryServiceControl::Calls(TScCall aCall) const {
  std::vector<TScCallRecord> result;
  std::copy_if(fJournal.begin(), fJournal.end(), std::back_inserter(result),
               [&](const TScCallRecord& aRecord) { return aRecord.Call == aCall; });
  return result;
}

void TInMemoryServiceControl::ClearJournal() {
  // Failure rules, handle counts and the total time slept are not reset.
  fJournal.clear();
  fCounts.fill(0);
}

// --- the model ---

TInMemoryServiceControl::TEntry* TInMemoryServiceControl::Find(const std::string& aName) {
  for (auto& entry : fServices) {
    if (SameName(entry->Def.Name, aName)) {
      return entry.get();
    }
  }
  return nullptr;
}

const TInMemoryServiceControl::TEntry* TInMemoryServiceControl::Find(
    const std::string& aName) const {
  // The cast is sound because the other overload only reads the list; the result becomes const
  // again on return.
  return const_cast<TInMemoryServiceControl*>(this)->Find(aName);
}

TInMemoryServiceControl::TEntry& TInMemoryServiceControl::Get(const std::string& aName) {
  TEntry* entry = Find(aName);
  Assert(entry != nullptr, "Internal Error (no in-memory service " + aName + ")");
  return *entry;
}

void TInMemoryServiceControl::BeginTransition(TEntry& aEntry, std::uint32_t aPendingState) {
  // State and Target are set together: the state is what callers see until Settle replaces it with
  // Target. A stop begun at 5000 ms stores SERVICE_STOP_PENDING, target SERVICE_STOPPED, start
  // 5000 and check point 1.
  aEntry.Def.State = aPendingState;
  aEntry.Target = EndStateOf(aPendingState);
  aEntry.TransitionStart = fNow;
  aEntry.CheckPoint = 1;
}

void TInMemoryServiceControl::Settle(TEntry& aEntry) {
  // Zero can mean "no transition" because the end states SERVICE_STOPPED, SERVICE_RUNNING and
  // SERVICE_PAUSED are all nonzero.
  if (aEntry.Target == 0) {
    return;
  }
  const TPendingBehaviour& pending = aEntry.Def.Pending;
  // Progress depends on the time passed and not on how often the service is queried, so one long
  // sleep and several short ones of the same total lead to the same check point.
  const std::uint64_t elapsed = fNow - aEntry.TransitionStart;
  // With 3 check points of 1000 ms, 0 ms gives 1, 2500 ms gives 3 and 3000 ms gives 4, which is
  // past the last and ends the transition. A step of 0 goes past the last at once and avoids
  // dividing by zero. The sum is 64 bits wide so that the largest CheckPoints cannot wrap to 0.
  std::uint64_t checkPoint =
      pending.StepMs == 0 ? std::uint64_t{pending.CheckPoints} + 1 : 1 + elapsed / pending.StepMs;
  // A freeze point beyond the last check point has no effect: with 3 check points, a freeze at 5
  // lets the transition finish normally.
  const bool frozen =
      pending.FreezeAtCheckPoint != 0 && pending.FreezeAtCheckPoint <= pending.CheckPoints;
  if (frozen) {
    checkPoint = std::min<std::uint64_t>(checkPoint, pending.FreezeAtCheckPoint);
  }
  // Tested after the freeze, so a start frozen at 1 does not reach a fallback at 2. Tested before
  // the normal end, so a long sleep cannot jump over the fallback: at check point 11 of 3, a
  // fallback at 2 still leaves the service stopped.
  if (aEntry.Def.State == SERVICE_START_PENDING && pending.FallBackAtCheckPoint != 0 &&
      checkPoint >= pending.FallBackAtCheckPoint) {
    aEntry.Def.State = SERVICE_STOPPED;
    aEntry.Target = 0;
    aEntry.CheckPoint = 0;
    // This code tells the caller to look at the service-specific exit code, which carries the
    // configured value. Both stay until the next accepted StartService clears them.
    aEntry.ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    aEntry.SpecificExitCode = pending.FallBackExitCode;
    return;
  }
  if (!frozen && checkPoint > pending.CheckPoints) {
    aEntry.Def.State = aEntry.Target;
    aEntry.Target = 0;
    aEntry.CheckPoint = 0;
    return;
  }
  // The narrowing loses nothing: at this point the value is no larger than CheckPoints, which is
  // itself 32 bits wide.
  aEntry.CheckPoint = static_cast<std::uint32_t>(checkPoint);
}

SERVICE_STATUS TInMemoryServiceControl::StatusOf(TEntry& aEntry) {
  Settle(aEntry);
  SERVICE_STATUS status;
  status.dwServiceType = aEntry.Def.ServiceType;
  status.dwCurrentState = aEntry.Def.State;
  // Stopped and pending services report no accepted controls, in line with ControlService, which
  // refuses controls in those states.
  const bool settled = aEntry.Def.State == SERVICE_RUNNING || aEntry.Def.State == SERVICE_PAUSED;
  status.dwControlsAccepted = settled ? aEntry.Def.ControlsAccepted : 0;
  status.dwWin32ExitCode = aEntry.ExitCode;
  status.dwServiceSpecificExitCode = aEntry.SpecificExitCode;
  if (IsPending(aEntry.Def.State)) {
    status.dwCheckPoint = aEntry.CheckPoint;
    status.dwWaitHint = aEntry.Def.Pending.WaitHint;
  }
  return status;
}

// --- call plumbing ---

bool TInMemoryServiceControl::Enter(TScCall aCall, const std::string& aService,
                                    std::uint32_t aArgument) {
  // Counting and journaling come before the failure rules, so a call that is made to fail is still
  // recorded. The record starts as not succeeded and stays so unless Succeed is reached.
  ++fCounts[static_cast<std::size_t>(aCall)];
  fJournal.push_back({aCall, aService, aArgument, false});
  for (TRule& rule : fFailures) {
    if (rule.Call != aCall || rule.Failure.Times == 0) {
      continue;
    }
    if (!rule.Failure.Service.empty() && !SameName(rule.Failure.Service, aService)) {
      continue;
    }
    // A match that is skipped goes on to the next rule, which may still fail the same call. With
    // Skip 1 and Times 2, the first match passes, the second and third fail, and from the fourth
    // on the rule is spent.
    if (rule.Failure.Skip > 0) {
      --rule.Failure.Skip;
      continue;
    }
    // Always is a marker and is not counted down, so such a rule lasts until ClearFailures.
    if (rule.Failure.Times != TScFailure::Always) {
      --rule.Failure.Times;
    }
    fLastError = rule.ErrorCode;
    return true;
  }
  return false;
}

bool TInMemoryServiceControl::Fail(std::uint32_t aErrorCode) {
  // Returns false so that a bool call can end with "return Fail(code)". Calls that return a handle
  // ignore the result and return null themselves.
  fLastError = aErrorCode;
  return false;
}

bool TInMemoryServiceControl::Succeed() {
  // Marks the newest record, so nothing else may be journaled between a call's Enter and its
  // Succeed. The last error is left alone, so after a success GetLastError still gives the earlier
  // code.
  fJournal.back().Succeeded = true;
  return true;
}

const TInMemoryServiceControl::THandle* TInMemoryServiceControl::Manager(SC_HANDLE aHandle,
                                                                         std::uint32_t aRight) {
  auto it = fHandles.find(ToId(aHandle));
  // A service handle is refused here just as an unknown one is. A null handle is unknown too,
  // since ids start at 0x1000.
  if (it == fHandles.end() || !it->second.IsManager) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Every bit of aRight must have been asked for when the handle was opened. The mask is compared
  // as given, with no mapping of generic rights.
  if ((it->second.Access & aRight) != aRight) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return &it->second;
}

TInMemoryServiceControl::TEntry* TInMemoryServiceControl::ServiceOf(SC_HANDLE aHandle,
                                                                    std::uint32_t aRight) {
  auto it = fHandles.find(ToId(aHandle));
  if (it == fHandles.end() || it->second.IsManager) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((it->second.Access & aRight) != aRight) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Looked up by name on each use instead of keeping a pointer, which would dangle after
  // RemoveService. A service added again under the same name is reached by the old handles.
  TEntry* entry = Find(it->second.Service);
  if (entry == nullptr) {
    Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  }
  return entry;
}

std::string TInMemoryServiceControl::ServiceNameOf(SC_HANDLE aHandle) const {
  // Gives an empty name for unknown handles and for manager handles. It sets no error, because
  // callers use it to fill the journal before the handle is checked.
  auto it = fHandles.find(ToId(aHandle));
  return it == fHandles.end() ? std::string() : it->second.Service;
}

SC_HANDLE TInMemoryServiceControl::NewHandle(const THandle& aHandle) {
  // Ids are not reused, so a closed handle stays invalid instead of coming to mean a later one.
  // Locks draw from the same counter, which keeps their ids distinct from handles.
  const std::uintptr_t id = fNextHandle;
  fNextHandle += 8;
  fHandles.emplace(id, aHandle);
  ++fHandlesOpened;
  return ToHandle(id);
}

TInMemoryServiceControl::TPacked TInMemoryServiceControl::Pack(const std::vector<TEntry*>& aEntries,
                                                               std::size_t aFirst,
                                                               ENUM_SERVICE_STATUS* aBuffer,
                                                               std::uint32_t aBufSize) {
  // The space for one entry is its fixed record plus both texts with their terminators.
  auto sizeOf = [](const TEntry* aEntry) {
    return static_cast<std::uint32_t>(sizeof(ENUM_SERVICE_STATUS) + aEntry->Def.Name.size() + 1 +
                                      aEntry->Def.DisplayName.size() + 1);
  };
  TPacked packed;
  std::uint32_t used = 0;
  // Records fill the buffer from the front while texts fill it from the back. With a null buffer
  // the loop below does not run, and the result is just the space that all entries from aFirst on
  // would need.
  char* textEnd = aBuffer == nullptr ? nullptr : reinterpret_cast<char*>(aBuffer) + aBufSize;
  std::size_t i = aFirst;
  for (; i < aEntries.size() && aBuffer != nullptr; ++i) {
    const std::uint32_t size = sizeOf(aEntries[i]);
    // Stopping here keeps records and texts from meeting. If two entries need 60 and 70 bytes, a
    // buffer of 100 takes the first and leaves Returned 1, Remaining 1 and Needed 70.
    if (used + size > aBufSize) {
      break;
    }
    // Creates the record object in the caller's raw bytes before its fields are assigned.
    auto* record = new (&aBuffer[packed.Returned]) ENUM_SERVICE_STATUS;
    record->lpServiceName = PlaceText(textEnd, aEntries[i]->Def.Name);
    record->lpDisplayName = PlaceText(textEnd, aEntries[i]->Def.DisplayName);
    record->ServiceStatus = StatusOf(*aEntries[i]);
    used += size;
    ++packed.Returned;
  }
  packed.Remaining = static_cast<std::uint32_t>(aEntries.size() - i);
  // Needed covers only the entries that were not placed, not the whole list.
  for (; i < aEntries.size(); ++i) {
    packed.Needed += sizeOf(aEntries[i]);
  }
  return packed;
}

// --- IServiceControl ---

bool TInMemoryServiceControl::GetVersionEx(OSVERSIONINFO& aInfo) {
  if (Enter(TScCall::GetVersionEx, {}, aInfo.dwOSVersionInfoSize)) {
    return false;
  }
  // The caller must fill in the size field before the call, as with the Windows function.
  if (aInfo.dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  aInfo.dwMajorVersion = 10;
  aInfo.dwMinorVersion = 0;
  aInfo.dwBuildNumber = 19045;
  aInfo.dwPlatformId = fPlatformId;
  std::fill(std::begin(aInfo.szCSDVersion), std::end(aInfo.szCSDVersion), u'\0');
  return Succeed();
}

SC_HANDLE TInMemoryServiceControl::OpenSCManager(const std::string& aMachineName,
                                                 const char* aDatabaseName,
                                                 std::uint32_t aDesiredAccess) {
  if (Enter(TScCall::OpenSCManager, {}, aDesiredAccess)) {
    return nullptr;
  }
  // An empty name means the local machine. While no machine name has been set, any other name is
  // reported as unreachable.
  if (!aMachineName.empty() && !(SameName(aMachineName, fMachineName) && !fMachineName.empty())) {
    Fail(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  // A null database name selects the default database.
  if (aDatabaseName != nullptr && !SameName(aDatabaseName, "ServicesActive")) {
    Fail(ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  Succeed();
  // The requested access is granted unchecked and stored; the calls that use the handle test it.
  return NewHandle({true, {}, aDesiredAccess});
}

bool TInMemoryServiceControl::EnumServicesStatus(
    SC_HANDLE aManager, std::uint32_t aServiceType, std::uint32_t aServiceState,
    ENUM_SERVICE_STATUS* aServices, std::uint32_t aBufSize, std::uint32_t& aBytesNeeded,
    std::uint32_t& aServicesReturned, std::uint32_t& aResumeHandle) {
  // Cleared before Enter so that the caller sees zeros after an injected failure as well.
  aBytesNeeded = 0;
  aServicesReturned = 0;
  if (Enter(TScCall::EnumServicesStatus, {}, aServiceState)) {
    return false;
  }
  if (Manager(aManager, SC_MANAGER_ENUMERATE_SERVICE) == nullptr) {
    return false;
  }
  // The filter must be SERVICE_ACTIVE, SERVICE_INACTIVE or both, which are the values 1 to 3. A
  // null buffer is accepted only with size 0, as a query for the space needed.
  if (aServiceState < SERVICE_ACTIVE || aServiceState > SERVICE_STATE_ALL ||
      (aServices == nullptr && aBufSize != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::vector<TEntry*> matching;
  for (auto& entry : fServices) {
    // Settled before filtering, so a stop whose time has run out counts as inactive. A service
    // still pending counts as active.
    Settle(*entry);
    const bool stopped = entry->Def.State == SERVICE_STOPPED;
    const bool wanted =
        stopped ? (aServiceState & SERVICE_INACTIVE) != 0 : (aServiceState & SERVICE_ACTIVE) != 0;
    if ((entry->Def.ServiceType & aServiceType) != 0 && wanted) {
      matching.push_back(entry.get());
    }
  }
  // The resume handle is an index into the matching list, which is built anew on each call, so it
  // fits only the same filters and unchanged services. An index past the end is cut back and
  // yields an empty, successful result.
  const TPacked packed =
      Pack(matching, std::min<std::size_t>(aResumeHandle, matching.size()), aServices, aBufSize);
  aServicesReturned = packed.Returned;
  // A partly filled buffer is reported as a failure with ERROR_MORE_DATA, though its records are
  // usable. If 2 of 5 services fit, the resume handle goes from 0 to 2 and the next call starts at
  // the third.
  if (packed.Remaining > 0) {
    aResumeHandle += packed.Returned;
    aBytesNeeded = packed.Needed;
    return Fail(ERROR_MORE_DATA);
  }
  aResumeHandle = 0;
  return Succeed();
}

SC_HANDLE TInMemoryServiceControl::OpenService(SC_HANDLE aManager, const std::string& aServiceName,
                                               std::uint32_t aDesiredAccess) {
  if (Enter(TScCall::OpenService, aServiceName, aDesiredAccess)) {
    return nullptr;
  }
  if (Manager(aManager, SC_MANAGER_CONNECT) == nullptr) {
    return nullptr;
  }
  if (aServiceName.empty()) {
    Fail(ERROR_INVALID_NAME);
    return nullptr;
  }
  TEntry* entry = Find(aServiceName);
  if (entry == nullptr) {
    Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  Succeed();
  // Keeps the name as the service defines it. Later calls on the handle are journaled with that
  // spelling, while this call's record has the caller's.
  return NewHandle({false, entry->Def.Name, aDesiredAccess});
}

bool TInMemoryServiceControl::QueryServiceStatus(SC_HANDLE aService, SERVICE_STATUS& aStatus) {
  if (Enter(TScCall::QueryServiceStatus, ServiceNameOf(aService), 0)) {
    return false;
  }
  TEntry* entry = ServiceOf(aService, SERVICE_QUERY_STATUS);
  if (entry == nullptr) {
    return false;
  }
  aStatus = StatusOf(*entry);
  return Succeed();
}

bool TInMemoryServiceControl::QueryServiceConfig(SC_HANDLE aService, QUERY_SERVICE_CONFIG* aConfig,
                                                 std::uint32_t aBufSize,
                                                 std::uint32_t& aBytesNeeded) {
  aBytesNeeded = 0;
  if (Enter(TScCall::QueryServiceConfig, ServiceNameOf(aService), aBufSize)) {
    return false;
  }
  TEntry* entry = ServiceOf(aService, SERVICE_QUERY_CONFIG);
  if (entry == nullptr) {
    return false;
  }
  const TInMemoryService& def = entry->Def;
  // The texts: binary path, load order group, dependencies (an empty list), account, display name.
  const std::uint32_t needed =
      static_cast<std::uint32_t>(sizeof(QUERY_SERVICE_CONFIG) + def.BinaryPath.size() + 1 + 1 + 2 +
                                 def.Account.size() + 1 + def.DisplayName.size() + 1);
  // A null buffer serves as a size query. With path "a.exe", account "LocalSystem" and display
  // name "Foo", the texts add 6 + 1 + 2 + 12 + 4 = 25 bytes to the structure.
  if (aConfig == nullptr || aBufSize < needed) {
    aBytesNeeded = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  auto* config = new (aConfig) QUERY_SERVICE_CONFIG;
  config->dwServiceType = def.ServiceType;
  config->dwStartType = def.StartType;
  config->dwErrorControl = SERVICE_ERROR_NORMAL;
  // Texts are placed down from the end of the caller's buffer, so a buffer larger than needed has
  // its gap between the structure and the texts.
  char* textEnd = reinterpret_cast<char*>(aConfig) + aBufSize;
  config->lpBinaryPathName = PlaceText(textEnd, def.BinaryPath);
  config->lpLoadOrderGroup = PlaceText(textEnd, std::string());
  // An empty list of strings is written as two terminators.
  textEnd -= 2;
  textEnd[0] = textEnd[1] = '\0';
  config->lpDependencies = textEnd;
  config->lpServiceStartName = PlaceText(textEnd, def.Account);
  config->lpDisplayName = PlaceText(textEnd, def.DisplayName);
  return Succeed();
}

bool TInMemoryServiceControl::EnumDependentServices(SC_HANDLE aService, std::uint32_t aServiceState,
                                                    ENUM_SERVICE_STATUS* aServices,
                                                    std::uint32_t aBufSize,
                                                    std::uint32_t& aBytesNeeded,
                                                    std::uint32_t& aServicesReturned) {
  aBytesNeeded = 0;
  aServicesReturned = 0;
  if (Enter(TScCall::EnumDependentServices, ServiceNameOf(aService), aServiceState)) {
    return false;
  }
  TEntry* entry = ServiceOf(aService, SERVICE_ENUMERATE_DEPENDENTS);
  if (entry == nullptr) {
    return false;
  }
  if (aServiceState < SERVICE_ACTIVE || aServiceState > SERVICE_STATE_ALL ||
      (aServices == nullptr && aBufSize != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::vector<TEntry*> dependents;
  for (const std::string& name : entry->Def.Dependents) {
    TEntry* dependent = Find(name);
    // A dependent that is named but was not added, or was removed since, is passed over.
    if (dependent == nullptr) {
      continue;
    }
    Settle(*dependent);
    const bool stopped = dependent->Def.State == SERVICE_STOPPED;
    if (stopped ? (aServiceState & SERVICE_INACTIVE) != 0 : (aServiceState & SERVICE_ACTIVE) != 0) {
      dependents.push_back(dependent);
    }
  }
  // All or nothing: a buffer too small returns no records.
  const TPacked fits = Pack(dependents, 0, nullptr, 0);
  if (fits.Needed > aBufSize) {
    aBytesNeeded = fits.Needed;
    return Fail(ERROR_MORE_DATA);
  }
  aServicesReturned = Pack(dependents, 0, aServices, aBufSize).Returned;
  return Succeed();
}

bool TInMemoryServiceControl::StartService(SC_HANDLE aService, std::uint32_t aNumArgs,
                                           const char** aArgs) {
  if (Enter(TScCall::StartService, ServiceNameOf(aService), aNumArgs)) {
    return false;
  }
  TEntry* entry = ServiceOf(aService, SERVICE_START);
  if (entry == nullptr) {
    return false;
  }
  // The arguments themselves are not kept; the journal holds just their number.
  if (aNumArgs > 0 && aArgs == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  Settle(*entry);
  // Pending and paused services also get this error, since anything but stopped counts as running.
  if (entry->Def.State != SERVICE_STOPPED) {
    return Fail(ERROR_SERVICE_ALREADY_RUNNING);
  }
  if (entry->Def.StartType == SERVICE_DISABLED) {
    return Fail(ERROR_SERVICE_DISABLED);
  }
  // Clears what an earlier failed start left behind, so its exit codes are not taken for those of
  // the new run.
  entry->ExitCode = 0;
  entry->SpecificExitCode = 0;
  // Success means the start was accepted, not that the service runs. With the default behaviour it
  // is running 3000 ms of virtual time later.
  BeginTransition(*entry, SERVICE_START_PENDING);
  return Succeed();
}

bool TInMemoryServiceControl::ControlService(SC_HANDLE aService, std::uint32_t aControl,
                                             SERVICE_STATUS& aStatus) {
  if (Enter(TScCall::ControlService, ServiceNameOf(aService), aControl)) {
    return false;
  }
  // The right depends on the control, so an unknown control is refused before the handle is looked
  // at.
  std::uint32_t right = 0;
  switch (aControl) {
    case SERVICE_CONTROL_STOP:
      right = SERVICE_STOP;
      break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      right = SERVICE_PAUSE_CONTINUE;
      break;
    case SERVICE_CONTROL_INTERROGATE:
      right = SERVICE_INTERROGATE;
      break;
    default:
      return Fail(ERROR_INVALID_SERVICE_CONTROL);
  }
  TEntry* entry = ServiceOf(aService, right);
  if (entry == nullptr) {
    return false;
  }
  // The state is judged before the accepted controls, so even an interrogation fails for a stopped
  // or pending service. aStatus is written only on success.
  Settle(*entry);
  const std::uint32_t state = entry->Def.State;
  if (state == SERVICE_STOPPED) {
    return Fail(ERROR_SERVICE_NOT_ACTIVE);
  }
  if (IsPending(state)) {
    return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  }
  const std::uint32_t accepted = entry->Def.ControlsAccepted;
  switch (aControl) {
    case SERVICE_CONTROL_STOP:
      if ((accepted & SERVICE_ACCEPT_STOP) == 0) {
        return Fail(ERROR_INVALID_SERVICE_CONTROL);
      }
      // A dependent that is still stopping blocks the stop as well. StatusOf settles it first, so
      // one whose stop has run its time no longer does.
      for (const std::string& name : entry->Def.Dependents) {
        TEntry* dependent = Find(name);
        if (dependent != nullptr && StatusOf(*dependent).dwCurrentState != SERVICE_STOPPED) {
          return Fail(ERROR_DEPENDENT_SERVICES_RUNNING);
        }
      }
      BeginTransition(*entry, SERVICE_STOP_PENDING);
      break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
      if ((accepted & SERVICE_ACCEPT_PAUSE_CONTINUE) == 0) {
        return Fail(ERROR_INVALID_SERVICE_CONTROL);
      }
      // Pausing a paused service or continuing a running one starts no transition but still
      // succeeds.
      if (aControl == SERVICE_CONTROL_PAUSE && state == SERVICE_RUNNING) {
        BeginTransition(*entry, SERVICE_PAUSE_PENDING);
      } else if (aControl == SERVICE_CONTROL_CONTINUE && state == SERVICE_PAUSED) {
        BeginTransition(*entry, SERVICE_CONTINUE_PENDING);
      }
      break;
    // SERVICE_CONTROL_INTERROGATE changes nothing and just gets the status below.
    default:
      break;
  }
  // Taken after the transition begins, so a stop normally reports SERVICE_STOP_PENDING at check
  // point 1. With a StepMs of 0 it already reports SERVICE_STOPPED.
  aStatus = StatusOf(*entry);
  return Succeed();
}

bool TInMemoryServiceControl::ChangeServiceConfig(
    SC_HANDLE aService, std::uint32_t aServiceType, std::uint32_t aStartType,
    std::uint32_t aErrorControl, const char* aBinaryPathName, const char* /*aLoadOrderGroup*/,
    std::uint32_t* aTagId, const char* /*aDependencies*/, const char* aServiceStartName,
    const char* /*aPassword*/, const char* aDisplayName) {
  if (Enter(TScCall::ChangeServiceConfig, ServiceNameOf(aService), aStartType)) {
    return false;
  }
  TEntry* entry = ServiceOf(aService, SERVICE_CHANGE_CONFIG);
  if (entry == nullptr) {
    return false;
  }
  const bool typeValid = aServiceType == SERVICE_NO_CHANGE || (aServiceType & SERVICE_WIN32) != 0;
  const bool startValid = aStartType == SERVICE_NO_CHANGE || aStartType <= SERVICE_DISABLED;
  const bool errorValid = aErrorControl == SERVICE_NO_CHANGE || aErrorControl <= 3;
  // All numbers are checked before anything is stored, so a refused call leaves the configuration
  // as it was. A tag cannot be asked for. The error control is checked but not kept:
  // QueryServiceConfig reports SERVICE_ERROR_NORMAL regardless.
  if (!typeValid || !startValid || !errorValid || aTagId != nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  TInMemoryService& def = entry->Def;
  if (aServiceType != SERVICE_NO_CHANGE) {
    def.ServiceType = aServiceType;
  }
  if (aStartType != SERVICE_NO_CHANGE) {
    def.StartType = aStartType;
  }
  // A null text means "leave unchanged", while an empty one replaces the old value.
  if (aBinaryPathName != nullptr) {
    def.BinaryPath = aBinaryPathName;
  }
  if (aServiceStartName != nullptr) {
    def.Account = aServiceStartName;
  }
  if (aDisplayName != nullptr) {
    def.DisplayName = aDisplayName;
  }
  return Succeed();
}

SC_LOCK TInMemoryServiceControl::LockServiceDatabase(SC_HANDLE aManager) {
  if (Enter(TScCall::LockServiceDatabase, {}, 0)) {
    return nullptr;
  }
  if (Manager(aManager, SC_MANAGER_LOCK) == nullptr) {
    return nullptr;
  }
  // There is a single lock for all connections, so its holder cannot take it a second time either.
  if (fLock != 0) {
    Fail(ERROR_SERVICE_DATABASE_LOCKED);
    return nullptr;
  }
  // The lock is not entered in fHandles, so OpenHandleCount leaves it out and CloseServiceHandle
  // does not accept it.
  fLock = fNextHandle;
  fNextHandle += 8;
  fLockOwner = ToId(aManager);
  Succeed();
  return reinterpret_cast<SC_LOCK>(fLock);
}

bool TInMemoryServiceControl::UnlockServiceDatabase(SC_LOCK aLock) {
  if (Enter(TScCall::UnlockServiceDatabase, {}, 0)) {
    return false;
  }
  // The test for 0 is needed because a null lock converts to 0 and would otherwise match the
  // unlocked state.
  if (fLock == 0 || ToId(aLock) != fLock) {
    return Fail(ERROR_INVALID_SERVICE_LOCK);
  }
  fLock = 0;
  fLockOwner = 0;
  return Succeed();
}

bool TInMemoryServiceControl::CloseServiceHandle(SC_HANDLE aHandle) {
  // The name is read before the handle is erased, while it can still be found.
  if (Enter(TScCall::CloseServiceHandle, ServiceNameOf(aHandle), 0)) {
    return false;
  }
  auto it = fHandles.find(ToId(aHandle));
  if (it == fHandles.end()) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  fHandles.erase(it);
  ++fHandlesClosed;
  // The lock belongs to the connection that took it.
  if (fLock != 0 && fLockOwner == ToId(aHandle)) {
    fLock = 0;
    fLockOwner = 0;
  }
  return Succeed();
}

std::string TInMemoryServiceControl::ErrorText(std::uint32_t aErrorCode) {
  return SysErrorMessage(aErrorCode);
}

std::uint32_t TInMemoryServiceControl::GetLastError() {
  // Does not go through Enter, because a matching failure rule would replace the very error being
  // asked for. Reading the error does not clear it.
  ++fCounts[static_cast<std::size_t>(TScCall::GetLastError)];
  fJournal.push_back({TScCall::GetLastError, {}, fLastError, true});
  return fLastError;
}

void TInMemoryServiceControl::Sleep(std::uint32_t aMilliseconds) {
  Enter(TScCall::Sleep, {}, aMilliseconds);
  // Pending services move on when they are next settled. fSlept counts time passed here alone,
  // while fNow also includes AdvanceTime.
  fNow += aMilliseconds;
  fSlept += aMilliseconds;
  Succeed();
}

}  // namespace zorb
