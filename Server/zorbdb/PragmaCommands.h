// The engine's pragma commands by name: what IomDBEngine::Pragma dispatches to.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "Server/zorbdb/LockedConnection.h"
#include "Shared/core/omCore.h"

namespace zorb {

// A command's code: aCmd as the caller wrote it, the caller's parameter and
// result set; the answer is the command's result.
using TPragmaHandler = bool (*)(const TLockedConnection& aDB, const std::string& aCmd,
                                const std::string& aParam, TomObjectSet* aResultList);

struct TPragmaCommand {
  const char* Name;
  TPragmaHandler Handler;
};

// Every command, in lookup order.
std::span<const TPragmaCommand> PragmaCommands();
// The command named aName in any ASCII letter case, or null.
const TPragmaCommand* FindPragmaCommand(std::string_view aName);

}  // namespace zorb
