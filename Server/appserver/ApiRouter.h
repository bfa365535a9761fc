// The routes of the API: which request goes to which answer. Here:
//
//   GET /v1/health  -> 200 {"status": "ok", "version", "schema_version", "engine"}
//   GET /v1/openapi.json -> 200, docs/openapi.json (ApiDescription); no login
//   anything else   -> 404 (405 with Allow for a known path and another method)
//
// The router needs no socket: it maps a THttpRequest to a THttpResponse, on
// any worker thread.
#pragma once

#include <string>

#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// What the health answer tells, fixed at start.
struct TServerFacts {
  std::string Version;    // the program's
  int SchemaVersion = 0;  // the database's
  std::string Engine;     // "SQLite 3.40.1"
};

class TApiRouter {
 public:
  explicit TApiRouter(TServerFacts aFacts);

  THttpResponse Handle(const THttpRequest& aRequest) const;

 private:
  THttpResponse Health() const;

  TServerFacts fFacts;
};

}  // namespace zorb::server
