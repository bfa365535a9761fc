// /v1/users and /v1/users/<USER_INT>: the helpdesk users, as the users'
// mapping shows and takes them. Every operation needs a supervisor or a
// super user.
//
// The mapping: OPPASS, OP_CM_PASSWORD, OPSESSION and SECURITY_FLAGS never
// appear, cannot be written ("OPPASS cannot be written") and are no columns
// to filter or order by. In their place:
//   "rights"   an array of right names in flag order ("SEC_ADD_CONTACT", ...);
//              written as the whole set of rights 0..81, the stored bits 82..255
//              kept; an unknown name is refused.
//   "password" write-only; checked by the password policy (its refusal is the
//              400's detail, nothing is stored) and stored as the engine
//              hashes it, bound to OPERID. OPERID changes only together with
//              a password, since the stored hash is bound to the login.
// Deleting a user is the guarded delete's (delete_user, GuardedDeleteRoutes),
// which the dispatcher calls before this unit; its method is in Allow all the same.
#pragma once

#include <optional>
#include <string_view>

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"
#include "Shared/PasswordPolicy.h"

namespace zorb::server {

// aItem: the path's segment after "/v1/users/", or nothing for the
// collection itself. Raises EApiRefusal for every refusal.
THttpResponse HandleUserRequest(const THttpRequest& aRequest, const TApiCaller& aCaller,
                                std::optional<std::string_view> aItem,
                                const TPasswordPolicy& aPasswordPolicy);

}  // namespace zorb::server
