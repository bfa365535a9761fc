/*
 * Builds the message texts of failed assertions and operating system errors and throws them as
 * their own exception kinds.
 */
#include "Platform/Exceptions.h"

#include <cstring>
#include <filesystem>

namespace zorb {

void Assert(bool aCondition, std::string_view aMessage, std::source_location aWhere) {
  if (aCondition) {
    return;
  }
  // Drops the folders: "/src/Platform/A.cpp" is reported as "A.cpp".
  const std::string unit = std::filesystem::path(aWhere.file_name()).filename().string();
  throw EAssertionFailed(std::string(aMessage) + " (" + unit + ", line " +
                         std::to_string(aWhere.line()) + ")");
}

void RaiseLastOSError(int aErrorCode, const std::string& aContext) {
  // Code 2 with context "open" reads "open: System Error.  Code: 2.", then "No such file or
  // directory" on a new line.
  std::string text =
      "System Error.  Code: " + std::to_string(aErrorCode) + ".\n" + std::strerror(aErrorCode);
  if (!aContext.empty()) {
    text = aContext + ": " + text;
  }
  throw EOSError(aErrorCode, text);
}

}  // namespace zorb
