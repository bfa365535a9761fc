#include "Server/zorbdb/dmDBOServer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

#include "Platform/AsciiText.h"
#include "Platform/ChildProcess.h"
#include "Platform/DatabaseName.h"
#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/Logger.h"
#include "Platform/TextConversions.h"
#include "Platform/TypeNames.h"
#include "Server/zorbdb/EngineSql.h"
#include "Server/zorbdb/LockedConnection.h"
#include "Server/zorbdb/ObjectRowLoader.h"
#include "Server/zorbdb/PragmaCommands.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Server/zorbdb/u_ServerModel.h"

namespace zorb {

namespace {

TDBOServer* gDBOServer = nullptr;

// "select * from ..." (or "select count(*) from ...") for a class: through its
// defining query when it has one, else its table.
std::string BaseSelect(const TOmObject* aObject, bool aCount,
                       TDBDialect aDialect = TDBDialect::SQLite) {
  if (const auto* source = Supports<IOmDbQuerySource>(aObject)) {
    const std::string query = source->GetQuerySQL();
    return aCount ? EngineSql::CountRows({true, query}, aDialect)
                  : EngineSql::SelectRows({true, query});
  }
  if (const auto* table = Supports<IOmDbTable>(aObject)) {
    const std::string name = table->GetTableName();
    return aCount ? EngineSql::CountRows({false, name}, aDialect)
                  : EngineSql::SelectRows({false, name});
  }
  throw Exception(aCount ? "Unable to count non database objects using the database engine"
                         : "Unable to query non database objects using the database engine");
}

std::string PlaceCriteria(std::string aSQL, const IOmDBCriteria* aCriteria) {
  if (!aCriteria)
    return aSQL;
  return EngineSql::PlaceCondition(std::move(aSQL), aCriteria->GetExpression());
}

// Appends " ORDER BY ..." (date-times newest first). Returns true, appending
// nothing, when a transient property means the rows are sorted in memory.
bool AppendOrderBy(std::string& aSQL, const TomPropArray& aOrderBy) {
  std::vector<EngineSql::TOrderColumn> columns;
  columns.reserve(aOrderBy.size());
  for (const TOmProperty* property : aOrderBy) {
    if (property->IsTransient())
      return true;
    const TomPropertyKind kind = property->Kind();
    columns.push_back({property->FieldName(),
                       kind == TomPropertyKind::DateTime || kind == TomPropertyKind::Date});
  }
  aSQL += EngineSql::OrderBy(columns);
  return false;
}

// What writing and deleting need of an object: its key and its table.
struct TStorage {
  const IomDBObject* DBObject;
  const IOmDbTable* Table;
};

TStorage StorageOf(TOmObject* aObject, const std::string& aVerb) {
  const auto* dbObject = Supports<IomDBObject>(aObject);
  if (!dbObject) {
    throw Exception("Unable to query individual objects missing a primaryint method");
  }
  const auto* table = Supports<IOmDbTable>(aObject);
  if (!table) {
    throw Exception(Supports<IOmDbQuerySource>(aObject)
                        ? "Unable to " + aVerb + " database objects defined by a query"
                        : "Unable to " + aVerb + " non database objects using the database engine");
  }
  return {dbObject, table};
}

// Binds aProperty's value with its kind's parameter type; false for a kind
// that has none.
bool SetParameter(TDBParam& aParam, const TOmProperty& aProperty) {
  switch (aProperty.Kind()) {
    case TomPropertyKind::Integer:
      aParam.SetInteger(static_cast<const TomIntegerProperty&>(aProperty).Value());
      return true;
    case TomPropertyKind::Int64:
      aParam.SetLargeInt(static_cast<const TomInt64Property&>(aProperty).Value());
      return true;
    case TomPropertyKind::Double:
      aParam.SetFloat(static_cast<const TomDoubleProperty&>(aProperty).Value());
      return true;
    case TomPropertyKind::Currency:
      aParam.SetCurrency(static_cast<const TomCurrencyProperty&>(aProperty).Value());
      return true;
    case TomPropertyKind::Boolean:
      aParam.SetBoolean(static_cast<const TomBooleanProperty&>(aProperty).Value());
      return true;
    case TomPropertyKind::DateTime:
    case TomPropertyKind::Date:
      aParam.SetDateTime(static_cast<const TomDateTimeProperty&>(aProperty).Value());
      return true;
    case TomPropertyKind::String:
      aParam.SetString(static_cast<const TomStringProperty&>(aProperty).Value());
      return true;
    case TomPropertyKind::Guid:
      aParam.SetString(GuidToText(static_cast<const TomGuidProperty&>(aProperty).Value()));
      return true;
    case TomPropertyKind::Other:
      break;
  }
  return false;
}

// Sets the parameters of aCriteria's bound values on aStatement (a query or
// a cursor), each by its property's kind.
template <class TStatement>
void BindCriteriaValues(TStatement& aStatement, const IOmDBCriteria* aCriteria) {
  const auto* values = dynamic_cast<const IomDBCriteriaValues*>(aCriteria);
  if (!values)
    return;
  for (const auto& [name, property] : values->BoundValues()) {
    if (!SetParameter(aStatement.ParamByName(name), *property)) {
      throw Exception("Missing datatype conversion in criteria. (" +
                      UnqualifiedTypeName(typeid(*property)) + ")");
    }
  }
}

// The column of an object's record GUID.
const std::string& GuidField(const TOmObject* aObject) {
  const auto* identity = Supports<IomObjectIdentity>(aObject);
  if (!identity) {
    throw Exception("Unable to query individual objects missing a object identity method");
  }
  return identity->GetObjectId()->FieldName();
}

// The text that selects an object's row by its record GUID.
std::string SelectByGuid(const TOmObject* aObject, const TGUID& aRecordGuid) {
  const std::string& field = GuidField(aObject);
  return BaseSelect(aObject, false) + EngineSql::WhereGuid(field, GuidToText(aRecordGuid));
}

void RemoveBackupFiles(const std::string& aPath) {
  std::error_code ignored;
  for (const char* suffix : {"", "-journal", "-wal"})
    std::filesystem::remove(aPath + suffix, ignored);
}

// A file of one byte or more: SQLite writes a backup into an empty file only.
bool HoldsData(const std::string& aPath) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(aPath, error);
  return !error && size > 0;
}

// The refusal of a backup whose name a file holds already: SQLite's own
// words ("output file already exists") name neither the file nor the rule.
std::string BackupExistsMessage(const std::string& aPath) {
  std::error_code ignored;
  const std::filesystem::path full = std::filesystem::absolute(aPath, ignored).lexically_normal();
  return "The backup file " + full.string() +
         " exists already: one backup per minute is kept under that name, so the next one can "
         "be taken in the next minute";
}

}  // namespace

