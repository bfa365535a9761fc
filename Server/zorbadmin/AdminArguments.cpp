/*
 * Turns the argument list into a TAdminArguments in one left-to-right pass: an argument is tried
 * as the "--" marker, a database or verbose switch, help, version, a long option and a short
 * option, and what matches none of these is the command or an operand. kValueOptions ties an
 * option's name to its bit and to the field it fills, so the parser and OptionName share one
 * table. The first mistake met raises EUsageError, and the partly filled record is dropped with
 * it.
 */
#include "Server/zorbadmin/AdminArguments.h"

#include <array>

#include "Platform/AsciiText.h"
#include "Platform/CommandLine.h"

namespace zorb::admin {

namespace {

struct TValueOption {
  TAdminOption Option;
  const char* Name;
  std::optional<std::string> TAdminArguments::*Text;  // null for --format
};

// Text is null for --format because its field holds a TOutputFormat, not a string; the parser
// converts that value itself. A new option needs a row here and a bit in GivenOptions, which the
// check for repeats relies on.
constexpr std::array<TValueOption, 5> kValueOptions = {{
    {aoFormat, "--format", nullptr},
    {aoPasswordFile, "--password-file", &TAdminArguments::PasswordFile},
    {aoPepperFile, "--pepper-file", &TAdminArguments::PepperFile},
    {aoPrompt, "--prompt", &TAdminArguments::Prompt},
    {aoPasswordMinLength, "--password-min-length", &TAdminArguments::PasswordMinLength},
}};

bool IsLongOption(std::string_view aArg) {
  return aArg.size() > 2 && aArg.substr(0, 2) == "--";
}

bool IsHelp(std::string_view aArg) {
  return aArg == "--help" || aArg == "-h";
}

// The arguments a lone -database never takes as its path.
bool IsZorbadminSwitch(std::string_view aArg) {
  static const TIsProgramSwitch kSwitches = ProgramSwitches({"database", "verbose"});
  return kSwitches(aArg) || IsLongOption(aArg) || IsHelp(aArg);
}

// "-x" where x is not a digit: an option, unlike "-5" or "-".
bool LooksLikeShortOption(std::string_view aArg) {
  return aArg.size() > 1 && aArg[0] == '-' && !(aArg[1] >= '0' && aArg[1] <= '9');
}

}  // namespace

unsigned TAdminArguments::GivenOptions() const {
  // An option counts as given once its optional holds a value, even an empty one as after
  // "--prompt=". With --format and --prompt the result is 1 | 8 = 9.
  return (Format ? aoFormat : 0u) | (PasswordFile ? aoPasswordFile : 0u) |
         (PepperFile ? aoPepperFile : 0u) | (Prompt ? aoPrompt : 0u) |
         (PasswordMinLength ? aoPasswordMinLength : 0u);
}

const char* OptionName(TAdminOption aOption) {
  for (const TValueOption& option : kValueOptions) {
    if (option.Option == aOption)
      return option.Name;
  }
  return "?";
}

TAdminArguments ParseAdminArguments(const std::vector<std::string>& aArgs) {
  TAdminArguments arguments;
  const auto positional = [&](const std::string& aArg) {
    if (arguments.Command.empty()) {
      arguments.Command = aArg;
    } else {
      arguments.Operands.push_back(aArg);
    }
  };
  bool optionsEnded = false;
  for (std::size_t i = 0; i < aArgs.size(); ++i) {
    const std::string& arg = aArgs[i];
    if (optionsEnded) {
      positional(arg);
      continue;
    }
    // Only the first "--" is the marker; a second one is already past it and becomes the command
    // or an operand.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (auto database = MatchCmdLineSwitch(aArgs, i, "database", IsZorbadminSwitch)) {
      if (arguments.Database) {
        throw EUsageError("the database switch is given twice");
      }
      arguments.Database = std::move(database->Value);
      // The loop's own ++i steps over one argument, so only the rest are added: a path in its own
      // argument makes the count 2 and adds 1.
      i += database->ArgumentCount - 1;
      continue;
    }
    if (HasCmdLineSwitch({arg}, "verbose")) {
      arguments.Verbose = true;
      continue;
    }
    if (IsHelp(arg)) {
      arguments.Help = true;
      continue;
    }
    if (arg == "--version") {
      arguments.Version = true;
      continue;
    }
    if (IsLongOption(arg)) {
      const std::size_t equals = arg.find('=');
      // Splits at the first '=' only, so "--prompt=a=b" gives the value "a=b". Without '=', equals
      // is npos and substr returns the whole argument.
      const std::string name = arg.substr(0, equals);
      const TValueOption* option = nullptr;
      for (const TValueOption& candidate : kValueOptions) {
        if (name == candidate.Name)
          option = &candidate;
      }
      if (!option) {
        throw EUsageError("unknown option " + name);
      }
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < aArgs.size()) {
        // Takes the next argument whatever it looks like: in "--prompt -verbose" the caption is
        // "-verbose" and the switch is not set.
        value = aArgs[++i];
      } else {
        throw EUsageError(name + " needs a value");
      }
      // Must come before the assignment below, which would set the option's bit and make its first
      // use look like a repeat.
      if (arguments.GivenOptions() & option->Option) {
        throw EUsageError(name + " is given twice");
      }
      if (option->Text) {
        arguments.*(option->Text) = value;
      } else {
        arguments.Format = ParseOutputFormat(value);
        if (!arguments.Format) {
          throw EUsageError("unknown format \"" + value + "\" (use text, csv or json)");
        }
      }
      continue;
    }
    if (LooksLikeShortOption(arg)) {
      throw EUsageError("unknown option " + arg);
    }
    positional(arg);
  }
  return arguments;
}

}  // namespace zorb::admin
