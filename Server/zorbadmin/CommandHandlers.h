// The work of each zorbadmin command, and the operand checks they share. The
// command table (AdminCommands.cpp) names these; one unit per family:
// UserCommands (init, check-password), MaintenanceCommands (backup, views,
// demo-db), SchemaCommands (table-info and the contact field commands) and
// EngineCommands (guarded deletes, statistics, pragma).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Server/zorbadmin/AdminCommands.h"

namespace zorb::admin {

// Operand checks: each raises EUsageError naming aWhat when aText is not one.
std::int64_t RequireInteger(std::string_view aText, const std::string& aWhat);
// A calendar date written yyyy-mm-dd.
void RequireDate(std::string_view aText, const std::string& aWhat);

// Applies --pepper-file, if given, to password hashing.
void ApplyPepperFile(const TAdminArguments& aArguments);

// Statements on aConnection that take effect together: BEGIN IMMEDIATE when
// made (a savepoint inside an open transaction), ROLLBACK when destroyed
// without Commit.
class TScopedTransaction {
 public:
  explicit TScopedTransaction(TDBConnection& aConnection);
  ~TScopedTransaction();
  TScopedTransaction(const TScopedTransaction&) = delete;
  TScopedTransaction& operator=(const TScopedTransaction&) = delete;
  void Commit();

 private:
  TDBConnection& fConnection;
  bool fNested;
  bool fCommitted = false;
};

int RunInit(TAdminSession& aSession, const TAdminArguments& aArguments,
            const TCommandOutput& aOutput);
void CheckCheckPassword(const TAdminArguments& aArguments);
int RunCheckPassword(TAdminSession& aSession, const TAdminArguments& aArguments,
                     const TCommandOutput& aOutput);

int RunBackup(TAdminSession& aSession, const TAdminArguments& aArguments,
              const TCommandOutput& aOutput);
int RunViews(TAdminSession& aSession, const TAdminArguments& aArguments,
             const TCommandOutput& aOutput);
int RunDemoDb(TAdminSession& aSession, const TAdminArguments& aArguments,
              const TCommandOutput& aOutput);

int RunTableInfo(TAdminSession& aSession, const TAdminArguments& aArguments,
                 const TCommandOutput& aOutput);
void CheckKeyOperand(const TAdminArguments& aArguments);
int RunCanDeleteUser(TAdminSession& aSession, const TAdminArguments& aArguments,
                     const TCommandOutput& aOutput);
int RunDeletePriority(TAdminSession& aSession, const TAdminArguments& aArguments,
                      const TCommandOutput& aOutput);
void CheckStats(const TAdminArguments& aArguments);
int RunStats(TAdminSession& aSession, const TAdminArguments& aArguments,
             const TCommandOutput& aOutput);
void CheckPragma(const TAdminArguments& aArguments);
int RunPragma(TAdminSession& aSession, const TAdminArguments& aArguments,
              const TCommandOutput& aOutput);

}  // namespace zorb::admin
