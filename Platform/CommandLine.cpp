/*
 * Finds a program's switches and their values in its argument list. MatchCmdLineSwitch tests one
 * position, FindCmdLineSwitch tries the positions in order and takes the first hit, and a
 * predicate such as the one from ProgramSwitches decides whether the argument after a bare switch
 * may be its value. HasCmdLineSwitch stands apart and accepts nothing after the name.
 */
#include "Platform/CommandLine.h"

#include "Platform/AsciiText.h"

namespace zorb {

namespace {

bool IsSwitchCharacter(char aChar) {
  return aChar == '-' || aChar == '/';
}

// aArg is "-" or "/" followed by aName in any case, and perhaps more.
bool BeginsWithSwitch(std::string_view aArg, std::string_view aName) {
  return aArg.size() > aName.size() && IsSwitchCharacter(aArg[0]) &&
         SameTextAscii(aArg.substr(1, aName.size()), aName);
}

bool IsValueSeparator(char aChar) {
  return aChar == ':' || aChar == '=';
}

}  // namespace

TIsProgramSwitch ProgramSwitches(std::initializer_list<std::string_view> aNames) {
  // The names are copied into the closure, so the predicate may outlive the texts it was made
  // from.
  return [names = std::vector<std::string>(aNames.begin(), aNames.end())](std::string_view aArg) {
    for (const std::string& name : names) {
      if (!BeginsWithSwitch(aArg, name))
        continue;
      const std::string_view rest = aArg.substr(1 + name.size());
      // A separator counts after "-" alone: with the name db, "-db=x" is a switch, while "/db=x"
      // may be a path and so a value.
      if (rest.empty() || (aArg[0] == '-' && IsValueSeparator(rest[0])))
        return true;
    }
    return false;
  };
}

std::optional<TCmdLineSwitchMatch> MatchCmdLineSwitch(const std::vector<std::string>& aArgs,
                                                      std::size_t aIndex, std::string_view aName,
                                                      const TIsProgramSwitch& aIsProgramSwitch) {
  if (aIndex >= aArgs.size() || !BeginsWithSwitch(aArgs[aIndex], aName))
    return std::nullopt;
  const std::string_view rest = std::string_view(aArgs[aIndex]).substr(1 + aName.size());
  // Text joined to the name is the value, less one separator: for the name db, "-db:=x" gives
  // "=x", and "-db:" gives the empty text without a look at the next argument.
  if (!rest.empty())
    return TCmdLineSwitchMatch{std::string(IsValueSeparator(rest[0]) ? rest.substr(1) : rest), 1};
  if (aIndex + 1 < aArgs.size() && !aIsProgramSwitch(aArgs[aIndex + 1]))
    return TCmdLineSwitchMatch{aArgs[aIndex + 1], 2};
  return TCmdLineSwitchMatch{};
}

std::optional<std::string> FindCmdLineSwitch(const std::vector<std::string>& aArgs,
                                             std::string_view aName,
                                             const TIsProgramSwitch& aIsProgramSwitch) {
  for (std::size_t i = 0; i < aArgs.size(); ++i) {
    if (auto match = MatchCmdLineSwitch(aArgs, i, aName, aIsProgramSwitch))
      return std::move(match->Value);
  }
  return std::nullopt;
}

bool HasCmdLineSwitch(const std::vector<std::string>& aArgs, const std::string& aName) {
  for (const std::string& arg : aArgs) {
    if (arg.size() == aName.size() + 1 && IsSwitchCharacter(arg[0]) &&
        SameTextAscii(std::string_view(arg).substr(1), aName)) {
      return true;
    }
  }
  return false;
}

}  // namespace zorb
