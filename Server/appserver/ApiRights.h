// Who may do what through the API: the rights' names as clients write them,
// and the 403 answers of a missing right or a missing administrator.
#pragma once

#include <optional>
#include <string_view>

#include "Server/appserver/HttpMessage.h"
#include "Shared/unUserUtils.h"

namespace zorb::server {

// "SEC_TAB_CONTACTS" for SEC_TAB_CONTACTS: the enumeration's own names.
std::string_view RightName(TUserSecurityFlag aRight);
// The right of that exact name, or nothing.
std::optional<TUserSecurityFlag> RightNamed(std::string_view aName);

// 403 "This needs the right <name>".
THttpResponse MissingRight(TUserSecurityFlag aRight);
// 403 "This needs a supervisor or a super user".
THttpResponse NotAdministrator();

}  // namespace zorb::server
