// Logins of the API: opening a session with a login id and password, the
// bearer token's check in front of every other route, and logging out.
//
//   POST /v1/sessions {"login", "password"}
//     -> 201 {"token", "expires"} ("expires" in UTC, "YYYY-MM-DDTHH:MM:SSZ")
//     -> 401 "The login or the password is not valid", the same body and the
//        same work for an unknown login, a wrong password and an inactive
//        user (USERACTIVE not true): one hash is computed and compared in
//        constant time in each case, against a fixed text when no user has
//        the login
//     -> 429 with Retry-After while the login or the peer is held back
//        (TLoginThrottle), without checking the password
//     -> 415 for a body that is not application/json; 400 for one that is
//        not JSON, not an object, lacks login or password, has any other
//        field or a value that is no text
//   Authorization: Bearer <token> on every other route
//     -> 401 with WWW-Authenticate: Bearer when missing, malformed, unknown
//        or expired; and when the session's user, read again by USER_INT on
//        every request, is gone or inactive (the session ends then)
//   DELETE /v1/sessions/current -> 204, the session ends
//
// Each failed login is logged, "Login failed for <login> from <peer> (<n>
// failures)", the login in printable ASCII and shortened; passwords and
// tokens are never logged nor shown again after the 201.
//
// Sessions are held in memory (TSessionStore): a restart of the server ends
// them all.
//
// Threads: every member may be called from the server's worker threads at
// once.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/HttpMessage.h"
#include "Server/appserver/LoginThrottle.h"
#include "Server/appserver/SessionStore.h"

namespace zorb::server {

class TApiSessions {
 public:
  explicit TApiSessions(
      std::chrono::minutes aLifetime,
      TSessionStore::TClock aWallClock = [] { return std::chrono::system_clock::now(); },
      TLoginThrottle::TClock aSteadyClock = [] { return std::chrono::steady_clock::now(); });

  // POST /v1/sessions. The answer's Login is the user's when it opened one.
  THttpResponse Open(const THttpRequest& aRequest);
  // The user aRequest is made as, or the 401 answer to give instead. Reads
  // the user through the engine.
  std::variant<TApiCaller, THttpResponse> Authenticate(const THttpRequest& aRequest);
  // DELETE /v1/sessions/current, for a request that passed Authenticate.
  THttpResponse Close(const THttpRequest& aRequest);

 private:
  TSessionStore fStore;
  TLoginThrottle fThrottle;
};

// The token of "Authorization: Bearer <token>" (the scheme in any letter
// case); empty when the header is missing or has another form.
std::string_view BearerToken(const THttpRequest& aRequest);

// aLogin as a log line may show it: printable ASCII (others become "?"),
// at most 64 characters (then "...").
std::string LoggedLogin(std::string_view aLogin);

}  // namespace zorb::server
