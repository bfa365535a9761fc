// The command line of zorbdb, read before anything is opened:
//
//   zorbdb [-database:<path>] [-config:<file>] [-verbose]
//   zorbdb --help | --version
//   zorbdb /install | --install | /uninstall | --uninstall  [-database:<path>] [-config:<file>]
//
// -database and -config take the forms of ZORBDBINIT's database switch
// (-database:<path>, -database=<path>, -database <path>, /database <path>,
// any letter case); -verbose and /verbose likewise. What the program does
// besides serving is an action named by a switch of its own (kServerActions).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Exceptions.h"

namespace zorb::server {

// The program's exit codes.
inline constexpr int kExitStopped = 0;  // served and stopped cleanly, or an action done
inline constexpr int kExitFailed = 1;   // refused to start, or failed
inline constexpr int kExitUsage = 2;    // the command line or the configuration is wrong

// A command line that cannot be run as written; exit code 2.
class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

enum class TServerAction {
  Serve,      // no action switch: run until SIGTERM or SIGINT
  Help,       // --help, -h
  Version,    // --version
  Install,    // /install, --install: install the service (ServiceInstaller.h)
  Uninstall,  // /uninstall, --uninstall
};

// An action and the arguments that name it (exact, as written).
struct TActionSwitch {
  TServerAction Action;
  std::span<const std::string_view> Names;
};

// Every action switch the program takes.
std::span<const TActionSwitch> ServerActions();

struct TServerArguments {
  TServerAction Action = TServerAction::Serve;
  std::optional<std::string> Database;    // overrides the configuration's path
  std::optional<std::string> ConfigFile;  // default kDefaultConfigFile
  bool Verbose = false;
};

// Reads aArgs (without the program name). Raises EUsageError for an unknown
// argument, a switch given twice, two actions, an empty -database or -config
// value.
TServerArguments ParseServerArguments(const std::vector<std::string>& aArgs);

// The text --help prints.
std::string ServerUsage();

}  // namespace zorb::server
