#include "Server/zorbdb/PragmaContactFields.h"

#include <optional>
#include <vector>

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

}  // namespace

bool PragmaAddField(const TLockedConnection& aDB, const std::string& aParam) {
  const TFieldChange change = ReadAddField(aParam);
  if (Refused(change)) {
    return false;
  }
  const auto command = aDB.NewCommand();
  aDB.ExecuteLocked(*command, AddFieldStatement(change));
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
    // The definition is read under the same hold as the rebuild, so that no
    // other change of CONTACTS comes in between.
    const auto held = aDB.Hold();
    const auto query = aDB.NewQuery();
    query->Open(ContactsTableStatement());
    if (query->RecordCount() == 0) {
      Log().Error("alter_field: the database has no CONTACTS table");
      return false;
    }
    const std::optional<std::string> definition =
        AlteredTableDefinition(query->FieldByName("sql").AsString(), change);
    if (!definition) {
      Log().Error("alter_field: CONTACTS has no column " + change.Field);
      return false;
    }
    // Contacts read the column by its description's kind: a date, number or
    // yes/no field declared as text would then hold text read as that kind.
    query->Open(FieldTypesStatement(change));
    for (; !query->Eof(); query->Next()) {
      const std::string type = query->Fields(0).AsString();
      if (!TomDBContact::IsTextFieldType(type)) {
        Log().Error("alter_field: " + change.Field + " is a " + type +
                    " field, not a text field; only text fields can be altered");
        return false;
      }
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
    altered =
        RunSchemaTransaction(aDB, "alter_field",
                             RebuildContactsStatements(*definition, schema, hasSequence,
                                                       THelpdeskDatabaseViewSource::All_Views()),
                             true);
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
    removed = RunSchemaTransaction(aDB, "remove_field", RemoveFieldStatements(change), false);
  }
  TomDBContact::ResetTemplate();
  return removed;
}

}  // namespace zorb
