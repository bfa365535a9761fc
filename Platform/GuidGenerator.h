// Fresh random GUIDs from the kernel's random generator.
#pragma once

#include "Platform/SysTypes.h"

namespace zorb {

// A version-4 random GUID in the Windows layout.
TGUID CreateGUID();

}  // namespace zorb
