#include "Shared/core/omDBEngine.h"

namespace zorb {

IomDBEngine* DBEngine = nullptr;

}  // namespace zorb
