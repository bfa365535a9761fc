// The engine: one per process, owning the one database connection, the lock
// that serialises its use, and the listener on which helpdesk clients
// announce themselves. Hosts reach it through IomDBEngine.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Platform/DataAccess.h"
#include "Platform/PipeServer.h"
#include "Shared/core/omCore.h"

namespace zorb {

class TDBOServer final : public IomDBEngine {
 public:
  static constexpr const char* kConnectionDefName = "sqlite_helpdesk";
  static constexpr const char* kPipeName = "ZORB_Clients";

  // The engine, created (and its database opened) on first call. Not locked:
  // the host creates it before other threads use it.
  static TDBOServer& GetSingleton();
  static IomDBEngine* GetDBEngine();
  // Program end: destroys the engine; GetSingleton is not called afterwards.
  static void FreeSingleton();

  ~TDBOServer();
  TDBOServer(const TDBOServer&) = delete;
  TDBOServer& operator=(const TDBOServer&) = delete;

  // Closes the connection if it is open; nothing else. No operation may be running.
  void CloseDatabase();
  // First run: gives a database without users its administrator "admin" with
  // every right and the given password. Call once, before serving clients.
  void InitializeDatabase(const std::string& aAdminPassword);
  // Writes a compacted, consistent copy of the database to
  // ./backups/HelpdeskBackup_<yyyymmdd_hhnn>.db3; at most one a minute.
  void PerformBackup();

  int Count(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) override;
  void Query(TOmObject* aObject, std::int64_t aInt) override;
  void Query(TOmObject* aObject, const TGUID& aRecordGuid) override;
  void Query(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) override;
  void Query(TomObjectSet* aObjectList, IOmDBCriteriaPtr aCriteria, const TomPropArray& aOrderBy,
             int aLimit) override;
  void Update(TOmObject* aObject) override;
  void Update(TomObjectSet* aObjectlist) override;
  void Delete(TOmObject* aObject) override;
  void Delete(TomObjectSet* aObjectList) override;
  bool Pragma(const std::string& aCmd, const std::string& aParam,
              TomObjectSet* aResultList) override;

  void ClientsPipeServerPipeConnect(TPipeServer& Sender, HPIPE Pipe);
  void ClientsPipeServerPipeDisconnect(TPipeServer& Sender, HPIPE Pipe);

  TDBConnection FDConnection1;
  TPipeServer ClientsPipeServer{kPipeName};

 private:
  TDBOServer();
  void DataModuleCreate();
  void DataModuleDestroy();

  // Fresh query and command objects on the one connection; the caller frees them.
  std::unique_ptr<TDBQuery> NewQuery();
  std::unique_ptr<TDBCommand> NewCommand();
  // Each holds fDBOLock exactly around the one open or execute.
  void OpenLocked(TDBQuery& aQuery, const std::string& aSQL);
  void ExecuteLocked(TDBCommand& aCommand);
  void ExecuteLocked(TDBCommand& aCommand, const std::string& aSQL);

  // Opens aSQL, checks that it found exactly one row and loads it into aObject.
  void QuerySingle(TOmObject* aObject, const std::string& aSQL, bool aNameSQLInErrors);
  void LoadRelations(TOmObject* aObject);
  void InsertObjectRow(TOmObject* aObject, const IOmDbTable& aTable);
  void UpdateObjectRow(TOmObject* aObject, const IOmDbTable& aTable, const IomDBObject& aDBObject);
  void UpdateRelations(TOmObject* aObject);

  std::unique_ptr<std::mutex> fDBOLock;
};

}  // namespace zorb
