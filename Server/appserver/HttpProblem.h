// Error answers as problem details (RFC 9457): application/problem+json with
// "type" (about:blank), "title" (the status's reason phrase), "status" and
// "detail".
#pragma once

#include <string>
#include <string_view>

#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// The reason phrase of aStatus ("Not Found"); "Error" for one not listed.
std::string_view StatusTitle(int aStatus);

// The problem answer; aDetail may hold any bytes (invalid UTF-8 is replaced).
THttpResponse ProblemResponse(int aStatus, const std::string& aDetail);

}  // namespace zorb::server
