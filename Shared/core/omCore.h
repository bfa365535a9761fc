// The object model: persistent objects with one template per record class, the
// object interfaces, the class registry, object sets, criteria and relations.
// Each concept has a header of its own, included here; this unit holds the
// routines that record classes use for their defaults.
#pragma once

#include <string>

#include "Platform/SysTypes.h"
#include "Shared/core/omClassRegistry.h"
#include "Shared/core/omCriteria.h"
#include "Shared/core/omDBEngine.h"
#include "Shared/core/omObject.h"
#include "Shared/core/omObjectSet.h"
#include "Shared/core/omProperties.h"
#include "Shared/core/omRelation.h"

namespace zorb {

// ---- Routines for defaults ----

// Names the signed-in user of a client program; empty unless a host sets it.
extern std::string SessionUserName;
// A freshly generated random GUID.
TGUID NewRecordGuid();
// "<SessionUserName> as " when set, then USERDOMAIN\USERNAME on COMPUTERNAME.
std::string CurrentUserStamp();

}  // namespace zorb
