// The engine: one per process, owning the one database connection, the lock
// that serialises its use, and the listener on which helpdesk clients
// announce themselves. Hosts reach it through IomDBEngine.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Platform/DataAccess.h"
#include "Platform/PipeServer.h"
#include "Server/zorbdb/LockedConnection.h"
#include "Shared/core/omCore.h"

namespace zorb {

// PerformBackup found the minute's backup file taken by an earlier backup;
// the message names the file and says that one backup per minute is kept.
class EBackupExists : public EDatabaseError {
 public:
  using EDatabaseError::EDatabaseError;
};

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
  // <folder>/HelpdeskBackup_<yyyymmdd_hhnn>.db3, the folder being the server
  // model's BackupsFolder (default ./backups, made when missing); at most one
  // a minute. Returns the path written: the folder as configured, then the
  // file name (relative to the working folder unless the folder is absolute).
  // Raises EDatabaseError when it fails, having removed what it wrote; when a
  // file holds the name already (a backup of the same minute), EBackupExists.
  std::string PerformBackup();

  // A host's own read statements (a view's rows, a key's presence): a fresh
  // query on the one connection, which the caller frees, and its opening
  // under the engine lock (held exactly around the open; every row is read
  // then, so reading them needs no lock). Any thread.
  std::unique_ptr<TDBQuery> NewQuery();
  void OpenLocked(TDBQuery& aQuery, const std::string& aSQL);

  int Count(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) override;
  void Query(TOmObject* aObject, std::int64_t aInt) override;
  void Query(TOmObject* aObject, const TGUID& aRecordGuid) override;
  void Query(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) override;
  void Query(TomObjectSet* aObjectList, IOmDBCriteriaPtr aCriteria, const TomPropArray& aOrderBy,
             int aLimit) override;
  void Query(TomObjectSet* aObjectList, IOmDBCriteriaPtr aCriteria,
             const std::vector<TomSortColumn>& aOrder, int aLimit, std::int64_t aOffset) override;
  void Update(TOmObject* aObject) override;
  void Update(TomObjectSet* aObjectlist) override;
  void Delete(TOmObject* aObject) override;
  void Delete(TomObjectSet* aObjectList) override;
  bool Pragma(const std::string& aCmd, const std::string& aParam,
              TomObjectSet* aResultList) override;

  // The one connection with the engine lock, for commands of the engine's
  // own that run beside its operations (the contact-field commands); any
  // thread, as the pragma commands get it.
  TLockedConnection LockedConnection() { return TLockedConnection(FDConnection1, *fDBOLock); }

  void ClientsPipeServerPipeConnect(TPipeServer& Sender, HPIPE Pipe);
  void ClientsPipeServerPipeDisconnect(TPipeServer& Sender, HPIPE Pipe);

  TDBConnection FDConnection1;
  TPipeServer ClientsPipeServer{kPipeName};

 private:
  TDBOServer();
  void DataModuleCreate();
  void DataModuleDestroy();

  // A fresh command object on the one connection; the caller frees it.
  std::unique_ptr<TDBCommand> NewCommand();
  // Each holds fDBOLock exactly around the one execute.
  void ExecuteLocked(TDBCommand& aCommand);
  void ExecuteLocked(TDBCommand& aCommand, const std::string& aSQL);

  // fDBOLock held and one transaction open, for the statements of one write
  // that must take effect together.
  class TLockedTransaction;

  // Opens aSQL (with aCriteria's bound values), checks that it found exactly
  // one row and loads it into aObject.
  void QuerySingle(TOmObject* aObject, const std::string& aSQL, bool aNameSQLInErrors,
                   const IOmDBCriteria* aCriteria = nullptr);
  // Raises ERecordNotFound or EMultipleRecords unless aQuery holds one row.
  static void CheckSingleRow(const TDBQuery& aQuery, const std::string& aSQL,
                             bool aNameSQLInErrors);
  // Copies aQuery's current row into aObject, then loads its relation items.
  void LoadFetchedObject(TOmObject* aObject, const TDBQuery& aQuery);
  void LoadRelations(TOmObject* aObject);
  // Appends to aObjectList one object per row of aSQL, all or nothing (see
  // the list Query), with aCriteria's values bound.
  void LoadList(TomObjectSet* aObjectList, const std::string& aSQL, const IOmDBCriteria* aCriteria);
  // Inserts aObject's row and, when it has a record GUID, reads the row back
  // in the same transaction before loading it into aObject. With
  // aOnlyIntoEmptyTable the row is inserted only when the table has none, in
  // the same transaction; returns whether it was inserted.
  bool InsertObjectRow(TOmObject* aObject, const IOmDbTable& aTable,
                       bool aOnlyIntoEmptyTable = false);
  void UpdateObjectRow(TOmObject* aObject, const IOmDbTable& aTable, const IomDBObject& aDBObject);
  void UpdateRelations(TOmObject* aObject);

  // Re-entrant: the constructors of the objects a list query builds run under
  // it and may call the engine on the same thread.
  std::unique_ptr<std::recursive_mutex> fDBOLock;
};

}  // namespace zorb
