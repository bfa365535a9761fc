/*
 * Opens, checks and ends login sessions. Open reads the credentials, asks the throttle, compares
 * password hashes and, on success, stores a session that holds only the user's key. Authenticate
 * goes the other way, from the bearer token to that key and then to the user as it is now, so a
 * deactivated user is shut out at the next request. The session store and the throttle are the
 * only state kept between requests.
 */
#include "Server/appserver/ApiSessions.h"

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include "Platform/AsciiText.h"
#include "Platform/Logger.h"
#include "Server/appserver/ApiExchange.h"
#include "Server/appserver/HttpProblem.h"
#include "Server/appserver/LoginUsers.h"
#include "Shared/unUserUtils.h"

namespace zorb::server {

namespace {

constexpr std::size_t kLoggedLoginLength = 64;
// Compared against when no user has the login, so that an unknown login
// costs what a known one does; no password hashes to it (it is no Base64
// of a digest).
constexpr std::string_view kNoUsersHash = "********************************************";

const char* const kLoginRefused = "The login or the password is not valid";
const char* const kSessionRefused =
    "The session is not valid (unknown, ended or expired); open one with POST /v1/sessions";

// The answer to a request without a usable session.
THttpResponse Unauthorized(const std::string& aDetail, bool aTokenGiven) {
  // The error code is added only when a token was sent, so a client can tell a rejected token from
  // a missing one.
  THttpResponse response = ProblemResponse(401, aDetail);
  response.Headers.emplace_back("WWW-Authenticate",
                                aTokenGiven ? "Bearer error=\"invalid_token\"" : "Bearer");
  return response;
}

std::string_view Trimmed(std::string_view aText) {
  const std::size_t first = aText.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return {};
  return aText.substr(first, aText.find_last_not_of(" \t") + 1 - first);
}

struct TCredentials {
  std::string Login;
  std::string Password;
};

// The login and password of the body, or the 400/415 answer.
std::variant<TCredentials, THttpResponse> ReadCredentials(const THttpRequest& aRequest) {
  // Answers of its own instead of ReadJsonObject, because the 415 sentence here speaks of a login.
  if (!IsJsonContent(aRequest))
    return ProblemResponse(415, "A login is sent as JSON (Content-Type: application/json)");
  nlohmann::json body;
  try {
    body = ParseJsonObject(aRequest.Body);
  } catch (const EApiRefusal& e) {
    return ProblemResponse(e.Status(), e.Message());
  }
  TCredentials credentials;
  // Each name picks the member to fill; a null pointer marks an unknown field, which is refused
  // rather than ignored. The text of the value is not judged, so an empty login or password
  // passes.
  for (const auto& [name, value] : body.items()) {
    std::string* field = name == "login"      ? &credentials.Login
                         : name == "password" ? &credentials.Password
                                              : nullptr;
    if (!field)
      return ProblemResponse(
          400, "There is no field " + name + " in a login; it takes login and password");
    if (!value.is_string())
      return ProblemResponse(400, name + " takes a text, not " + JsonTypeInWords(value.type()));
    *field = value.get<std::string>();
  }
  // An absent field would otherwise look like an empty text in credentials.
  for (const char* name : {"login", "password"}) {
    if (!body.contains(name))
      return ProblemResponse(400, std::string(name) + " is missing");
  }
  return credentials;
}

// On unequal lengths the computed hash is compared with itself, which yields false after going
// over as many bytes as a real comparison and never reads past the shorter text.
bool SameHash(std::string_view aComputed, std::string_view aStored) {
  // The lengths of hashes are no secret: every stored one has 44 characters.
  if (aComputed.size() != aStored.size())
    return CRYPTO_memcmp(aComputed.data(), aComputed.data(), aComputed.size()) != 0;
  return CRYPTO_memcmp(aComputed.data(), aStored.data(), aComputed.size()) == 0;
}

}  // namespace

// "Bearer abc" gives "abc". The value is trimmed first, so a bare "Bearer " shrinks to 6
// characters and fails the length test against 7. The result is a view into the header's text, not
// a copy.
std::string_view BearerToken(const THttpRequest& aRequest) {
  const std::string_view value = Trimmed(aRequest.Header("Authorization"));
  constexpr std::string_view kScheme = "Bearer ";
  if (value.size() <= kScheme.size() || !SameTextAscii(value.substr(0, kScheme.size()), kScheme))
    return {};
  return Trimmed(value.substr(kScheme.size()));
}

std::string LoggedLogin(std::string_view aLogin) {
  std::string logged(aLogin.substr(0, kLoggedLoginLength));
  for (char& c : logged) {
    if (c < 0x21 || c > 0x7e)
      c = '?';
  }
  if (aLogin.size() > kLoggedLoginLength)
    logged += "...";
  return logged;
}

TApiSessions::TApiSessions(std::chrono::minutes aLifetime, TSessionStore::TClock aWallClock,
                           TLoginThrottle::TClock aSteadyClock)
    : fStore(aLifetime, std::move(aWallClock)), fThrottle(std::move(aSteadyClock)) {}

THttpResponse TApiSessions::Open(const THttpRequest& aRequest) {
  auto read = ReadCredentials(aRequest);
  if (auto* refusal = std::get_if<THttpResponse>(&read))
    return std::move(*refusal);
  const TCredentials& credentials = std::get<TCredentials>(read);
  // Asked before the user lookup and the hashing, so a login held back costs neither.
  if (const int wait = fThrottle.WaitSeconds(credentials.Login, aRequest.Peer); wait > 0) {
    THttpResponse response =
        ProblemResponse(429, "Too many failed logins; try again in " + std::to_string(wait) + " s");
    response.Headers.emplace_back("Retry-After", std::to_string(wait));
    return response;
  }

  const std::vector<TLoginUser> users = UsersWithLogin(credentials.Login);
  // The login is upper-cased before hashing, so its letter case does not matter, whereas the
  // password goes in as typed. Stored hashes must be made the same way.
  const std::string hash =
      TUserUtils::HashUsernamePassword(UpperCaseAscii(credentials.Login), credentials.Password);
  const TLoginUser* admitted = nullptr;
  bool compared = false;
  for (const TLoginUser& user : users) {
    compared = true;
    // SameHash stands first so that it runs for every user, inactive ones and those after a match
    // included; moving Active ahead of it, or leaving the loop early, would make the work depend
    // on the outcome. The first active match wins.
    if (SameHash(hash, user.PasswordHash) && user.Active && !admitted)
      admitted = &user;
  }
  // Reached with an empty user list only; the result is dropped because the comparison itself is
  // the point.
  if (!compared)
    (void)SameHash(hash, kNoUsersHash);

  // An inactive user with the right password ends here too, counted as a failure and answered like
  // a wrong password.
  if (!admitted) {
    const int failures = fThrottle.Failed(credentials.Login, aRequest.Peer);
    Log().Info("Login failed for " + LoggedLogin(credentials.Login) + " from " + aRequest.Peer +
               " (" + std::to_string(failures) + (failures == 1 ? " failure)" : " failures)"));
    return ProblemResponse(401, kLoginRefused);
  }
  fThrottle.Succeeded(credentials.Login);
  const TSessionStore::TOpened session = fStore.Open(admitted->Caller.UserInt);
  // admitted points into users, which therefore has to live until the Login is copied below.
  THttpResponse response;
  response.Status = 201;
  response.ContentType = "application/json";
  response.Body =
      nlohmann::ordered_json{{"token", session.Token}, {"expires", UtcText(session.Expires)}}
          .dump();
  // The body holds the token, so no cache may keep it.
  response.Headers.emplace_back("Cache-Control", "no-store");
  response.Login = admitted->Caller.Login;
  return response;
}

std::variant<TApiCaller, THttpResponse> TApiSessions::Authenticate(const THttpRequest& aRequest) {
  const std::string_view token = BearerToken(aRequest);
  if (token.empty()) {
    return Unauthorized(
        "This needs a session: send Authorization: Bearer <token>, the token of POST /v1/sessions",
        false);
  }
  // An unknown token is turned away before any user is read.
  const std::optional<int> userInt = fStore.Find(token);
  if (!userInt)
    return Unauthorized(kSessionRefused, true);
  std::optional<TLoginUser> user = UserWithKey(*userInt);
  if (!user || !user->Active) {
    // Ends the session for good: activating the user again does not revive the token, and a new
    // login is needed.
    fStore.Close(token);
    return Unauthorized(kSessionRefused, true);
  }
  return std::move(user->Caller);
}

// Relies on Authenticate having accepted the token and does not check it again.
THttpResponse TApiSessions::Close(const THttpRequest& aRequest) {
  fStore.Close(BearerToken(aRequest));
  THttpResponse response;
  response.Status = 204;
  return response;
}

}  // namespace zorb::server
