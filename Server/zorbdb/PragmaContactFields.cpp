#include "Server/zorbdb/PragmaContactFields.h"

#include <optional>
#include <vector>

#include "Platform/AsciiText.h"
#include "Platform/Exceptions.h"
#include "Platform/Logger.h"
#include "Server/zorbdb/ContactFieldSql.h"
#include "Server/zorbdb/models/u_omDBContact.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb {

namespace {

// Logs why aChange is refused, if it is.
bool Refused(const TFieldChange& aChange) {
  if (aChange.Refusal.empty()) {
    return false;
  }
  Log().Error(aChange.Refusal);
  return true;
}

// The fixed columns belong to the contact class: re-declaring or dropping one
// would leave contacts unreadable (or, for CONTACT_INT, without keys).
bool RefusedAsFixed(const char* aCmd, const TFieldChange& aChange) {
  if (!TomDBContact::IsFixedField(aChange.Field)) {
    return false;
  }
  Log().Error(std::string(aCmd) + ": " + aChange.Field +
              " is a fixed column of CONTACTS, not a custom field");
  return true;
}

// The connection settings a schema change switches, set back as they were
// found: by Restore, which raises when it fails, or else (when an error
// unwinds) by the destructor, which cannot.
class TSettingsBack {
 public:
  TSettingsBack(TDBCommand& aCommand, int aForeignKeys, int aLegacyAlterTable)
      : fCommand(aCommand), fForeignKeys(aForeignKeys), fLegacyAlterTable(aLegacyAlterTable) {}
  ~TSettingsBack() {
    try {
      Restore();
    } catch (...) {  // an error is on its way already
    }
  }
  TSettingsBack(const TSettingsBack&) = delete;
  TSettingsBack& operator=(const TSettingsBack&) = delete;

  void Restore() {
    if (!fRestored) {
      fCommand.Execute("PRAGMA legacy_alter_table = " + std::to_string(fLegacyAlterTable));
      fCommand.Execute("PRAGMA foreign_keys = " + std::to_string(fForeignKeys));
      fRestored = true;
    }
  }

 private:
  TDBCommand& fCommand;
  int fForeignKeys;
  int fLegacyAlterTable;
  bool fRestored = false;
};

int ReadSetting(TDBQuery& aQuery, const std::string& aSetting) {
  aQuery.Open("PRAGMA " + aSetting);
  const int value = aQuery.RecordCount() > 0 ? aQuery.Fields(0).AsInteger() : 0;
  aQuery.Close();
  return value;
}

// Runs aStatements as one transaction on PostgreSQL, whose schema changes
// are transactional and need no connection settings; the caller holds the
// engine lock. True when it committed; false, with everything rolled back
// and the reason logged, when a statement failed.
bool RunPostgreSQLTransaction(const TLockedConnection& aDB, const char* aCmd,
                              const std::vector<std::string>& aStatements) {
  const auto command = aDB.NewCommand();
  try {
    TDBTransaction transaction(aDB.Connection());
    for (const std::string& statement : aStatements) {
      command->Execute(statement);
    }
    transaction.Commit();
  } catch (const Exception& e) {
    Log().Error(std::string(aCmd) + " failed and changed nothing: " + e.Message());
    return false;
  }
  return true;
}

bool IsPostgreSQL(const TLockedConnection& aDB) {
  return aDB.Connection().Dialect() == TDBDialect::PostgreSQL;
}

std::string PostgreSQLViewScript() {
  return THelpdeskDatabaseViewSource::All_Views(TDBDialect::PostgreSQL);
}

// Refuses aChange when a description gives its field a kind other than
// text: contacts read the column by that kind, so a date, number or yes/no
// field declared as text would then hold text read as that kind. The caller
// holds the engine lock.
bool RefusedAsNotText(TDBQuery& aQuery, const TFieldChange& aChange, TDBDialect aDialect) {
  aQuery.Open(FieldTypesStatement(aChange, aDialect));
  for (; !aQuery.Eof(); aQuery.Next()) {
    const std::string type = aQuery.Fields(0).AsString();
    if (!TomDBContact::IsTextFieldType(type)) {
      Log().Error("alter_field: " + aChange.Field + " is a " + type +
                  " field, not a text field; only text fields can be altered");
      return true;
    }
  }
  return false;
}

// alter_field on PostgreSQL: the column is re-declared in place. The caller
// holds the engine lock.
bool AlterPostgreSQLField(const TLockedConnection& aDB, const TFieldChange& aChange) {
  const auto query = aDB.NewQuery();
  query->Open(PostgreSQLContactsColumnsStatement());
  if (query->RecordCount() == 0) {
    Log().Error("alter_field: the database has no CONTACTS table");
    return false;
  }
  std::optional<std::string> column;
  for (; !query->Eof(); query->Next()) {
    if (!query->Fields(0).IsNull() && SameTextAscii(query->Fields(0).AsString(), aChange.Field)) {
      column = query->Fields(0).AsString();
      break;
    }
  }
  if (!column) {
    Log().Error("alter_field: CONTACTS has no column " + aChange.Field);
    return false;
  }
  if (RefusedAsNotText(*query, aChange, TDBDialect::PostgreSQL)) {
    return false;
  }
  query->Close();
  return RunPostgreSQLTransaction(
      aDB, "alter_field", PostgreSQLAlterFieldStatements(aChange, *column, PostgreSQLViewScript()));
}

// Runs aStatements as one transaction; the caller holds the engine lock.
// Foreign key enforcement is switched off before the transaction (inside one
// the switch has no effect) and, when aStatements rename CONTACTS away,
// legacy_alter_table on: together they keep other tables' references pointing
// at CONTACTS instead of the renamed table. Both are set back as they were
// found. True when the transaction committed; false when a statement failed,
// with everything rolled back and the reason logged. An error of the rollback
// or of setting the settings back propagates.
bool RunSchemaTransaction(const TLockedConnection& aDB, const char* aCmd,
                          const std::vector<std::string>& aStatements, bool aRenames) {
  const auto query = aDB.NewQuery();
  const int foreignKeys = ReadSetting(*query, "foreign_keys");
  const int legacyAlterTable = ReadSetting(*query, "legacy_alter_table");
  const auto command = aDB.NewCommand();
  TSettingsBack settings(*command, foreignKeys, legacyAlterTable);
  command->Execute("PRAGMA foreign_keys = 0");
  if (aRenames) {
    command->Execute("PRAGMA legacy_alter_table = 1");
  }
  std::string failure;
  try {
    TDBTransaction transaction(aDB.Connection());
    for (const std::string& statement : aStatements) {
      command->Execute(statement);
    }
    transaction.Commit();
  } catch (const Exception& e) {
    failure = e.Message();  // the transaction is rolled back by now
  }
  settings.Restore();
  if (!failure.empty()) {
    Log().Error(std::string(aCmd) + " failed and changed nothing: " + failure);
    return false;
  }
  return true;
}

// alter_field on SQLite: CONTACTS is rebuilt with the new definition. The
// caller holds the engine lock, so that no other change of CONTACTS comes in
// between reading the definition and the rebuild.
bool AlterSQLiteField(const TLockedConnection& aDB, const TFieldChange& aChange) {
  const auto query = aDB.NewQuery();
  query->Open(ContactsTableStatement());
  if (query->RecordCount() == 0) {
    Log().Error("alter_field: the database has no CONTACTS table");
    return false;
  }
  const std::optional<std::string> definition =
      AlteredTableDefinition(query->FieldByName("sql").AsString(), aChange);
  if (!definition) {
    Log().Error("alter_field: CONTACTS has no column " + aChange.Field);
    return false;
  }
  if (RefusedAsNotText(*query, aChange, TDBDialect::SQLite)) {
    return false;
  }
  // Every row is fetched now, before the table changes.
  query->Open(ContactsSchemaStatement());
  std::vector<std::string> schema;
  for (; !query->Eof(); query->Next()) {
    schema.push_back(query->FieldByName("sql").AsString());
  }
  query->Open(SequenceTableStatement());
  const bool hasSequence = query->RecordCount() > 0;
  query->Close();
  return RunSchemaTransaction(aDB, "alter_field",
                              RebuildContactsStatements(*definition, schema, hasSequence,
                                                        THelpdeskDatabaseViewSource::All_Views()),
                              true);
}

}  // namespace

