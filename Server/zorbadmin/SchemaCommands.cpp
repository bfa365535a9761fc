// table-info: the columns of a table or view.
#include <ostream>

#include "Server/zorbadmin/CommandHandlers.h"
#include "Server/zorbadmin/ResultTable.h"
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"

namespace zorb::admin {

int RunTableInfo(TAdminSession& aSession, const TAdminArguments& aArguments,
                 const TCommandOutput& aOutput) {
  const std::string& table = aArguments.Operands[0];
  TomObjectSet columns(TomDBPragmaTableInfo::ClassInfo());
  aSession.Engine().Pragma("table_info", table, &columns);
  if (columns.Count() == 0) {
    aOutput.Say("There is no table or view " + table);
    return kExitRefused;
  }
  aOutput.Out << FormatTable(TableFromObjects(columns), aArguments.OutputFormat());
  return kExitDone;
}

}  // namespace zorb::admin
