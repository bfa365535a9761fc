// SQL scripts compiled into zorbadmin, so that the installed program needs no
// file beside it. The build copies them from the project's files.
#pragma once

#include <string_view>

namespace zorb::admin {

// The rows of the demonstration database (Server/zorbadmin/demo-data.sql).
std::string_view DemoDataScript();

}  // namespace zorb::admin
