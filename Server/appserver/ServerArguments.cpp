/*
 * Turns the argument list into a TServerArguments in one pass from left to right, and holds the
 * help text. Each argument is tried as an action, then as a switch with a value, then as -verbose;
 * what is left over is a usage error. The table kActions drives both the parsing and the list that
 * ServerActions hands out. Nothing here opens a file or checks that a path exists.
 */
#include "Server/appserver/ServerArguments.h"

#include <array>

#include "Platform/CommandLine.h"
#include "Server/appserver/ServerConfig.h"

namespace zorb::server {

namespace {

constexpr std::string_view kHelpNames[] = {"--help", "-h"};
constexpr std::string_view kVersionNames[] = {"--version"};
// The monitor runs the Windows-style switches; both forms are the same.
constexpr std::string_view kInstallNames[] = {"/install", "--install"};
constexpr std::string_view kUninstallNames[] = {"/uninstall", "--uninstall"};

// The spans point at the name arrays above, which have static storage, so they stay valid for
// callers of ServerActions. A new spelling goes into its name array; a new action also needs a row
// here and the array size raised.
constexpr std::array<TActionSwitch, 4> kActions = {{
    {TServerAction::Help, kHelpNames},
    {TServerAction::Version, kVersionNames},
    {TServerAction::Install, kInstallNames},
    {TServerAction::Uninstall, kUninstallNames},
}};

// Compares exactly, so "--HELP" is no action, unlike the value switches, which take any letter
// case. Null when aArg names none.
const TActionSwitch* FindAction(std::string_view aArg) {
  for (const TActionSwitch& action : kActions) {
    for (const std::string_view name : action.Names) {
      if (aArg == name)
        return &action;
    }
  }
  return nullptr;
}

// The arguments a lone -database or -config never takes as its value.
bool IsServerSwitch(std::string_view aArg) {
  static const TIsProgramSwitch kSwitches = ProgramSwitches({"database", "config", "verbose"});
  return kSwitches(aArg) || FindAction(aArg) != nullptr;
}

// Reads the switch aName at aArgs[aIndex] into aValue; false when it is not there.
bool ReadValueSwitch(const std::vector<std::string>& aArgs, std::size_t& aIndex,
                     std::string_view aName, std::optional<std::string>& aValue) {
  auto match = MatchCmdLineSwitch(aArgs, aIndex, aName, IsServerSwitch);
  if (!match)
    return false;
  const std::string name(aName);
  if (aValue)
    throw EUsageError("the " + name + " switch is given twice");
  if (match->Value.empty())
    throw EUsageError("the " + name + " switch names no file (-" + name + ":<path>)");
  aValue = std::move(match->Value);
  // The caller's loop adds one itself, so only the further arguments are skipped here: a match
  // over two arguments adds 1, a match within one adds 0.
  aIndex += match->ArgumentCount - 1;
  return true;
}

}  // namespace

std::span<const TActionSwitch> ServerActions() {
  return kActions;
}

TServerArguments ParseServerArguments(const std::vector<std::string>& aArgs) {
  TServerArguments arguments;
  bool actionGiven = false;
  for (std::size_t i = 0; i < aArgs.size(); ++i) {
    const std::string& arg = aArgs[i];
    if (const TActionSwitch* action = FindAction(arg)) {
      // Repeating the same action is accepted, in either spelling: "/install --install" passes,
      // "--help --version" raises.
      if (actionGiven && arguments.Action != action->Action)
        throw EUsageError("only one of the actions may be given, not also " + arg);
      arguments.Action = action->Action;
      actionGiven = true;
      continue;
    }
    // The || stops at the first match, so one turn reads one switch and moves i once.
    if (ReadValueSwitch(aArgs, i, "database", arguments.Database) ||
        ReadValueSwitch(aArgs, i, "config", arguments.ConfigFile)) {
      continue;
    }
    // Passes just this argument, not aArgs. With the whole list, a -verbose anywhere would make
    // every unknown argument pass.
    if (HasCmdLineSwitch({arg}, "verbose")) {
      arguments.Verbose = true;
      continue;
    }
    throw EUsageError("unknown argument \"" + arg + "\"");
  }
  return arguments;
}

// The default path comes from kDefaultConfigFile, so the help follows a change of it. The other
// defaults and the switch names are plain text, to be edited along with the parser.
std::string ServerUsage() {
  return std::string(
             "zorbdb: the helpdesk database server\n"
             "\n"
             "Usage: zorbdb [-database:<path>] [-config:<file>] [-verbose]\n"
             "       zorbdb --help | --version\n"
             "       zorbdb /install | --install | /uninstall | --uninstall\n"
             "\n"
             "Serves the helpdesk database in the foreground until SIGTERM or SIGINT:\n"
             "helpdesk clients announce themselves on the socket ZORB_Clients and the\n"
             "API answers on zorbdb.sock, both in the runtime folder ($RUNTIME_DIRECTORY,\n"
             "$XDG_RUNTIME_DIR or /run/zorb).\n"
             "\n"
             "  -database:<path>  the database file (overrides the configuration)\n"
             "  -config:<file>    the configuration (default ") +
         std::string(kDefaultConfigFile) +
         ";\n"
         "                    a missing default file means every default)\n"
         "  -verbose          also log the configuration in effect at start\n"
         "  --help, -h        this help\n"
         "  --version         the program's version\n"
         "  /install, --install\n"
         "                    install the systemd service HelpdeskDBService running\n"
         "                    this program with the -database and -config given\n"
         "                    (as root; it is enabled, not started)\n"
         "  /uninstall, --uninstall\n"
         "                    stop, disable and remove the service that /install\n"
         "                    installed; the database and its backups stay\n"
         "\n"
         "Switches may also be written -name <value> or /name <value>, any letter\n"
         "case. Exit codes: 0 stopped cleanly; 1 refused to start or failed (the\n"
         "reason in the log); 2 the command line or the configuration is wrong.\n";
}

}  // namespace zorb::server
