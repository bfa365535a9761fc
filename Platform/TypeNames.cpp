/*
 * Turns a type's runtime name into a short readable one, falling back to the raw name when
 * demangling fails.
 */
#include "Platform/TypeNames.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace zorb {

std::string UnqualifiedTypeName(const std::type_info& aType) {
  int status = 0;
  // __cxa_demangle allocates with malloc, hence free as the deleter.
  const std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(aType.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : aType.name();
  if (const std::size_t colon = name.rfind("::"); colon != std::string::npos) {
    name.erase(0, colon + 2);
  }
  return name;
}

}  // namespace zorb
