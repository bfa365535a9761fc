// How a database value (a SQLite file's path or a PostgreSQL connection URI)
// is shown in logs and messages, and handed to other programs: a URI may
// carry a password, which is never shown nor put on a command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorb {

// aDatabase with the password of a PostgreSQL URI (in its user part,
// "user:secret@", or as a "password=" parameter) replaced by "***"; any
// other value unchanged.
std::string ShownDatabaseName(std::string_view aDatabase);

// A PostgreSQL URI taken apart for another program (pg_dump): the URI
// without any password, and the password (percent-decoding undone; of a
// "password=" parameter when there is one, else of the user part), which
// goes to the program in its environment (PGPASSWORD). Any other value is
// returned unchanged, with no password.
struct TDatabaseLogin {
  std::string Uri;
  std::optional<std::string> Password;
};
TDatabaseLogin SplitDatabasePassword(std::string_view aDatabase);

}  // namespace zorb
