// The commands of zorbadmin: their names, usage and help, and the program
// that reads a command line and runs one of them.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Server/zorbadmin/AdminArguments.h"
#include "Server/zorbadmin/AdminSession.h"

namespace zorb::admin {

// Exit codes of the program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // refused or failed; the reason on standard error
inline constexpr int kExitUsage = 2;    // the command line cannot be run; nothing was opened

// Where a command writes: data on Out, messages on Err.
struct TCommandOutput {
  std::ostream& Out;
  std::ostream& Err;

  // "zorbadmin: <text>" on its own line of Err.
  void Say(const std::string& aText) const;
};

struct TAdminCommand {
  const char* Name;
  const char* Operands;  // the synopsis after the name, e.g. "<table>"
  const char* Summary;   // one line for the command list
  const char* Help;      // the paragraphs of "<command> --help"
  std::size_t MinOperands;
  std::size_t MaxOperands;
  unsigned Options;  // the TAdminOption bits the command takes
  TDatabaseAccess Access;
  // Checks the operands further (numbers, names, dates) before anything is
  // opened; raises EUsageError. May be null.
  void (*CheckOperands)(const TAdminArguments& aArguments);
  // Does the work on the open database; returns kExitDone or kExitRefused,
  // or raises (the program reports the message with kExitRefused).
  int (*Run)(TAdminSession& aSession, const TAdminArguments& aArguments,
             const TCommandOutput& aOutput);
  // For a command whose operands decide whether it writes: the access the
  // arguments need, in place of Access. May be null.
  TDatabaseAccess (*AccessOf)(const TAdminArguments& aArguments) = nullptr;
};

// Every command, in the order the help lists them.
std::span<const TAdminCommand> AdminCommands();
// The command named exactly aName, or null.
const TAdminCommand* FindAdminCommand(std::string_view aName);

// The text of "zorbadmin --help" and of "zorbadmin <command> --help".
std::string GeneralHelp();
std::string CommandHelp(const TAdminCommand& aCommand);

// How aCommand opens the database for aArguments: ReadOnly for every command
// that only reads, so that a user who may read the file but not write it or
// its folder can run them.
TDatabaseAccess CommandAccess(const TAdminCommand& aCommand, const TAdminArguments& aArguments);

// Checks that aArguments can be run: a known command, the database switch
// with a file name, the right number of operands, only options the command
// takes, and the command's own operand checks. Raises EUsageError; returns
// the command.
const TAdminCommand& CheckUsage(const TAdminArguments& aArguments);

// The whole program on aArgs (without the program name): help, usage errors
// (kExitUsage, with a hint on Err), or the command's run. Returns the exit code.
int RunZorbadmin(const std::vector<std::string>& aArgs, std::ostream& aOut, std::ostream& aErr);

}  // namespace zorb::admin