// The connection is leased first and given back last, so no other thread's
// statement can run inside the transaction; destroyed uncommitted, it rolls
// back.
class TDBOServer::TLockedTransaction {
 public:
  explicit TLockedTransaction(TDBOServer& aEngine)
      : fLease(aEngine.fPool->Lease()), fTransaction(fLease.Connection()) {}
  TDBConnection& Connection() const { return fLease.Connection(); }
  void Commit() { fTransaction.Commit(); }

 private:
  TConnectionPool::TLease fLease;
  TDBTransaction fTransaction;
};

TDBOServer& TDBOServer::GetSingleton() {
  if (!gDBOServer)
    gDBOServer = new TDBOServer();
  return *gDBOServer;
}

IomDBEngine* TDBOServer::GetDBEngine() {
  return &GetSingleton();
}

void TDBOServer::FreeSingleton() {
  delete gDBOServer;
  gDBOServer = nullptr;
}

TDBOServer::TDBOServer() {
  ClientsPipeServer.OnPipeConnect = [this](TPipeServer& aSender, HPIPE aPipe) {
    ClientsPipeServerPipeConnect(aSender, aPipe);
  };
  ClientsPipeServer.OnPipeDisconnect = [this](TPipeServer& aSender, HPIPE aPipe) {
    ClientsPipeServerPipeDisconnect(aSender, aPipe);
  };
  DataModuleCreate();
}

