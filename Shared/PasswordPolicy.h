// The rule a new password must follow wherever one is set (the client API,
// zorbadmin init and passwd). Stored hashes are not checked against it: a
// password set before the rule tightened still logs in.
#pragma once

#include <string>
#include <string_view>

namespace zorb {

struct TPasswordPolicy {
  int MinLength = 8;  // in characters, not bytes
};

// Empty when aPassword follows aPolicy; otherwise the rule it breaks, as a
// sentence for the one who chose it: "The password must be at least 8
// characters long". Invalid UTF-8 counts one character per byte.
std::string PasswordPolicyRefusal(const TPasswordPolicy& aPolicy, std::string_view aPassword);

}  // namespace zorb
