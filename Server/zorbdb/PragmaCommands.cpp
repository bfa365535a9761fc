#include "Server/zorbdb/PragmaCommands.h"

#include "Platform/AsciiText.h"
#include "Server/zorbdb/PragmaContactFields.h"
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

// Adapts a command that takes only its parameter.
template <bool (*Handler)(const TLockedConnection&, const std::string&)>
bool ParameterOnly(const TLockedConnection& aDB, const std::string&, const std::string& aParam,
                   TomObjectSet*) {
  return Handler(aDB, aParam);
}

// In the order names are looked up.
const TPragmaCommand kCommands[] = {
    {"table_info", &PragmaTableInfo},
    {"remove_field", &ParameterOnly<&PragmaRemoveField>},
    {"delete_priority", &WithoutName<&PragmaDeletePriority>},
    {"add_field", &ParameterOnly<&PragmaAddField>},
    {"alter_field", &ParameterOnly<&PragmaAlterField>},
    {"main_alert_counts", &WithoutName<&PragmaMainAlertCounts>},
    {"helpdesk_stats", &WithoutName<&PragmaHelpdeskStats>},
    {"calendar_counts", &WithoutName<&PragmaCalendarCounts>},
    {"delete_user", &WithoutName<&PragmaDeleteUser>},
};

}  // namespace

std::span<const TPragmaCommand> PragmaCommands() {
  return kCommands;
}

// Scans the table from the top and returns the first match, so a repeated name would hide the
// later entry. The pointer refers to the static table and must not be freed.
const TPragmaCommand* FindPragmaCommand(std::string_view aName) {
  for (const TPragmaCommand& command : kCommands) {
    if (SameTextAscii(aName, command.Name)) {
      return &command;
    }
  }
  return nullptr;
}

}  // namespace zorb
