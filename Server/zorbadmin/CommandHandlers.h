// The work of each zorbadmin command, and the operand checks they share. The
// command table (AdminCommands.cpp) names these; one unit per family:
// UserCommands (init, check-password), MaintenanceCommands (backup, views,
// demo-db), SchemaCommands (table-info and the contact field commands) and
// EngineCommands (guarded deletes, statistics, pragma) and MigrateCommand.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Server/zorbadmin/AdminCommands.h"

namespace zorb::admin {

// Operand checks: each raises EUsageError naming aWhat when aText is not one.
std::int64_t RequireInteger(std::string_view aText, const std::string& aWhat);
// A calendar date written yyyy-mm-dd.
void RequireDate(std::string_view aText, const std::string& aWhat);

// Applies --pepper-file, if given, to password hashing.
void ApplyPepperFile(const TAdminArguments& aArguments);

// One run of an engine pragma command: the engine's answer, the rows it
// produced and the Error lines it logged meanwhile.
struct TPragmaRun {
  bool Answer = false;
  std::unique_ptr<TomObjectSet> Rows;
  std::vector<std::string> Errors;
};

// Runs the engine's pragma aName on aParam with a result set of aResultClass.
// An SQL error the engine lets through propagates.
TPragmaRun RunEnginePragma(TAdminSession& aSession, const std::string& aName,
                           const std::string& aParam, TomObjectClass aResultClass);
// Each logged Error line of aRun as a message.
void SayErrors(const TPragmaRun& aRun, const TCommandOutput& aOutput);

// --password-min-length, when given, is a whole number from 1 to 1024.
void CheckInit(const TAdminArguments& aArguments);
int RunInit(TAdminSession& aSession, const TAdminArguments& aArguments,
            const TCommandOutput& aOutput);
void CheckCheckPassword(const TAdminArguments& aArguments);
int RunCheckPassword(TAdminSession& aSession, const TAdminArguments& aArguments,
                     const TCommandOutput& aOutput);

int RunBackup(TAdminSession& aSession, const TAdminArguments& aArguments,
              const TCommandOutput& aOutput);
void CheckViews(const TAdminArguments& aArguments);
TDatabaseAccess ViewsAccess(const TAdminArguments& aArguments);
int RunViews(TAdminSession& aSession, const TAdminArguments& aArguments,
             const TCommandOutput& aOutput);
int RunCreate(TAdminSession& aSession, const TAdminArguments& aArguments,
              const TCommandOutput& aOutput);
int RunDemoDb(TAdminSession& aSession, const TAdminArguments& aArguments,
              const TCommandOutput& aOutput);

int RunTableInfo(TAdminSession& aSession, const TAdminArguments& aArguments,
                 const TCommandOutput& aOutput);
void CheckAddField(const TAdminArguments& aArguments);
int RunAddField(TAdminSession& aSession, const TAdminArguments& aArguments,
                const TCommandOutput& aOutput);
void CheckAlterField(const TAdminArguments& aArguments);
int RunAlterField(TAdminSession& aSession, const TAdminArguments& aArguments,
                  const TCommandOutput& aOutput);
void CheckRemoveField(const TAdminArguments& aArguments);
int RunRemoveField(TAdminSession& aSession, const TAdminArguments& aArguments,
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
TDatabaseAccess PragmaAccess(const TAdminArguments& aArguments);
int RunPragma(TAdminSession& aSession, const TAdminArguments& aArguments,
              const TCommandOutput& aOutput);

// The operand is a PostgreSQL URI, the database switch an SQLite file.
void CheckMigrate(const TAdminArguments& aArguments);
int RunMigrate(TAdminSession& aSession, const TAdminArguments& aArguments,
               const TCommandOutput& aOutput);

}  // namespace zorb::admin
