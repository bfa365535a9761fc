// Command-line switch lookup: "-name:value", "-namevalue", "/name value" or the
// switch alone; names compare without case.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorb {

// The value of switch aName among aArgs (the program name excluded), or nothing
// when the switch is absent. A switch alone, with no next argument that could
// be its value, is present with an empty value.
std::optional<std::string> FindCmdLineSwitch(const std::vector<std::string>& aArgs,
                                             const std::string& aName);

// True when some argument is exactly the switch aName (any case), with no value.
bool HasCmdLineSwitch(const std::vector<std::string>& aArgs, const std::string& aName);

}  // namespace zorb
