// The command line of zorbadmin, read into one record before anything is
// opened:
//
//   zorbadmin -database <path> <command> [operands] [options] [-verbose]
//
// The database switch takes the forms ZORBDBINIT takes (-database:<path>,
// -database=<path>, -database<path>, -database <path>, /database <path>, any
// case); -verbose and /verbose likewise. Options are GNU-style: --name <value> or --name=<value>.
// Switches and options may stand anywhere; "--" ends them, so every argument
// after it is the command or an operand.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Exceptions.h"
#include "Server/zorbadmin/ResultTable.h"

namespace zorb::admin {

// A command line that cannot be run as written; its message says why. The
// program answers it with exit code 2, before it opens anything.
class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

// The options a command may take, as bits.
enum TAdminOption : unsigned {
  aoFormat = 1u << 0,             // --format text|csv|json
  aoPasswordFile = 1u << 1,       // --password-file <file>
  aoPepperFile = 1u << 2,         // --pepper-file <file>
  aoPrompt = 1u << 3,             // --prompt <caption>
  aoPasswordMinLength = 1u << 4,  // --password-min-length <n>
};

struct TAdminArguments {
  std::optional<std::string> Database;  // the database switch's value, perhaps empty
  std::string Command;                  // empty when none was given
  std::vector<std::string> Operands;    // the arguments after the command
  std::optional<TOutputFormat> Format;
  std::optional<std::string> PasswordFile;
  std::optional<std::string> PepperFile;
  std::optional<std::string> Prompt;
  std::optional<std::string> PasswordMinLength;  // as given; init checks it
  bool Verbose = false;
  bool Help = false;     // --help or -h
  bool Version = false;  // --version

  // The options given, as TAdminOption bits.
  unsigned GivenOptions() const;
  // The table output format: text unless --format said otherwise.
  TOutputFormat OutputFormat() const { return Format.value_or(TOutputFormat::Text); }
};

// Reads aArgs (without the program name). Raises EUsageError for an unknown
// option, an option without its value, an unknown --format, and a switch or
// option given twice. Commands, operands and their number are not checked.
TAdminArguments ParseAdminArguments(const std::vector<std::string>& aArgs);

// "--format" and so on, for messages.
const char* OptionName(TAdminOption aOption);

}  // namespace zorb::admin
