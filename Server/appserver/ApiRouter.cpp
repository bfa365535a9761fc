/*
 * Sends each request to its answer in a fixed order: the paths open to everyone first, then the
 * session check, then the session paths and the resource handler. Anything placed after the
 * Authenticate call can count on a known caller. Handle changes no member of the router itself;
 * sessions live in the TApiSessions it refers to.
 */
#include "Server/appserver/ApiRouter.h"

#include <nlohmann/json.hpp>

#include "Server/appserver/HttpProblem.h"

namespace zorb::server {

namespace {

// Names the allowed method both in the sentence and in the Allow header.
THttpResponse OnlyMethod(std::string_view aPath, const std::string& aAllowed,
                         const std::string& aMethod) {
  THttpResponse refused =
      ProblemResponse(405, std::string(aPath) + " answers " + aAllowed + " only, not " + aMethod);
  refused.Headers.emplace_back("Allow", aAllowed);
  return refused;
}

THttpResponse NotFound(std::string_view aPath) {
  return ProblemResponse(404, "There is no resource " + std::string(aPath));
}

}  // namespace

TApiRouter::TApiRouter(TServerFacts aFacts, TApiSessions& aSessions, TResourceHandler aResources)
    : fFacts(std::move(aFacts)), fSessions(aSessions), fResources(std::move(aResources)) {}

// Paths are compared whole, so "/v1/health/" is not the health route and goes on to the session
// check.
THttpResponse TApiRouter::Handle(const THttpRequest& aRequest) const {
  const std::string_view path = aRequest.Path();
  if (path == "/v1/health")
    return aRequest.Method == "GET" ? Health() : OnlyMethod(path, "GET", aRequest.Method);
  if (path == "/v1/openapi.json")
    return NotFound(path);
  if (path == "/v1/sessions")
    return aRequest.Method == "POST" ? fSessions.Open(aRequest)
                                     : OnlyMethod(path, "POST", aRequest.Method);

  auto authenticated = fSessions.Authenticate(aRequest);
  // Authenticate's own 401 goes out unchanged, without a Login, and no handler runs.
  if (auto* refusal = std::get_if<THttpResponse>(&authenticated))
    return std::move(*refusal);
  const TApiCaller& caller = std::get<TApiCaller>(authenticated);
  THttpResponse response;
  if (path == "/v1/sessions/current") {
    response = aRequest.Method == "DELETE" ? fSessions.Close(aRequest)
                                           : OnlyMethod(path, "DELETE", aRequest.Method);
  } else if (path.starts_with("/v1/sessions/")) {
    // Stops other session paths here, so the resource handler never sees them.
    response = NotFound(path);
  } else {
    response = fResources(aRequest, caller);
  }
  // Set after the route has answered, so refusals such as a 405 carry the login too. The caller is
  // held locally and outlives a session that was just closed.
  response.Login = caller.Login;
  return response;
}

THttpResponse TApiRouter::Health() const {
  const nlohmann::ordered_json health = {{"status", "ok"},
                                         {"version", fFacts.Version},
                                         {"schema_version", fFacts.SchemaVersion},
                                         {"engine", fFacts.Engine}};
  THttpResponse response;
  response.ContentType = "application/json";
  response.Body = health.dump();
  return response;
}

}  // namespace zorb::server
