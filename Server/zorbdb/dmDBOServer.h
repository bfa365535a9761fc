// The engine: one per process, owning its database connections (one on
// SQLite, a pool of them on PostgreSQL) and the listener on which helpdesk
// clients announce themselves. Hosts reach it through IomDBEngine.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Platform/DataAccess.h"
#include "Platform/PipeServer.h"
#include "Server/zorbdb/ConnectionPool.h"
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
  // a minute. On PostgreSQL the copy is pg_dump's custom format (restored by
  // pg_restore), HelpdeskBackup_<yyyymmdd_hhnn>.dump, made with the
  // database's URI (pg_dump from PATH; a password of the URI reaches it in
  // its environment, never on its command line). Returns the path written:
  // the folder as configured, then the file name (relative to the working
  // folder unless the folder is absolute). Raises EDatabaseError when it
  // fails, having removed what it wrote; when a file holds the name already
  // (a backup of the same minute), EBackupExists.
  std::string PerformBackup();

  // A host's own read statements (a view's rows, a key's presence): a fresh
  // query, which the caller frees, and its opening on a leased connection
  // (held exactly around the open; every row is read then, so reading them
  // needs no connection). Any thread.
  std::unique_ptr<TDBQuery> NewQuery();
  void OpenLocked(TDBQuery& aQuery, const std::string& aSQL);

  // The dialect of the database the engine serves.
  TDBDialect Dialect() const { return fPool->Dialect(); }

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

  // A connection for commands of the engine's own that run beside its
  // operations (the contact-field commands); any thread, as the pragma
  // commands get one. Hold it only as long as the statements need it.
  TConnectionPool::TLease LeaseConnection() { return fPool->Lease(); }

  // The first connection of the pool (the only one on SQLite), for start-up
  // and tests, before other threads use the engine.
  TDBConnection& FDConnection1() { return fPool->First(); }

  void ClientsPipeServerPipeConnect(TPipeServer& Sender, HPIPE Pipe);
  void ClientsPipeServerPipeDisconnect(TPipeServer& Sender, HPIPE Pipe);

  TPipeServer ClientsPipeServer{kPipeName};

 private:
  TDBOServer();
  void DataModuleCreate();
  void DataModuleDestroy();

  // A connection held and one transaction open on it, for the statements of
  // one write that must take effect together.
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
  // pg_dump of the database into aPath; removes it and raises EDatabaseError
  // with pg_dump's words when that fails.
  void DumpDatabase(const std::string& aPath);

  // Re-entrant on a thread: the constructors of the objects a list query
  // builds run while it holds its connection and may call the engine.
  std::unique_ptr<TConnectionPool> fPool;
};

}  // namespace zorb
