// How a database value (a SQLite file's path or a PostgreSQL connection URI)
// is shown in logs and messages: a URI may carry a password, which is never
// shown.
#pragma once

#include <string>
#include <string_view>

namespace zorb {

// aDatabase with the password of a PostgreSQL URI (in its user part,
// "user:secret@", or as a "password=" parameter) replaced by "***"; any
// other value unchanged.
std::string ShownDatabaseName(std::string_view aDatabase);

}  // namespace zorb
