// The API's OpenAPI document, docs/openapi.json, compiled in at build time so
// that GET /v1/openapi.json serves exactly the file the repository keeps.
#pragma once

#include <string_view>

namespace zorb::server {

// docs/openapi.json, byte for byte.
std::string_view ApiDescriptionDocument();

}  // namespace zorb::server
