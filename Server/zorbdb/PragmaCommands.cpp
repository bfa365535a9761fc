#include "Server/zorbdb/PragmaCommands.h"

#include "Platform/AsciiText.h"
#include "Server/zorbdb/PragmaGuardedDeletes.h"
#include "Server/zorbdb/PragmaStatistics.h"
#include "Server/zorbdb/PragmaTableInfo.h"

namespace zorb {

namespace {

// Adapts a command that does not need the name as the caller wrote it.
template <bool (*Handler)(const TLockedConnection&, const std::string&, TomObjectSet*)>
bool WithoutName(const TLockedConnection& aDB, const std::string&, const std::string& aParam,
                 TomObjectSet* aResultList) {
  return Handler(aDB, aParam, aResultList);
}

// In the order names are looked up.
const TPragmaCommand kCommands[] = {
    {"table_info", &PragmaTableInfo},
    {"delete_priority", &WithoutName<&PragmaDeletePriority>},
    {"main_alert_counts", &WithoutName<&PragmaMainAlertCounts>},
    {"helpdesk_stats", &WithoutName<&PragmaHelpdeskStats>},
    {"calendar_counts", &WithoutName<&PragmaCalendarCounts>},
    {"delete_user", &WithoutName<&PragmaDeleteUser>},
};

}  // namespace

std::span<const TPragmaCommand> PragmaCommands() {
  return kCommands;
}

const TPragmaCommand* FindPragmaCommand(std::string_view aName) {
  for (const TPragmaCommand& command : kCommands) {
    if (SameTextAscii(aName, command.Name)) {
      return &command;
    }
  }
  return nullptr;
}

}  // namespace zorb
