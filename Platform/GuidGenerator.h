// Fresh random GUIDs from the system's generator.
#pragma once

#include "Platform/SysTypes.h"

namespace zorb {

// A version-4 random GUID in the Windows layout.
TGUID CreateGUID();

}  // namespace zorb
