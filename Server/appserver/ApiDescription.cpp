/*
 * Serves the API description document as JSON to GET requests and refuses any other method with a
 * 405 problem answer.
 */
#include "Server/appserver/ApiDescription.h"

#include "Server/appserver/HttpProblem.h"

namespace zorb::server {

THttpResponse ApiDescriptionResponse(const THttpRequest& aRequest) {
  if (aRequest.Method != "GET") {
    THttpResponse refused =
        ProblemResponse(405, "/v1/openapi.json answers GET only, not " + aRequest.Method);
    // HTTP requires a 405 answer to list the permitted methods.
    refused.Headers.emplace_back("Allow", "GET");
    return refused;
  }
  THttpResponse response;
  response.ContentType = "application/json";
  response.Body = ApiDescriptionDocument();
  return response;
}

}  // namespace zorb::server
