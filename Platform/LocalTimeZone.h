// The name of the process's local time zone, for a database server that
// keeps its own: PostgreSQL's "today" follows its session's TimeZone, while
// the process's local time decides SQLite's.
#pragma once

#include <string>

namespace zorb {

// The zone the C library takes as local, in a form PostgreSQL reads: TZ when
// set (a leading ':' dropped; a path below a zoneinfo folder made its zone
// name; empty is UTC), else the zone /etc/localtime links to, else the name
// in /etc/timezone. Empty when none of them names one.
std::string LocalTimeZoneName();

}  // namespace zorb