bool PragmaAddField(const TLockedConnection& aDB, const std::string& aParam) {
  const TFieldChange change = ReadAddField(aParam);
  if (Refused(change)) {
    return false;
  }
  if (IsPostgreSQL(aDB)) {
    // The views are made again with the new column, in one transaction; an
    // error propagates as SQLite's does, with nothing changed.
    const auto held = aDB.Hold();
    const auto command = aDB.NewCommand();
    TDBTransaction transaction(aDB.Connection());
    for (const std::string& statement :
         PostgreSQLAddFieldStatements(change, PostgreSQLViewScript())) {
      command->Execute(statement);
    }
    transaction.Commit();
  } else {
    const auto command = aDB.NewCommand();
    aDB.ExecuteLocked(*command, AddFieldStatement(change));
  }
  TomDBContact::ResetTemplate();
  return true;
}

bool PragmaAlterField(const TLockedConnection& aDB, const std::string& aParam) {
  const TFieldChange change = ReadAlterField(aParam);
  if (Refused(change) || RefusedAsFixed("alter_field", change)) {
    return false;
  }
  bool altered = false;
  {
    const auto held = aDB.Hold();
    if (IsPostgreSQL(aDB)) {
      altered = AlterPostgreSQLField(aDB, change);
    } else {
      altered = AlterSQLiteField(aDB, change);
    }
  }
  TomDBContact::ResetTemplate();
  return altered;
}

bool PragmaRemoveField(const TLockedConnection& aDB, const std::string& aParam) {
  const TFieldChange change = ReadRemoveField(aParam);
  if (Refused(change) || RefusedAsFixed("remove_field", change)) {
    return false;
  }
  bool removed = false;
  {
    const auto held = aDB.Hold();
    removed = IsPostgreSQL(aDB)
                  ? RunPostgreSQLTransaction(
                        aDB, "remove_field",
                        PostgreSQLRemoveFieldStatements(change, PostgreSQLViewScript()))
                  : RunSchemaTransaction(aDB, "remove_field", RemoveFieldStatements(change), false);
  }
  TomDBContact::ResetTemplate();
  return removed;
}

}  // namespace zorb
