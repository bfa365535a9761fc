// Command-line switch lookup: "-name:value", "-name=value", "-namevalue",
// "-name value", "/name value" or the switch alone; names compare without
// ASCII case. One ":" or "=" right after the name separates the value: no
// path is meant to begin with either.
//
// A switch written alone takes the next argument as its value unless that
// argument is itself one of the program's own switches. On Linux a path
// begins with "/", so "-database /srv/helpdesk.db3" names the file, while
// "-database -verbose" is the database switch without a value followed by the
// verbose switch.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorb {

// Answers whether an argument is one of the program's own switches, so that it
// is never taken as the value of the switch before it.
using TIsProgramSwitch = std::function<bool(std::string_view aArg)>;

// The usual answer for a program whose switches are aNames: an argument is one
// of them when it is "-name" or "/name" (any ASCII case), "-name:value" or
// "-name=value".
TIsProgramSwitch ProgramSwitches(std::initializer_list<std::string_view> aNames);

// The switch aName found at aArgs[aIndex]: its value and the number of
// arguments it spans (2 when the value is the next argument, else 1).
struct TCmdLineSwitchMatch {
  std::string Value;
  std::size_t ArgumentCount = 1;
};

// Whether aArgs[aIndex] is the switch aName in one of the forms above (it
// begins with "-" or "/" followed by aName in any case), and its value: the
// text after the name without one leading ":", else the next argument unless
// aIsProgramSwitch names it, else the empty text.
std::optional<TCmdLineSwitchMatch> MatchCmdLineSwitch(const std::vector<std::string>& aArgs,
                                                      std::size_t aIndex, std::string_view aName,
                                                      const TIsProgramSwitch& aIsProgramSwitch);

// The value of the first switch aName among aArgs (the program name excluded),
// or nothing when the switch is absent. A switch alone, with no next argument
// that could be its value, is present with an empty value.
std::optional<std::string> FindCmdLineSwitch(const std::vector<std::string>& aArgs,
                                             std::string_view aName,
                                             const TIsProgramSwitch& aIsProgramSwitch);

// True when some argument is exactly the switch aName (any case), with no value.
bool HasCmdLineSwitch(const std::vector<std::string>& aArgs, const std::string& aName);

}  // namespace zorb
