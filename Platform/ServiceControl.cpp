/*
 * Turns Windows error codes into their texts and into exceptions. SysErrorMessage is a fixed
 * table, and both RaiseOSError overloads end in the one taking a text, which builds the message
 * and throws. Callers with their own wording pass it directly; the others get the table's text.
 */
#include "Platform/ServiceControl.h"

#include <string>

#include "Platform/Exceptions.h"

namespace zorb {

std::string SysErrorMessage(std::uint32_t aErrorCode) {
  // The texts the system gives for the codes a service-control backend reports.
  switch (aErrorCode) {
    // RaiseOSError never shows this text: for code 0 it throws its own message instead.
    case ERROR_SUCCESS:
      return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_HANDLE:
      return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    case ERROR_CALL_NOT_IMPLEMENTED:
      return "This function is not supported on this system.";
    case ERROR_INSUFFICIENT_BUFFER:
      return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME:
      return "The filename, directory name, or volume label syntax is incorrect.";
    // Enumerations report a short buffer with this code, while a configuration query uses
    // ERROR_INSUFFICIENT_BUFFER, so callers must test for the one that fits the call.
    case ERROR_MORE_DATA:
      return "More data is available.";
    case ERROR_DEPENDENT_SERVICES_RUNNING:
      return "A stop control has been sent to a service that other running services are "
             "dependent on.";
    case ERROR_INVALID_SERVICE_CONTROL:
      return "The requested control is not valid for this service.";
    case ERROR_SERVICE_REQUEST_TIMEOUT:
      return "The service did not respond to the start or control request in a timely "
             "fashion.";
    case ERROR_SERVICE_DATABASE_LOCKED:
      return "The service database is locked.";
    case ERROR_SERVICE_ALREADY_RUNNING:
      return "An instance of the service is already running.";
    // This is error 1058, not the start type SERVICE_DISABLED, which is 4.
    case ERROR_SERVICE_DISABLED:
      return "The service cannot be started, either because it is disabled or because it has "
             "no enabled devices associated with it.";
    case ERROR_SERVICE_DOES_NOT_EXIST:
      return "The specified service does not exist as an installed service.";
    case ERROR_SERVICE_CANNOT_ACCEPT_CTRL:
      return "The service cannot accept control messages at this time.";
    case ERROR_SERVICE_NOT_ACTIVE:
      return "The service has not been started.";
    case ERROR_DATABASE_DOES_NOT_EXIST:
      return "The database specified does not exist.";
    case ERROR_EXCEPTION_IN_SERVICE:
      return "An exception occurred in the service when handling the control request.";
    case ERROR_SERVICE_SPECIFIC_ERROR:
      return "The service has returned a service-specific error code.";
    case ERROR_SERVICE_DEPENDENCY_FAIL:
      return "The dependency service or group failed to start.";
    case ERROR_SERVICE_LOGON_FAILED:
      return "The service did not start due to a logon failure.";
    case ERROR_INVALID_SERVICE_LOCK:
      return "The specified service database lock is invalid.";
    case ERROR_SERVICE_MARKED_FOR_DELETE:
      return "The specified service has been marked for deletion.";
    case ERROR_SERVICE_NEVER_STARTED:
      return "No attempts to start the service have been made since the last boot.";
    case RPC_S_SERVER_UNAVAILABLE:
      return "The RPC server is unavailable.";
    case RPC_S_CALL_FAILED:
      return "The remote procedure call failed.";
    // An unlisted code gives an empty string rather than a failure, so the number can still be
    // reported: 9999 raises "System Error.  Code: 9999." followed by a bare line break.
    default:
      return {};
  }
}

void RaiseOSError(std::uint32_t aErrorCode) {
  RaiseOSError(aErrorCode, SysErrorMessage(aErrorCode));
}

void RaiseOSError(std::uint32_t aErrorCode, const std::string& aText) {
  // Zero is caught before the message is built, so aText is dropped and the exception carries code
  // 0.
  if (aErrorCode == ERROR_SUCCESS) {
    // A failure without a recorded reason.
    throw EOSError(0, "A call to an OS function failed");
  }
  // Code 5 with the table's text gives "System Error.  Code: 5." and, on the next line, "Access is
  // denied." The listed codes reach at most 1726, so the cast to int keeps them unchanged.
  throw EOSError(static_cast<int>(aErrorCode),
                 "System Error.  Code: " + std::to_string(aErrorCode) + ".\n" + aText);
}

}  // namespace zorb
