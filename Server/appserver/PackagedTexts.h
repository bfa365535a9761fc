// Files of packaging/ compiled into the programs that write them on a machine
// without the package. The build copies them from those files.
#pragma once

#include <string_view>

namespace zorb {

// packaging/HelpdeskDBService.service
std::string_view PackagedServiceUnit();
// packaging/zorb.sysusers
std::string_view PackagedServiceAccount();

}  // namespace zorb