TDBOServer::~TDBOServer() {
  DataModuleDestroy();
  fPool->Close();
}

void TDBOServer::DataModuleCreate() {
  if (!ConnectionManager().FindConnectionDef(kConnectionDefName)) {
    ConnectionManager().AddConnectionDef(
        kConnectionDefName, "SQLite",
        {"database=" + TServerModel::GetSingleton().Config().DatabaseName, "Pooled=True",
         "Synchronous=Full", "SharedCache=False"});
  }
  const TServerConfig config = TServerModel::GetSingleton().Config();
  const auto definition = ConnectionManager().FindConnectionDef(kConnectionDefName);
  const bool server = IsPostgreSQLUri(definition->Param("database").value_or(""));
  // SQLite serialises writers on the file anyway: one connection serves best.
  fPool = std::make_unique<TConnectionPool>(kConnectionDefName, server ? config.PoolSize : 1);
  DBEngine = this;
  try {
    // Not listening (the name in use, no safe folder) is logged by the pipe.
    ClientsPipeServer.SetActive(true);
    TDBQuery query(fPool->First());
    if (Dialect() == TDBDialect::PostgreSQL) {
      query.Open(EngineSql::kPostgreSQLVersion);
      Log().Info("PostgreSQL version " + query.Fields(0).AsString() + ", " +
                 std::to_string(fPool->Size()) + " connections");
    } else {
      query.Open(EngineSql::kSQLiteVersion);
      Log().Info("SQLite version " + query.Fields(0).AsString());
    }
  } catch (...) {
    ClientsPipeServer.SetActive(false);
    DBEngine = nullptr;
    throw;
  }
  Log().Info("Created TDBOServer Instance");
}

void TDBOServer::DataModuleDestroy() {
  ClientsPipeServer.SetActive(false);
  DBEngine = nullptr;
  Log().Info("Destroyed TDBOServer Instance");
}

void TDBOServer::CloseDatabase() {
  fPool->Close();
}

std::unique_ptr<TDBQuery> TDBOServer::NewQuery() {
  return std::make_unique<TDBQuery>(fPool->First());
}

void TDBOServer::ClientsPipeServerPipeConnect(TPipeServer& Sender, HPIPE Pipe) {
  Log().Info("+Client connected " + std::to_string(Pipe) +
             " count = " + std::to_string(Sender.ClientCount()));
}

void TDBOServer::ClientsPipeServerPipeDisconnect(TPipeServer& Sender, HPIPE Pipe) {
  Log().Info("-Client disconnected " + std::to_string(Pipe) +
             " count = " + std::to_string(Sender.ClientCount()));
}

void TDBOServer::OpenLocked(TDBQuery& aQuery, const std::string& aSQL) {
  const auto lease = fPool->Lease();
  aQuery.SetConnection(lease.Connection());
  aQuery.Open(aSQL);
}

// ---------------------------------------------------------------------------
// Reading

int TDBOServer::Count(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) {
  const std::string sql = PlaceCriteria(BaseSelect(aObject, true, Dialect()), aCriteria.get());
  const auto query = NewQuery();
  BindCriteriaValues(*query, aCriteria.get());
  OpenLocked(*query, sql);
  return query->RecordCount() > 0 ? query->Fields(0).AsInteger() : 0;
}

void TDBOServer::Query(TOmObject* aObject, std::int64_t aInt) {
  const auto* dbObject = Supports<IomDBObject>(aObject);
  if (!dbObject) {
    throw Exception("Unable to query individual objects missing a primaryint method");
  }
  const std::string sql = BaseSelect(aObject, false) +
                          EngineSql::WhereKey(dbObject->GetPrimaryInt()->FieldName(), aInt);
  QuerySingle(aObject, sql, false);
}

void TDBOServer::Query(TOmObject* aObject, const TGUID& aRecordGuid) {
  QuerySingle(aObject, SelectByGuid(aObject, aRecordGuid), false);
}

