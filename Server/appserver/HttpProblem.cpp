/*
 * Turns a status and a detail text into a complete problem answer, with the title looked up from a
 * fixed table of statuses.
 */
#include "Server/appserver/HttpProblem.h"

#include <nlohmann/json.hpp>

namespace zorb::server {

std::string_view StatusTitle(int aStatus) {
  switch (aStatus) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      // A status outside the table still goes out with its own number: 418 gets the title "Error"
      // and "status" 418.
      return "Error";
  }
}

THttpResponse ProblemResponse(int aStatus, const std::string& aDetail) {
  const nlohmann::ordered_json problem = {{"type", "about:blank"},
                                          {"title", StatusTitle(aStatus)},
                                          {"status", aStatus},
                                          {"detail", aDetail}};
  THttpResponse response;
  response.Status = aStatus;
  response.ContentType = "application/problem+json";
  // The default error handler of dump throws on invalid UTF-8; replace keeps a detail that quotes
  // raw request bytes from failing the error answer itself.
  response.Body = problem.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

}  // namespace zorb::server
