// The service-control layer: the operations of a service control manager with
// the contracts of the Windows service API (handles that may be null, a last-error
// code, the buffer-size protocol and the version check), so that callers written
// against that API run unchanged over any backend.
#pragma once

#include <cstdint>
#include <string>

namespace zorb {

// Opaque handles; null means failure (the reason is in GetLastError).
struct ScHandleTag;
struct ScLockTag;
using SC_HANDLE = ScHandleTag*;
using SC_LOCK = ScLockTag*;

// Error codes (Windows numbering).
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_INVALID_NAME = 123;
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
inline constexpr std::uint32_t ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
inline constexpr std::uint32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr std::uint32_t ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr std::uint32_t ERROR_SERVICE_DATABASE_LOCKED = 1055;
inline constexpr std::uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr std::uint32_t ERROR_SERVICE_DISABLED = 1058;
inline constexpr std::uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr std::uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr std::uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr std::uint32_t ERROR_EXCEPTION_IN_SERVICE = 1064;
inline constexpr std::uint32_t ERROR_DATABASE_DOES_NOT_EXIST = 1065;
inline constexpr std::uint32_t ERROR_SERVICE_SPECIFIC_ERROR = 1066;
inline constexpr std::uint32_t ERROR_SERVICE_DEPENDENCY_FAIL = 1068;
inline constexpr std::uint32_t ERROR_SERVICE_LOGON_FAILED = 1069;
inline constexpr std::uint32_t ERROR_INVALID_SERVICE_LOCK = 1071;
inline constexpr std::uint32_t ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr std::uint32_t ERROR_SERVICE_NEVER_STARTED = 1077;
inline constexpr std::uint32_t ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr std::uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;
inline constexpr std::uint32_t RPC_S_CALL_FAILED = 1726;

// Service types.
inline constexpr std::uint32_t SERVICE_KERNEL_DRIVER = 0x01;
inline constexpr std::uint32_t SERVICE_FILE_SYSTEM_DRIVER = 0x02;
inline constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr std::uint32_t SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr std::uint32_t SERVICE_WIN32 = 0x30;
inline constexpr std::uint32_t SERVICE_INTERACTIVE_PROCESS = 0x100;

// Current states.
inline constexpr std::uint32_t SERVICE_STOPPED = 1;
inline constexpr std::uint32_t SERVICE_START_PENDING = 2;
inline constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
inline constexpr std::uint32_t SERVICE_RUNNING = 4;
inline constexpr std::uint32_t SERVICE_CONTINUE_PENDING = 5;
inline constexpr std::uint32_t SERVICE_PAUSE_PENDING = 6;
inline constexpr std::uint32_t SERVICE_PAUSED = 7;

// State filters of the enumerations.
inline constexpr std::uint32_t SERVICE_ACTIVE = 1;
inline constexpr std::uint32_t SERVICE_INACTIVE = 2;
inline constexpr std::uint32_t SERVICE_STATE_ALL = 3;

// Controls accepted.
inline constexpr std::uint32_t SERVICE_ACCEPT_STOP = 0x1;
inline constexpr std::uint32_t SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;
inline constexpr std::uint32_t SERVICE_ACCEPT_SHUTDOWN = 0x4;

// Control codes.
inline constexpr std::uint32_t SERVICE_CONTROL_STOP = 1;
inline constexpr std::uint32_t SERVICE_CONTROL_PAUSE = 2;
inline constexpr std::uint32_t SERVICE_CONTROL_CONTINUE = 3;
inline constexpr std::uint32_t SERVICE_CONTROL_INTERROGATE = 4;

// Start types.
inline constexpr std::uint32_t SERVICE_BOOT_START = 0;
inline constexpr std::uint32_t SERVICE_SYSTEM_START = 1;
inline constexpr std::uint32_t SERVICE_AUTO_START = 2;
inline constexpr std::uint32_t SERVICE_DEMAND_START = 3;
inline constexpr std::uint32_t SERVICE_DISABLED = 4;

inline constexpr std::uint32_t SERVICE_ERROR_NORMAL = 1;
// "Leave this setting as it is" in ChangeServiceConfig.
inline constexpr std::uint32_t SERVICE_NO_CHANGE = 0xFFFFFFFF;

// Access rights on the service control manager.
inline constexpr std::uint32_t SC_MANAGER_CONNECT = 0x01;
inline constexpr std::uint32_t SC_MANAGER_CREATE_SERVICE = 0x02;
inline constexpr std::uint32_t SC_MANAGER_ENUMERATE_SERVICE = 0x04;
inline constexpr std::uint32_t SC_MANAGER_LOCK = 0x08;
inline constexpr std::uint32_t SC_MANAGER_QUERY_LOCK_STATUS = 0x10;

// Access rights on a service.
inline constexpr std::uint32_t SERVICE_QUERY_CONFIG = 0x01;
inline constexpr std::uint32_t SERVICE_CHANGE_CONFIG = 0x02;
inline constexpr std::uint32_t SERVICE_QUERY_STATUS = 0x04;
inline constexpr std::uint32_t SERVICE_ENUMERATE_DEPENDENTS = 0x08;
inline constexpr std::uint32_t SERVICE_START = 0x10;
inline constexpr std::uint32_t SERVICE_STOP = 0x20;
inline constexpr std::uint32_t SERVICE_PAUSE_CONTINUE = 0x40;
inline constexpr std::uint32_t SERVICE_INTERROGATE = 0x80;

inline constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

struct SERVICE_STATUS {
  std::uint32_t dwServiceType = 0;
  std::uint32_t dwCurrentState = 0;
  std::uint32_t dwControlsAccepted = 0;
  std::uint32_t dwWin32ExitCode = 0;
  std::uint32_t dwServiceSpecificExitCode = 0;
  std::uint32_t dwCheckPoint = 0;
  std::uint32_t dwWaitHint = 0;