void TDBOServer::Query(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) {
  QuerySingle(aObject, PlaceCriteria(BaseSelect(aObject, false), aCriteria.get()), true,
              aCriteria.get());
}

void TDBOServer::QuerySingle(TOmObject* aObject, const std::string& aSQL, bool aNameSQLInErrors,
                             const IOmDBCriteria* aCriteria) {
  const auto query = NewQuery();
  BindCriteriaValues(*query, aCriteria);
  OpenLocked(*query, aSQL);
  CheckSingleRow(*query, aSQL, aNameSQLInErrors);
  LoadFetchedObject(aObject, *query);
}

void TDBOServer::CheckSingleRow(const TDBQuery& aQuery, const std::string& aSQL,
                                bool aNameSQLInErrors) {
  if (aQuery.RecordCount() == 1)
    return;
  const std::string where = aNameSQLInErrors ? " (" + aSQL + ")" : std::string();
  if (aQuery.RecordCount() == 0) {
    throw ERecordNotFound("Unable to locate record" + where);
  }
  throw EMultipleRecords("Multiple objects discovered" + where);
}

void TDBOServer::LoadFetchedObject(TOmObject* aObject, const TDBQuery& aQuery) {
  TObjectRowLoader(aQuery).LoadObjectFromRow(aObject);
  LoadRelations(aObject);
}

void TDBOServer::Query(TomObjectSet* aObjectList, IOmDBCriteriaPtr aCriteria,
                       const TomPropArray& aOrderBy, int aLimit) {
  const TomObjectClass objectClass = aObjectList->listOf();
  std::string sql =
      PlaceCriteria(BaseSelect(objectClass->GetTemplate().get(), false), aCriteria.get());
  const bool sortInMemory = AppendOrderBy(sql, aOrderBy);
  if (aLimit != -1) {
    sql += EngineSql::Limit(aLimit, Dialect());
  }
  LoadList(aObjectList, sql, aCriteria.get());
  if (sortInMemory) {
    aObjectList->SortByProperties(aOrderBy, sdAscending);
  }
}

void TDBOServer::Query(TomObjectSet* aObjectList, IOmDBCriteriaPtr aCriteria,
                       const std::vector<TomSortColumn>& aOrder, int aLimit, std::int64_t aOffset) {
  if (aOffset < 0)
    throw Exception("Unable to skip a negative number of rows");
  std::vector<EngineSql::TOrderColumn> columns;
  columns.reserve(aOrder.size());
  for (const TomSortColumn& column : aOrder) {
    if (column.Property->IsTransient()) {
      throw Exception("Unable to order a list by the transient property " +
                      column.Property->FieldName());
    }
    columns.push_back({column.Property->FieldName(), column.Descending});
  }
  const TomObjectClass objectClass = aObjectList->listOf();
  std::string sql =
      PlaceCriteria(BaseSelect(objectClass->GetTemplate().get(), false), aCriteria.get());
  sql += EngineSql::OrderBy(columns);
  sql += EngineSql::LimitOffset(aLimit, aOffset, Dialect());
  LoadList(aObjectList, sql, aCriteria.get());
}

void TDBOServer::LoadList(TomObjectSet* aObjectList, const std::string& aSQL,
                          const IOmDBCriteria* aCriteria) {
  const TomObjectClass objectClass = aObjectList->listOf();
  // Built apart and handed over whole, so that a failure at any row leaves
  // the caller's set as it was. Every object is built from the statement's
  // row as it is stepped (no copy of the rows first), and every row is read
  // before the lock is released.
  TomObjectSet loaded(objectClass);
  {
    const auto lease = fPool->Lease();
    TDBCursor cursor(lease.Connection());
    BindCriteriaValues(cursor, aCriteria);
    cursor.Open(aSQL);
    TObjectRowLoader loader(cursor);
    while (cursor.Next()) {
      std::unique_ptr<TOmObject> object = objectClass->Create();
      loader.LoadObjectFromRow(object.get());
      loaded.Append(object.get());
      object.release();  // owned by the set now
    }
  }
  for (TOmObject* object : loaded) {
    LoadRelations(object);
  }
  aObjectList->StealFrom(&loaded);
}

