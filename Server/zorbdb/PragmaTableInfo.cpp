#include "Server/zorbdb/PragmaTableInfo.h"

#include "Server/zorbdb/PragmaRows.h"

namespace zorb {

std::string TableInfoStatement(const std::string& aCmd, const std::string& aParam) {
  std::string sql = "pragma " + aCmd;
  if (!aParam.empty()) {
    sql += "(" + QuotedSQLText(aParam) + ");";
  }
  return sql;
}

bool PragmaTableInfo(const TLockedConnection& aDB, const std::string& aCmd,
                     const std::string& aParam, TomObjectSet* aResultList) {
  RequireResultSet(aResultList, aCmd);
  const auto query = aDB.NewQuery();
  aDB.OpenLocked(*query, TableInfoStatement(aCmd, aParam));
  AppendRows(*query, *aResultList);
  return true;
}

}  // namespace zorb