  friend bool operator==(const SERVICE_STATUS&, const SERVICE_STATUS&) = default;
};

// One record of an enumeration; the texts (UTF-8) lie in the same buffer.
struct ENUM_SERVICE_STATUS {
  const char* lpServiceName = nullptr;
  const char* lpDisplayName = nullptr;
  SERVICE_STATUS ServiceStatus;
};

// A service's configuration; the texts (UTF-8) lie in the same buffer.
// lpDependencies is a list of texts each ended by a null, the list ended by one more.
struct QUERY_SERVICE_CONFIG {
  std::uint32_t dwServiceType = 0;
  std::uint32_t dwStartType = 0;
  std::uint32_t dwErrorControl = 0;
  const char* lpBinaryPathName = nullptr;
  const char* lpLoadOrderGroup = nullptr;
  std::uint32_t dwTagId = 0;
  const char* lpDependencies = nullptr;
  const char* lpServiceStartName = nullptr;
  const char* lpDisplayName = nullptr;
};

// The version record; callers set dwOSVersionInfoSize to its size (276 bytes).
struct OSVERSIONINFO {
  std::uint32_t dwOSVersionInfoSize = 0;
  std::uint32_t dwMajorVersion = 0;
  std::uint32_t dwMinorVersion = 0;
  std::uint32_t dwBuildNumber = 0;
  std::uint32_t dwPlatformId = 0;
  char16_t szCSDVersion[128] = {};
};
static_assert(sizeof(OSVERSIONINFO) == 276);

// Every operation that can fail returns false or a null handle and leaves the
// reason in GetLastError. Buffer-size protocol: when the buffer is too small the
// call fails with ERROR_MORE_DATA (enumerations) or ERROR_INSUFFICIENT_BUFFER
// (configuration) and aBytesNeeded holds the size that would do.
class IServiceControl {
 public:
  virtual ~IServiceControl() = default;

  virtual bool GetVersionEx(OSVERSIONINFO& aInfo) = 0;
  // aMachineName empty: the local machine; aDatabaseName null: the active database.
  virtual SC_HANDLE OpenSCManager(const std::string& aMachineName, const char* aDatabaseName,
                                  std::uint32_t aDesiredAccess) = 0;
  // The services of aServiceType in states aServiceState; aResumeHandle starts at 0
  // and, after ERROR_MORE_DATA, tells where a next call goes on.
  virtual bool EnumServicesStatus(SC_HANDLE aManager, std::uint32_t aServiceType,
                                  std::uint32_t aServiceState, ENUM_SERVICE_STATUS* aServices,
                                  std::uint32_t aBufSize, std::uint32_t& aBytesNeeded,
                                  std::uint32_t& aServicesReturned,
                                  std::uint32_t& aResumeHandle) = 0;
  virtual SC_HANDLE OpenService(SC_HANDLE aManager, const std::string& aServiceName,
                                std::uint32_t aDesiredAccess) = 0;
  virtual bool QueryServiceStatus(SC_HANDLE aService, SERVICE_STATUS& aStatus) = 0;
  virtual bool QueryServiceConfig(SC_HANDLE aService, QUERY_SERVICE_CONFIG* aConfig,
                                  std::uint32_t aBufSize, std::uint32_t& aBytesNeeded) = 0;
  virtual bool EnumDependentServices(SC_HANDLE aService, std::uint32_t aServiceState,
                                     ENUM_SERVICE_STATUS* aServices, std::uint32_t aBufSize,
                                     std::uint32_t& aBytesNeeded,
                                     std::uint32_t& aServicesReturned) = 0;
  virtual bool StartService(SC_HANDLE aService, std::uint32_t aNumArgs, const char** aArgs) = 0;
  virtual bool ControlService(SC_HANDLE aService, std::uint32_t aControl,
                              SERVICE_STATUS& aStatus) = 0;
  // SERVICE_NO_CHANGE and null pointers leave a setting as it is.
  virtual bool ChangeServiceConfig(SC_HANDLE aService, std::uint32_t aServiceType,
                                   std::uint32_t aStartType, std::uint32_t aErrorControl,
                                   const char* aBinaryPathName, const char* aLoadOrderGroup,
                                   std::uint32_t* aTagId, const char* aDependencies,
                                   const char* aServiceStartName, const char* aPassword,
                                   const char* aDisplayName) = 0;
  virtual SC_LOCK LockServiceDatabase(SC_HANDLE aManager) = 0;
  virtual bool UnlockServiceDatabase(SC_LOCK aLock) = 0;
  virtual bool CloseServiceHandle(SC_HANDLE aHandle) = 0;

  // The error code of the latest failed call.
  virtual std::uint32_t GetLastError() = 0;
  // The text for aErrorCode, the code of this backend's latest failure: the
  // system's text for the code (SysErrorMessage), followed by what the backend
  // knows of the cause, if anything. Not a platform call of its own.
  virtual std::string ErrorText(std::uint32_t aErrorCode) = 0;
  virtual void Sleep(std::uint32_t aMilliseconds) = 0;
};

// The system's text for a Windows error code; empty for a code it does not know.
std::string SysErrorMessage(std::uint32_t aErrorCode);
// Raises EOSError with aErrorCode and "System Error.  Code: <n>.\n<text>", the
// text being SysErrorMessage(aErrorCode).
[[noreturn]] void RaiseOSError(std::uint32_t aErrorCode);
// The same with a text of the caller's (IServiceControl::ErrorText).
[[noreturn]] void RaiseOSError(std::uint32_t aErrorCode, const std::string& aText);

}  // namespace zorb