void TDBOServer::LoadRelations(TOmObject* aObject) {
  for (int i = 0; i < aObject->RelationsCount(); ++i) {
    TomRelation* relation = aObject->GetRelation(i);
    if (relation->IsDelayLoad())
      continue;
    Query(relation->Items(), std::make_shared<TomSimpleCriteria>(relation->DBQuery()), {}, -1);
  }
}

// ---------------------------------------------------------------------------
// Writing

void TDBOServer::Update(TOmObject* aObject) {
  const TStorage storage = StorageOf(aObject, "update");
  if (PrimaryIntValue(storage.DBObject->GetPrimaryInt()) > 0) {
    UpdateObjectRow(aObject, *storage.Table, *storage.DBObject);
  } else {
    InsertObjectRow(aObject, *storage.Table);
  }
  UpdateRelations(aObject);
}

void TDBOServer::Update(TomObjectSet* aObjectlist) {
  for (int i = 0; i < aObjectlist->Count(); ++i) {
    Update(aObjectlist->GetObject(i));
  }
}

namespace {

// The columns a write stores: every property that is neither transient nor
// read-only, NULL where a nullable one is null, the others bound as the
// parameter of their name.
struct TWrittenRow {
  std::vector<EngineSql::TWrittenColumn> Columns;
  std::vector<const TOmProperty*> Bound;
  const TomGuidProperty* RecordGuid = nullptr;
};

TWrittenRow WrittenRow(TOmObject* aObject, bool aNameTypeInError) {
  TWrittenRow row;
  row.Columns.reserve(static_cast<std::size_t>(aObject->PropertiesCount()));
  for (TOmProperty* property : *aObject) {
    if (property->IsTransient() || property->IsReadOnly())
      continue;
    const bool null = property->IsNullable() && property->IsNull();
    row.Columns.push_back({property->FieldName(), null});
    if (null)
      continue;
    if (property->Kind() == TomPropertyKind::Other) {
      throw Exception(aNameTypeInError ? "Missing datatype conversion in update routine. (" +
                                             UnqualifiedTypeName(typeid(*property)) + ")"
                                       : "Missing datatype conversion in update routine.");
    }
    row.Bound.push_back(property);
    if (property->IsRecordGuid() && property->Kind() == TomPropertyKind::Guid)
      row.RecordGuid = static_cast<const TomGuidProperty*>(property);
  }
  return row;
}

template <class TStatement>
void BindWrittenRow(TStatement& aStatement, const TWrittenRow& aRow) {
  for (const TOmProperty* property : aRow.Bound)
    SetParameter(aStatement.ParamByName(property->FieldName()), *property);
}

}  // namespace

bool TDBOServer::InsertObjectRow(TOmObject* aObject, const IOmDbTable& aTable,
                                 bool aOnlyIntoEmptyTable) {
  const TDBDialect dialect = Dialect();
  const std::string table = aTable.GetTableName();
  const TWrittenRow row = WrittenRow(aObject, true);
  const std::string insert = EngineSql::Insert(table, row.Columns, dialect);
  if (!row.RecordGuid && !aOnlyIntoEmptyTable) {
    const auto lease = fPool->Lease();
    TDBCommand command(lease.Connection());
    command.SetCommandText(insert);
    BindWrittenRow(command, row);
    command.Execute();  // one statement: nothing to read back
    return true;
  }
  // The row is read back by its GUID in the insert's transaction: a failed
  // read leaves no row behind that a retry would store a second time, and a
  // GUID stored already finds two rows and undoes the insert (the insert's
  // own RETURNING would see the new row only). The GUID is bound, so that
  // every insert of the class reads back with one kept statement.
  std::string reload;
  if (row.RecordGuid)
    reload = BaseSelect(aObject, false) + EngineSql::WhereGuidParameter(GuidField(aObject));
  std::unique_ptr<TDBQuery> query;
  {
    TLockedTransaction transaction(*this);
    TDBConnection& connection = transaction.Connection();
    if (aOnlyIntoEmptyTable) {
      TDBQuery count(connection);
      if (dialect == TDBDialect::PostgreSQL) {
        // Two first runs at once must not both find the table empty.
        TDBCommand(connection).Execute(EngineSql::LockTableExclusively(table));
      }
      count.Open(EngineSql::CountRows({false, table}, dialect));
      if (count.Fields(0).AsInteger() > 0)
        return false;
    }
    TDBCommand command(connection);
    command.SetCommandText(insert);
    BindWrittenRow(command, row);
    command.Execute();
    query = std::make_unique<TDBQuery>(connection);
    if (row.RecordGuid) {
      query->ParamByName(GuidField(aObject)).SetString(GuidToText(row.RecordGuid->Value()));
      query->Open(reload);
      CheckSingleRow(*query, reload, false);
    }
    transaction.Commit();
  }
  if (row.RecordGuid) {
    LoadFetchedObject(aObject, *query);
  }
  return true;
}

