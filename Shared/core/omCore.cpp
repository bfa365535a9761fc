/*
 * Supplies record defaults: random GUIDs and a stamp combining the platform's user, domain and
 * computer names with SessionUserName when set.
 */
#include "Shared/core/omCore.h"

#include "Platform/Environment.h"
#include "Platform/GuidGenerator.h"

namespace zorb {

std::string SessionUserName;

// ---- Routines ----

TGUID NewRecordGuid() {
  return CreateGUID();
}

std::string CurrentUserStamp() {
  std::string stamp;
  if (!SessionUserName.empty()) {
    stamp = SessionUserName + " as ";
  }
  return stamp + UserDomainName() + "\\" + UserName() + " on " + ComputerName();
}

}  // namespace zorb
