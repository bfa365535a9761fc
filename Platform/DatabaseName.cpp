#include "Platform/DatabaseName.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "Platform/AsciiText.h"
#include "Platform/DataAccess.h"

namespace zorb {

namespace {

constexpr std::string_view kHidden = "***";

// Where a password stands in a URI: its value, and the whole of the part
// that carries it (":secret" of the user part, "password=secret" of the
// query), offsets into the URI.
struct TPasswordPlace {
  std::size_t ValueStart;
  std::size_t ValueEnd;
  std::size_t PartStart;
  std::size_t PartEnd;
  bool InQuery;
};

// Every password of aUri (a PostgreSQL URI), in the order they stand.
std::vector<TPasswordPlace> PasswordPlaces(std::string_view aUri) {
  std::vector<TPasswordPlace> places;
  const std::size_t start = aUri.find("://") + 3;
  const std::size_t query = aUri.find('?', start);
  // The user part ends at the '@' before the hosts; a '@' or '/' inside a
  // password is percent-encoded.
  const std::size_t hostsEnd = std::min(aUri.find('/', start), query);
  const std::size_t at = aUri.substr(0, hostsEnd).find('@', start);
  if (at != std::string_view::npos) {
    const std::size_t colon = aUri.substr(0, at).find(':', start);
    if (colon != std::string_view::npos)
      places.push_back({colon + 1, at, colon, at, false});
  }
  if (query == std::string_view::npos)
    return places;
  for (std::size_t part = query + 1; part < aUri.size();) {
    std::size_t end = aUri.find('&', part);
    if (end == std::string_view::npos)
      end = aUri.size();
    const std::size_t equals = aUri.find('=', part);
    if (equals < end && SameTextAscii(aUri.substr(part, equals - part), "password"))
      places.push_back({equals + 1, end, part, end, true});
    part = end + 1;
  }
  return places;
}

// libpq undoes %XX in every part of a URI.
std::string PercentDecoded(std::string_view aText) {
  std::string decoded;
  for (std::size_t i = 0; i < aText.size(); ++i) {
    unsigned char byte = 0;
    const char* digits = aText.data() + i + 1;
    if (aText[i] == '%' && i + 2 < aText.size() &&
        std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2) {
      decoded += static_cast<char>(byte);
      i += 2;
    } else {
      decoded += aText[i];
    }
  }
  return decoded;
}

}  // namespace

std::string ShownDatabaseName(std::string_view aDatabase) {
  std::string uri(aDatabase);
  if (!IsPostgreSQLUri(aDatabase))
    return uri;
  const std::vector<TPasswordPlace> places = PasswordPlaces(uri);
  for (auto place = places.rbegin(); place != places.rend(); ++place)
    uri.replace(place->ValueStart, place->ValueEnd - place->ValueStart, kHidden);
  return uri;
}

TDatabaseLogin SplitDatabasePassword(std::string_view aDatabase) {
  TDatabaseLogin login{std::string(aDatabase), std::nullopt};
  if (!IsPostgreSQLUri(aDatabase))
    return login;
  const std::vector<TPasswordPlace> places = PasswordPlaces(aDatabase);
  for (const TPasswordPlace& place : places) {
    if (!login.Password || place.InQuery) {
      login.Password =
          PercentDecoded(aDatabase.substr(place.ValueStart, place.ValueEnd - place.ValueStart));
    }
  }
  std::string& uri = login.Uri;
  for (auto place = places.rbegin(); place != places.rend(); ++place) {
    std::size_t start = place->PartStart;
    std::size_t end = place->PartEnd;
    if (place->InQuery) {
      // With its separator: "?password=x&a=b" keeps "?a=b", "?a=b&password=x" keeps "?a=b".
      if (end < uri.size())
        ++end;
      else
        --start;
    }
    uri.erase(start, end - start);
  }
  return login;
}

}  // namespace zorb