void TDBOServer::UpdateObjectRow(TOmObject* aObject, const IOmDbTable& aTable,
                                 const IomDBObject& aDBObject) {
  const TWrittenRow row = WrittenRow(aObject, false);
  if (row.Columns.empty())
    return;  // nothing is written
  const std::string table = aTable.GetTableName();
  const std::string& keyField = aDBObject.GetPrimaryInt()->FieldName();
  const std::int64_t keyValue = PrimaryIntValue(aDBObject.GetPrimaryInt());
  const std::string key = EngineSql::KeyCondition(keyField, keyValue);
  // Rolled back unless exactly the one row changed.
  TLockedTransaction transaction(*this);
  TDBCommand command(transaction.Connection());
  command.SetCommandText(EngineSql::Update(table, row.Columns, keyField, keyValue));
  BindWrittenRow(command, row);
  command.Execute();
  const int changed = command.RowsAffected();
  if (changed == 0) {
    throw ERecordNotFound("Unable to update record: no row of " + table + " has " + key);
  }
  if (changed > 1) {
    throw EMultipleRecords("Unable to update record: " + std::to_string(changed) + " rows of " +
                           table + " have " + key + "; none was changed");
  }
  transaction.Commit();
}

void TDBOServer::UpdateRelations(TOmObject* aObject) {
  if (auto* hook = Supports<IomDBAfterUpdate>(aObject)) {
    hook->AfterUpdate();
  }
  for (int i = 0; i < aObject->RelationsCount(); ++i) {
    Update(aObject->GetRelation(i)->Items());
  }
}

void TDBOServer::Delete(TOmObject* aObject) {
  const TStorage storage = StorageOf(aObject, "delete");
  const std::int64_t key = PrimaryIntValue(storage.DBObject->GetPrimaryInt());
  if (key <= 0) {
    throw Exception("Must have a valid primary integer to delete");
  }
  const auto lease = fPool->Lease();
  TDBCommand(lease.Connection())
      .Execute(EngineSql::Delete(storage.Table->GetTableName(),
                                 storage.DBObject->GetPrimaryInt()->FieldName(), key));
}

void TDBOServer::Delete(TomObjectSet* aObjectList) {
  for (int i = 0; i < aObjectList->Count(); ++i) {
    Delete(aObjectList->GetObject(i));
  }
}

// ---------------------------------------------------------------------------
// First run and backups

void TDBOServer::InitializeDatabase(const std::string& aAdminPassword) {
  // Creation stored the engine already; storing it only when it is not there
  // keeps first runs on several threads from writing the reference at once.
  if (DBEngine != this)
    DBEngine = this;
  TomDBUser user;
  if (Count(&user, nullptr) > 0)
    return;
  user.OperId()->SetValue("admin");
  user.IsSupervisor()->SetValue(true);
  user.UserActive()->SetValue(true);
  user.SetPassword(aAdminPassword);
  for (int flag = 0; flag < kUserSecurityFlagCount; ++flag) {
    user.SetSecurity(static_cast<TUserSecurityFlag>(flag), true);
  }
  // The insert as Update makes it, counted again in its own transaction, so
  // that two first runs at once (threads or processes) make one administrator.
  const TStorage storage = StorageOf(&user, "update");
  if (InsertObjectRow(&user, *storage.Table, true)) {
    UpdateRelations(&user);
  }
}

