// The environment values a record stamp names: the user's domain, the user and
// the machine, read from USERDOMAIN, USERNAME and COMPUTERNAME when set.
#pragma once

#include <optional>
#include <string>

namespace zorb {

// The variable's value, or nothing when it is not set.
std::optional<std::string> GetEnvironmentVariable(const std::string& aName);

// USERDOMAIN, else the host name (a machine outside a domain is its own domain).
std::string UserDomainName();
// USERNAME, else the login name of the effective user.
std::string UserName();
// COMPUTERNAME, else the host name.
std::string ComputerName();

}  // namespace zorb
