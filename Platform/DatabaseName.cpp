#include "Platform/DatabaseName.h"

#include <algorithm>

#include "Platform/AsciiText.h"
#include "Platform/DataAccess.h"

namespace zorb {

namespace {

constexpr std::string_view kHidden = "***";

// Hides the value of every "password=" parameter after the '?'.
void HideParameters(std::string& aUri, std::size_t aQuery) {
  std::size_t at = aQuery + 1;
  while (at < aUri.size()) {
    std::size_t end = aUri.find('&', at);
    if (end == std::string::npos)
      end = aUri.size();
    const std::size_t equals = aUri.find('=', at);
    if (equals != std::string::npos && equals < end &&
        SameTextAscii(std::string_view(aUri).substr(at, equals - at), "password")) {
      aUri.replace(equals + 1, end - equals - 1, kHidden);
      end = equals + 1 + kHidden.size();
    }
    at = end + 1;
  }
}

}  // namespace

std::string ShownDatabaseName(std::string_view aDatabase) {
  std::string uri(aDatabase);
  if (!IsPostgreSQLUri(aDatabase))
    return uri;
  const std::size_t start = uri.find("://") + 3;
  std::size_t query = uri.find('?', start);
  // The user part ends at the last '@' before the path: a password may hold '@'.
  const std::size_t slash = uri.find('/', start);
  const std::size_t hostEnd = std::min({slash, query, uri.size()});
  const std::size_t at = uri.rfind('@', hostEnd == uri.size() ? std::string::npos : hostEnd);
  if (at != std::string::npos && at >= start && at < hostEnd) {
    const std::size_t colon = uri.find(':', start);
    if (colon != std::string::npos && colon < at) {
      uri.replace(colon + 1, at - colon - 1, kHidden);
      query = uri.find('?', start);
    }
  }
  if (query != std::string::npos)
    HideParameters(uri, query);
  return uri;
}

}  // namespace zorb
