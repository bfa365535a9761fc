/*
 * Builds a request's log line from fields reduced to visible ASCII and joined by single spaces,
 * with the target's query values dropped on the way.
 */
#include "Server/appserver/RequestLog.h"

#include <cstdio>

namespace zorb::server {

namespace {

std::string Printable(std::string_view aText) {
  std::string text(aText);
  for (char& c : text) {
    // A space is replaced too, so no field can split in two. Bytes from 0x80 up fail one of the
    // two tests whether char is signed or not.
    if (c < 0x21 || c > 0x7e)
      c = '?';
  }
  return text;
}

}  // namespace

std::string LoggedTarget(std::string_view aTarget) {
  const std::size_t mark = aTarget.find('?');
  std::string logged = Printable(aTarget.substr(0, mark));
  if (mark == std::string_view::npos)
    return logged;
  logged += '?';
  std::string_view query = aTarget.substr(mark + 1);
  bool first = true;
  while (!query.empty()) {
    // Takes one pair per turn: "limit=5&order" becomes "limit=&order", the "=" kept only where the
    // client sent one.
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!first)
      logged += '&';
    first = false;
    logged += Printable(pair.substr(0, pair.find('=')));
    if (pair.find('=') != std::string_view::npos)
      logged += '=';
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return logged;
}

std::string RequestLogLine(std::string_view aMethod, std::string_view aTarget, int aStatus,
                           std::chrono::steady_clock::duration aDuration, std::string_view aLogin) {
  char duration[32];
  std::snprintf(duration, sizeof duration, "%.1f ms",
                std::chrono::duration<double, std::milli>(aDuration).count());
  return Printable(aMethod) + " " + LoggedTarget(aTarget) + " " + std::to_string(aStatus) + " " +
         duration + " " + (aLogin.empty() ? std::string("-") : Printable(aLogin));
}

}  // namespace zorb::server
