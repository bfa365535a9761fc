#include "Platform/CommandLine.h"

#include <strings.h>

namespace zorb {

namespace {

bool IsSwitch(const std::string& aArg) {
  return !aArg.empty() && (aArg[0] == '-' || aArg[0] == '/');
}

bool StartsWithNoCase(const std::string& aText, std::size_t aPos, const std::string& aPrefix) {
  return aText.size() - aPos >= aPrefix.size() &&
         strncasecmp(aText.c_str() + aPos, aPrefix.c_str(), aPrefix.size()) == 0;
}

}  // namespace

std::optional<std::string> FindCmdLineSwitch(const std::vector<std::string>& aArgs,
                                             const std::string& aName) {
  for (std::size_t i = 0; i < aArgs.size(); ++i) {
    const std::string& arg = aArgs[i];
    if (!IsSwitch(arg) || !StartsWithNoCase(arg, 1, aName)) {
      continue;
    }
    std::string rest = arg.substr(1 + aName.size());
    if (!rest.empty()) {
      return rest[0] == ':' ? rest.substr(1) : rest;
    }
    if (i + 1 < aArgs.size() && !IsSwitch(aArgs[i + 1])) {
      return aArgs[i + 1];
    }
    return std::string();
  }
  return std::nullopt;
}

bool HasCmdLineSwitch(const std::vector<std::string>& aArgs, const std::string& aName) {
  for (const std::string& arg : aArgs) {
    if (IsSwitch(arg) && arg.size() == aName.size() + 1 && StartsWithNoCase(arg, 1, aName)) {
      return true;
    }
  }
  return false;
}

}  // namespace zorb