std::string TDBOServer::PerformBackup() {
  const bool server = Dialect() == TDBDialect::PostgreSQL;
  const std::string folder = TServerModel::GetSingleton().Config().BackupsFolder;
  std::error_code ignored;  // a folder that cannot be made fails the copy below
  std::filesystem::create_directories(folder, ignored);
  const std::string path = folder + "/HelpdeskBackup_" + FormatDateTime("yyyymmdd_hhnn", Now()) +
                           (server ? ".dump" : ".db3");
  // The backup claims its name by creating the file, so that what a failed
  // backup wrote can be removed again without touching a file that was there
  // before: the folder holds only complete backups, and a retry in the same
  // minute finds the name free.
  const int claimed = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const bool taken = claimed < 0 && errno == EEXIST;
  if (claimed >= 0)
    ::close(claimed);
  if (server) {
    if (taken)
      throw EBackupExists(SQLITE_CANTOPEN, BackupExistsMessage(path));
    DumpDatabase(path);
    return path;
  }
  // A name taken already is left to SQLite, which writes into an empty file
  // only.
  const auto lease = fPool->Lease();
  try {
    // A string literal: SQLite may read a double-quoted name as an identifier.
    TDBCommand(lease.Connection()).Execute(EngineSql::VacuumInto(path));
  } catch (const EDatabaseError& e) {
    if (claimed >= 0) {
      RemoveBackupFiles(path);
    } else if (taken && HoldsData(path)) {
      throw EBackupExists(e.ErrorCode(), BackupExistsMessage(path));
    }
    throw;
  } catch (...) {
    if (claimed >= 0)
      RemoveBackupFiles(path);
    throw;
  }
  return path;
}

void TDBOServer::DumpDatabase(const std::string& aPath) {
  // pg_dump reads one snapshot, and a schema change waits for it to end.
  const auto definition = ConnectionManager().FindConnectionDef(kConnectionDefName);
  // The password goes in pg_dump's environment: other accounts may read its
  // command line.
  const TDatabaseLogin login = SplitDatabasePassword(definition->Param("database").value_or(""));
  std::vector<std::string> environment;
  if (login.Password)
    environment.push_back("PGPASSWORD=" + *login.Password);
  const TChildEnd end = RunChild(
      {"pg_dump", "--format=custom", "--no-password", "--file=" + aPath, "--dbname=" + login.Uri},
      environment);
  if (!end.Succeeded()) {
    RemoveBackupFiles(aPath);
    const std::string_view reason = TrimmedAscii(end.ErrorOutput);
    throw EDatabaseError(SQLITE_IOERR,
                         "pg_dump could not copy the database to " + aPath + " (" + end.Describe() +
                             (reason.empty() ? "" : ": " + std::string(reason)) + ")");
  }
}

// ---------------------------------------------------------------------------
// Pragma commands: each lives in a unit of its own; an unknown name runs
// nothing and answers false.

bool TDBOServer::Pragma(const std::string& aCmd, const std::string& aParam,
                        TomObjectSet* aResultList) {
  const TPragmaCommand* command = FindPragmaCommand(aCmd);
  if (!command) {
    return false;
  }
  // With one connection the command takes its lock around each statement
  // (and a run of them) itself, as every operation does, so that it never
  // holds the connection while it waits for anything else (the contact
  // template, which is built through the engine). With several, it holds
  // one of them for its whole run.
  if (fPool->Size() == 1)
    return command->Handler(fPool->LockedFirst(), aCmd, aParam, aResultList);
  const auto lease = fPool->Lease();
  return command->Handler(lease.Locked(), aCmd, aParam, aResultList);
}

}  // namespace zorb
