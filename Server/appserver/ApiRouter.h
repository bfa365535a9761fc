// The routes of the API: which request goes to which answer.
//
//   GET /v1/health            -> 200 {"status": "ok", "version", "schema_version", "engine"}
//   POST /v1/sessions         -> a login (TApiSessions::Open)
//   GET /v1/openapi.json      -> no login needed (404 while it is not served)
//   every other request needs a session (TApiSessions::Authenticate, else 401):
//   DELETE /v1/sessions/current -> 204, the session ends
//   /v1/sessions/<other>      -> 404
//   anything else             -> the resource handler, called with the caller
//
// 405 with Allow for a known path and another method. The answer's Login is
// the caller's (or the user's who logged in), for the request's log line.
//
// The router needs no socket: it maps a THttpRequest to a THttpResponse, on
// any worker thread.
#pragma once

#include <string>

#include "Server/appserver/ApiCaller.h"
#include "Server/appserver/ApiSessions.h"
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
  // aSessions must outlive the router.
  TApiRouter(TServerFacts aFacts, TApiSessions& aSessions, TResourceHandler aResources);

  THttpResponse Handle(const THttpRequest& aRequest) const;

 private:
  THttpResponse Health() const;

  TServerFacts fFacts;
  TApiSessions& fSessions;
  TResourceHandler fResources;
};

}  // namespace zorb::server
