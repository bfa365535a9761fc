// The one log line of a request: method, path, status, duration and the
// login it was made as ("-" when none). Query values are left out (they may
// hold what a client searched for); the names stay:
// "GET /v1/contacts?limit=&order= 200 1.3 ms admin".
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zorb::server {

// aTarget as logged: the path, and the query's names without their values.
// Bytes other than printable ASCII are shown as "?".
std::string LoggedTarget(std::string_view aTarget);

// aLogin is shown in printable ASCII, like the target.
std::string RequestLogLine(std::string_view aMethod, std::string_view aTarget, int aStatus,
                           std::chrono::steady_clock::duration aDuration, std::string_view aLogin);

}  // namespace zorb::server
