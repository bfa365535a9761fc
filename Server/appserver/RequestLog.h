// The one log line of a request: method, path, status, duration. Query
// values are left out (they may hold what a client searched for); the names
// stay: "GET /v1/contacts?limit=&order= 200 1.3 ms".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zorb::server {

// aTarget as logged: the path, and the query's names without their values.
// Bytes other than printable ASCII are shown as "?".
std::string LoggedTarget(std::string_view aTarget);

std::string RequestLogLine(std::string_view aMethod, std::string_view aTarget, int aStatus,
                           std::chrono::steady_clock::duration aDuration);

}  // namespace zorb::server
