// Who made an API request: the user its session belongs to, as read from
// USERS when the session was opened. Route handlers decide with it whether
// an operation is allowed; they never see the token.
#pragma once

#include <functional>
#include <string>

#include "Server/appserver/HttpMessage.h"
#include "Shared/unUserUtils.h"

namespace zorb::server {

struct TApiCaller {
  int UserInt = 0;
  std::string Login;          // OPERID, as stored
  bool Supervisor = false;    // SUPERVISOR
  bool SuperUser = false;     // SUPER_USER
  std::string SecurityFlags;  // SECURITY_FLAGS, the rights set's text

  // The right, or a super user's grant of every right.
  bool Has(TUserSecurityFlag aRight) const {
    return SuperUser || TUserUtils::IsSecurityBitSet(static_cast<int>(aRight), SecurityFlags);
  }
  // Users, contact fields, settings, priorities and backups need this.
  bool IsAdministrator() const { return Supervisor || SuperUser; }
};

// Answers a request that passed the login gate, made as aCaller. Runs on the
// server's worker threads, several at once; the router sets the answer's
// Login itself.
using TResourceHandler =
    std::function<THttpResponse(const THttpRequest& aRequest, const TApiCaller& aCaller)>;

}  // namespace zorb::server
