// GET /v1/openapi.json: the API's OpenAPI document, docs/openapi.json,
// compiled in at build time, so that the server serves exactly the file the
// repository keeps. No login is needed: a client learns the API before it
// has one.
#pragma once

#include <string_view>

#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// docs/openapi.json, byte for byte (generated from the file by the build).
std::string_view ApiDescriptionDocument();

// The answer to a request for /v1/openapi.json: 200 application/json with
// the document for GET; 405 with Allow: GET for any other method. Any thread.
THttpResponse ApiDescriptionResponse(const THttpRequest& aRequest);

}  // namespace zorb::server
