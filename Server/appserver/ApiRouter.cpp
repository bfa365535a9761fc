#include "Server/appserver/ApiRouter.h"

#include <nlohmann/json.hpp>

#include "Server/appserver/ApiDescription.h"
#include "Server/appserver/HttpProblem.h"

namespace zorb::server {

TApiRouter::TApiRouter(TServerFacts aFacts) : fFacts(std::move(aFacts)) {}

THttpResponse TApiRouter::Handle(const THttpRequest& aRequest) const {
  if (aRequest.Path() == "/v1/openapi.json")
    return ApiDescriptionResponse(aRequest);
  if (aRequest.Path() == "/v1/health") {
    if (aRequest.Method == "GET")
      return Health();
    THttpResponse refused =
        ProblemResponse(405, "/v1/health answers GET only, not " + aRequest.Method);
    refused.Headers.emplace_back("Allow", "GET");
    return refused;
  }
  return ProblemResponse(404, "There is no resource " + std::string(aRequest.Path()));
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
