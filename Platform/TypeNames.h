// Class names of C++ types as written in the code, for messages.
#pragma once

#include <string>
#include <typeinfo>

namespace zorb {

// The demangled name of aType without its namespaces ("TomStringProperty").
std::string UnqualifiedTypeName(const std::type_info& aType);

}  // namespace zorb
