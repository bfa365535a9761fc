// table-info and the custom contact field commands add-field, alter-field and
// remove-field. The schema changes are the engine's own pragma commands;
// add-field stores the field's description beside the column in the same
// transaction.
#include <ostream>

#include "Platform/AsciiText.h"
#include "Platform/DataAccess.h"
#include "Platform/SqlIdentifier.h"
#include "Server/zorbadmin/CommandHandlers.h"
#include "Server/zorbadmin/ResultTable.h"
#include "Server/zorbdb/ContactFieldSql.h"
#include "Server/zorbdb/models/u_omDBContactField.h"
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"
#include "Server/zorbdb/models/u_omStringItem.h"

namespace zorb::admin {

namespace {

// A type word of the engine's add_field and the FIELD_TYPE its description
// stores, which is what the contact class reads.
struct TFieldType {
  const char* Word;
  const char* Description;
  bool Sized;  // only TEXT fields have a size
};

constexpr TFieldType kFieldTypes[] = {
    {"TEXT", "Character", true},   {"DATE", "Date", false},     {"NUMBER", "Number", false},
    {"DECIMAL", "Decimal", false}, {"BOOLEAN", "YesNo", false}, {"MEMO", "Memo", false},
};

constexpr std::size_t kMaxFieldName = 40;
constexpr std::int64_t kDefaultTextSize = 50;

// The caption without the blanks around it.
std::string TrimmedCaption(const std::string& aText) {
  const std::size_t first = aText.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  return aText.substr(first, aText.find_last_not_of(" \t") + 1 - first);
}

// The engine's own rule; SQL keywords are names like any other.
void RequireFieldName(const std::string& aName) {
  if (aName.size() > kMaxFieldName || !IsSqlIdentifier(aName)) {
    throw EUsageError(
        "the field name must be letters, digits and underscores, not beginning "
        "with a digit, at most 40 characters, not \"" +
        aName + "\"");
  }
}

const TFieldType& RequireFieldType(const std::string& aWord) {
  for (const TFieldType& type : kFieldTypes) {
    if (SameTextAscii(aWord, type.Word))
      return type;
  }
  throw EUsageError("unknown field type \"" + aWord +
                    "\" (use TEXT, DATE, NUMBER, DECIMAL, BOOLEAN or MEMO)");
}

// The field's size: the third operand when given (TEXT only, 1 to 2147483647).
std::int64_t RequireSize(const TAdminArguments& aArguments, const TFieldType& aType) {
  const std::vector<std::string>& operands = aArguments.Operands;
  if (operands.size() < 3)
    return kDefaultTextSize;
  if (!aType.Sized)
    throw EUsageError(std::string("a size is for TEXT fields only, not ") + aType.Word);
  const std::string& text = operands[2];
  // A "+" is no whole number here, however large.
  if (IsTextSizeTooLarge(text) && text.front() != '+')
    throw EUsageError("the size must be at most " + std::to_string(kMaxTextFieldSize) + ", not " +
                      text);
  const std::int64_t size = RequireInteger(text, "the size");
  if (size < 1)
    throw EUsageError("the size must be 1 or more, not " + text);
  return size;
}

// The engine's parameter text "contacts.<field>.<TYPE>[.<size>]".
std::string FieldParameter(const TAdminArguments& aArguments) {
  const TFieldType& type = RequireFieldType(aArguments.Operands[1]);
  std::string param = "contacts." + aArguments.Operands[0] + "." + type.Word;
  if (type.Sized)
    param += "." + std::to_string(RequireSize(aArguments, type));
  return param;
}

// The description of the contact field aName, matched as the contact class
// and remove_field match it.
std::string DescriptionCriteria(const std::string& aName) {
  return "TABLE_NAME like 'CONTACTS' and upper(trim(FIELD_NAME, ' ' || char(9, 10, 13))) = "
         "upper(" +
         QuotedSQLText(aName) + ")";
}

// A schema pragma that answered false: the reason the engine logged.
int SayFailure(const TPragmaRun& aRun, const std::string& aPragma, const TCommandOutput& aOutput) {
  SayErrors(aRun, aOutput);
  if (aRun.Errors.empty())
    aOutput.Say("The engine refused " + aPragma + " without a reason");
  return kExitRefused;
}

}  // namespace

int RunTableInfo(TAdminSession& aSession, const TAdminArguments& aArguments,
                 const TCommandOutput& aOutput) {
  const std::string& table = aArguments.Operands[0];
  TomObjectSet columns(TomDBPragmaTableInfo::ClassInfo());
  aSession.Engine().Pragma("table_info", table, &columns);
  if (columns.Count() == 0) {
    aOutput.Say("There is no table or view " + table);
    return kExitRefused;
  }
  aOutput.Out << FormatTable(TableFromObjects(columns), aArguments.OutputFormat());
  return kExitDone;
}

void CheckAddField(const TAdminArguments& aArguments) {
  RequireFieldName(aArguments.Operands[0]);
  RequireSize(aArguments, RequireFieldType(aArguments.Operands[1]));
  if (!aArguments.Prompt)
    throw EUsageError("add-field needs --prompt <caption>");
  if (TrimmedCaption(*aArguments.Prompt).empty())
    throw EUsageError("the caption (--prompt) is empty");
}

void CheckAlterField(const TAdminArguments& aArguments) {
  RequireFieldName(aArguments.Operands[0]);
  const TFieldType& type = RequireFieldType(aArguments.Operands[1]);
  if (!type.Sized) {
    throw EUsageError(std::string("alter-field gives a TEXT field a new size; a field cannot "
                                  "become ") +
                      type.Word);
  }
  RequireSize(aArguments, type);
}

void CheckRemoveField(const TAdminArguments& aArguments) {
  RequireFieldName(aArguments.Operands[0]);
}

int AddContactField(TAdminSession& aSession, const std::string& aName, const std::string& aType,
                    std::int64_t aSize, const std::string& aPrompt, const TCommandOutput& aOutput) {
  const TFieldType& type = RequireFieldType(aType);
  TomDBContactField description;
  if (aSession.Engine().Count(
          &description, std::make_shared<TomSimpleCriteria>(DescriptionCriteria(aName))) > 0) {
    aOutput.Say("Contacts have a field " + aName + " already");
    return kExitRefused;
  }
  std::string param = "contacts." + aName + "." + type.Word;
  if (type.Sized)
    param += "." + std::to_string(aSize);
  // The description and the column are one change: when the engine cannot
  // add the column, the transaction takes the description back.
  TDBTransaction transaction(aSession.Connection());
  description.Prompt()->SetValue(aPrompt);
  description.TableName()->SetValue("CONTACTS");
  description.FieldName()->SetValue(aName);
  description.FieldType()->SetValue(type.Description);
  if (type.Sized)
    description.FieldSize()->SetValue(aSize);
  aSession.Engine().Update(&description);
  const TPragmaRun run = RunEnginePragma(aSession, "add_field", param, TomStringItem::ClassInfo());
  if (!run.Answer)
    return SayFailure(run, "add_field", aOutput);
  transaction.Commit();
  return kExitDone;
}

int RunAddField(TAdminSession& aSession, const TAdminArguments& aArguments,
                const TCommandOutput& aOutput) {
  const std::string& name = aArguments.Operands[0];
  const TFieldType& type = RequireFieldType(aArguments.Operands[1]);
  const int exitCode = AddContactField(aSession, name, type.Word, RequireSize(aArguments, type),
                                       TrimmedCaption(*aArguments.Prompt), aOutput);
  if (exitCode == kExitDone)
    aOutput.Say("Added the contact field " + name + " (" + type.Description + ")");
  return exitCode;
}

int RunAlterField(TAdminSession& aSession, const TAdminArguments& aArguments,
                  const TCommandOutput& aOutput) {
  const std::string& name = aArguments.Operands[0];
  const TPragmaRun run = RunEnginePragma(aSession, "alter_field", FieldParameter(aArguments),
                                         TomStringItem::ClassInfo());
  if (!run.Answer)
    return SayFailure(run, "alter_field", aOutput);
  // The description tells the size the column has.
  const std::int64_t size = RequireSize(aArguments, RequireFieldType(aArguments.Operands[1]));
  TDBCommand(aSession.Connection())
      .Execute("update CONTACTFIELDS set FIELD_SIZE = " + std::to_string(size) + " where " +
               DescriptionCriteria(name));
  aOutput.Say("The contact field " + name + " is now VARCHAR(" + std::to_string(size) + ")");
  return kExitDone;
}

int RunRemoveField(TAdminSession& aSession, const TAdminArguments& aArguments,
                   const TCommandOutput& aOutput) {
  const std::string& name = aArguments.Operands[0];
  const TPragmaRun run =
      RunEnginePragma(aSession, "remove_field", "contacts." + name, TomStringItem::ClassInfo());
  if (!run.Answer)
    return SayFailure(run, "remove_field", aOutput);
  aOutput.Say("Removed the contact field " + name + " with its description and pick lists");
  return kExitDone;
}

}  // namespace zorb::admin
