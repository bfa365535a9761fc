#include "Server/zorbdb/dmDBOServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <typeinfo>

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
std::string BaseSelect(const TOmObject* aObject, bool aCount) {
  if (const auto* source = Supports<IOmDbQuerySource>(aObject)) {
    const std::string query = source->GetQuerySQL();
    return aCount ? EngineSql::CountRows({true, query}) : EngineSql::SelectRows({true, query});
  }
  if (const auto* table = Supports<IOmDbTable>(aObject)) {
    const std::string name = table->GetTableName();
    return aCount ? EngineSql::CountRows({false, name}) : EngineSql::SelectRows({false, name});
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

// The lock is taken first and released last, so no other thread's statement
// can run inside the transaction; destroyed uncommitted, it rolls back.
class TDBOServer::TLockedTransaction {
 public:
  explicit TLockedTransaction(TDBOServer& aEngine)
      : fGuard(*aEngine.fDBOLock), fTransaction(aEngine.FDConnection1) {}
  void Commit() { fTransaction.Commit(); }

 private:
  std::lock_guard<std::recursive_mutex> fGuard;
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
  FDConnection1.Close();
}

void TDBOServer::DataModuleCreate() {
  if (!ConnectionManager().FindConnectionDef(kConnectionDefName)) {
    ConnectionManager().AddConnectionDef(
        kConnectionDefName, "SQLite",
        {"database=" + TServerModel::GetSingleton().Config().DatabaseName, "Pooled=True",
         "Synchronous=Full", "SharedCache=False"});
  }
  FDConnection1.SetConnectionDefName(kConnectionDefName);
  FDConnection1.Open();
  fDBOLock = std::make_unique<std::recursive_mutex>();
  DBEngine = this;
  try {
    // Not listening (the name in use, no safe folder) is logged by the pipe.
    ClientsPipeServer.SetActive(true);
    const auto query = NewQuery();
    query->Open(EngineSql::kSQLiteVersion);
    Log().Info("SQLite version " + query->Fields(0).AsString());
  } catch (...) {
    ClientsPipeServer.SetActive(false);
    DBEngine = nullptr;
    throw;
  }
  Log().Info("Created TDBOServer Instance");
}

void TDBOServer::DataModuleDestroy() {
  ClientsPipeServer.SetActive(false);
  fDBOLock.reset();
  DBEngine = nullptr;
  Log().Info("Destroyed TDBOServer Instance");
}

void TDBOServer::CloseDatabase() {
  if (FDConnection1.Connected())
    FDConnection1.Close();
}

std::unique_ptr<TDBQuery> TDBOServer::NewQuery() {
  return std::make_unique<TDBQuery>(FDConnection1);
}

std::unique_ptr<TDBCommand> TDBOServer::NewCommand() {
  return std::make_unique<TDBCommand>(FDConnection1);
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
  std::lock_guard guard(*fDBOLock);
  aQuery.Open(aSQL);
}

void TDBOServer::ExecuteLocked(TDBCommand& aCommand) {
  std::lock_guard guard(*fDBOLock);
  aCommand.Execute();
}

void TDBOServer::ExecuteLocked(TDBCommand& aCommand, const std::string& aSQL) {
  std::lock_guard guard(*fDBOLock);
  aCommand.Execute(aSQL);
}

// ---------------------------------------------------------------------------
// Reading

int TDBOServer::Count(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) {
  const std::string sql = PlaceCriteria(BaseSelect(aObject, true), aCriteria.get());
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
    sql += EngineSql::Limit(aLimit);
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
  sql += EngineSql::LimitOffset(aLimit, aOffset);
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
    std::lock_guard guard(*fDBOLock);
    TDBCursor cursor(FDConnection1);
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

bool TDBOServer::InsertObjectRow(TOmObject* aObject, const IOmDbTable& aTable,
                                 bool aOnlyIntoEmptyTable) {
  const auto command = NewCommand();
  const std::string table = aTable.GetTableName();
  std::vector<EngineSql::TWrittenColumn> columns;
  columns.reserve(static_cast<std::size_t>(aObject->PropertiesCount()));
  const TomGuidProperty* recordGuid = nullptr;
  for (TOmProperty* property : *aObject) {
    if (property->IsTransient() || property->IsReadOnly())
      continue;
    const bool null = property->IsNullable() && property->IsNull();
    columns.push_back({property->FieldName(), null});
    if (null)
      continue;
    if (!SetParameter(command->ParamByName(property->FieldName()), *property)) {
      throw Exception("Missing datatype conversion in update routine. (" +
                      UnqualifiedTypeName(typeid(*property)) + ")");
    }
    if (property->IsRecordGuid()) {
      if (property->Kind() == TomPropertyKind::Guid)
        recordGuid = static_cast<const TomGuidProperty*>(property);
    }
  }
  command->SetCommandText(EngineSql::Insert(table, columns));
  if (!recordGuid && !aOnlyIntoEmptyTable) {
    ExecuteLocked(*command);  // one statement: nothing to read back
    return true;
  }
  // The row is read back in the insert's transaction: a failed read leaves no
  // row behind that a retry would store a second time. The GUID is bound, so
  // that every insert of the class reads back with one kept statement.
  const auto query = NewQuery();
  std::string reload;
  if (recordGuid) {
    const std::string& field = GuidField(aObject);
    reload = BaseSelect(aObject, false) + EngineSql::WhereGuidParameter(field);
    query->ParamByName(field).SetString(GuidToText(recordGuid->Value()));
  }
  {
    TLockedTransaction transaction(*this);
    if (aOnlyIntoEmptyTable) {
      query->Open(EngineSql::CountRows({false, table}));
      if (query->Fields(0).AsInteger() > 0)
        return false;
    }
    command->Execute();
    if (recordGuid) {
      query->Open(reload);
      CheckSingleRow(*query, reload, false);
    }
    transaction.Commit();
  }
  if (recordGuid) {
    LoadFetchedObject(aObject, *query);
  }
  return true;
}

void TDBOServer::UpdateObjectRow(TOmObject* aObject, const IOmDbTable& aTable,
                                 const IomDBObject& aDBObject) {
  const auto command = NewCommand();
  std::vector<EngineSql::TWrittenColumn> columns;
  columns.reserve(static_cast<std::size_t>(aObject->PropertiesCount()));
  for (TOmProperty* property : *aObject) {
    if (property->IsTransient() || property->IsReadOnly())
      continue;
    const bool null = property->IsNullable() && property->IsNull();
    columns.push_back({property->FieldName(), null});
    if (null)
      continue;
    if (!SetParameter(command->ParamByName(property->FieldName()), *property)) {
      throw Exception("Missing datatype conversion in update routine.");
    }
  }
  if (columns.empty())
    return;  // nothing is written
  const std::string table = aTable.GetTableName();
  const std::string& keyField = aDBObject.GetPrimaryInt()->FieldName();
  const std::int64_t keyValue = PrimaryIntValue(aDBObject.GetPrimaryInt());
  const std::string key = EngineSql::KeyCondition(keyField, keyValue);
  command->SetCommandText(EngineSql::Update(table, columns, keyField, keyValue));
  // Rolled back unless exactly the one row changed.
  TLockedTransaction transaction(*this);
  command->Execute();
  const int changed = command->RowsAffected();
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
  const auto command = NewCommand();
  ExecuteLocked(*command, EngineSql::Delete(storage.Table->GetTableName(),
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
  const auto command = NewCommand();
  const std::string folder = TServerModel::GetSingleton().Config().BackupsFolder;
  std::error_code ignored;  // a folder that cannot be made fails the VACUUM below
  std::filesystem::create_directories(folder, ignored);
  const std::string path =
      folder + "/HelpdeskBackup_" + FormatDateTime("yyyymmdd_hhnn", Now()) + ".db3";
  std::lock_guard guard(*fDBOLock);
  // The backup claims its name by creating the file (SQLite writes into an
  // empty file), so that what a failed backup wrote can be removed again
  // without touching a file that was there before: the folder holds only
  // complete backups, and a retry in the same minute finds the name free. A
  // name taken already is left to SQLite, which refuses it unless the file
  // is empty.
  const int claimed = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const bool taken = claimed < 0 && errno == EEXIST;
  if (claimed >= 0)
    ::close(claimed);
  try {
    // A string literal: SQLite may read a double-quoted name as an identifier.
    command->Execute(EngineSql::VacuumInto(path));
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

// ---------------------------------------------------------------------------
// Pragma commands: each lives in a unit of its own; an unknown name runs
// nothing and answers false.

bool TDBOServer::Pragma(const std::string& aCmd, const std::string& aParam,
                        TomObjectSet* aResultList) {
  const TPragmaCommand* command = FindPragmaCommand(aCmd);
  if (!command) {
    return false;
  }
  return command->Handler(TLockedConnection(FDConnection1, *fDBOLock), aCmd, aParam, aResultList);
}

}  // namespace zorb
