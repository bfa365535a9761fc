// The zorbdb program: its command line, configuration, start-up, serving
// until SIGTERM or SIGINT, and shutdown. main is one call of RunZorbdb.
#pragma once

#include <string>
#include <vector>

namespace zorb::server {

// The name of the API socket in the runtime folder.
inline constexpr const char* kApiSocketName = "zorbdb.sock";

// Runs the program with aArgs (without the program name); returns its exit
// code (kExitStopped, kExitFailed, kExitUsage). Usage and configuration
// errors go to standard error; once the configuration is read, everything
// goes to the log on standard error.
int RunZorbdb(const std::vector<std::string>& aArgs);

}  // namespace zorb::server
