// A request and its answer as the server's handlers see them: plain values,
// with nothing of the HTTP library, so that the mapping of requests onto the
// engine is written and tested without sockets.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorb::server {

using THttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct THttpRequest {
  std::string Method;  // "GET", as sent
  std::string Target;  // path and query, as sent: "/v1/contacts?limit=5"
  THttpHeaders Headers;
  std::string Body;
  // Who sent it: "unix uid <n>" for the Unix socket (the peer's account),
  // the address without its port for TCP.
  std::string Peer;

  // The path without the query.
  std::string_view Path() const;
  // The query after "?", empty when none.
  std::string_view Query() const;
  // The first header of that name (any letter case); empty when none.
  std::string_view Header(std::string_view aName) const;
};

struct THttpResponse {
  int Status = 200;
  std::string ContentType;  // empty for no body
  std::string Body;
  THttpHeaders Headers;  // besides Content-Type, Content-Length and Connection
  // Not sent: the login the request was made as, for its log line; empty
  // when none.
  std::string Login;
};

// Builds the answer to a request. Runs on one of the server's worker
// threads, several at once; the answer is complete before any of it is
// sent. An exception becomes a 500 answer (and a log line).
using THttpHandler = std::function<THttpResponse(const THttpRequest& aRequest)>;

}  // namespace zorb::server
