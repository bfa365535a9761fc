/*
 * Splits the target at its first question mark and scans headers in order, returning views that
 * last only as long as the request.
 */
#include "Server/appserver/HttpMessage.h"

#include "Platform/AsciiText.h"

namespace zorb::server {

std::string_view THttpRequest::Path() const {
  // Without a "?" find gives npos, and substr then takes the whole target.
  return std::string_view(Target).substr(0, Target.find('?'));
}

std::string_view THttpRequest::Query() const {
  const std::size_t mark = Target.find('?');
  return mark == std::string::npos ? std::string_view() : std::string_view(Target).substr(mark + 1);
}

std::string_view THttpRequest::Header(std::string_view aName) const {
  for (const auto& [name, value] : Headers) {
    if (SameTextAscii(name, aName))
      return value;
  }
  return {};
}

}  // namespace zorb::server
