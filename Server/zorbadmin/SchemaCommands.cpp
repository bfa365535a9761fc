// table-info and the custom contact field commands add-field, alter-field and
// remove-field: the operands checked here, the work done by the field
// commands the API runs too (Server/zorbdb/ContactFieldCommands).
#include <optional>
#include <ostream>

#include "Platform/AsciiText.h"
#include "Platform/DataAccess.h"
#include "Platform/SqlIdentifier.h"
#include "Server/zorbadmin/CommandHandlers.h"
#include "Server/zorbadmin/ResultTable.h"
#include "Server/zorbdb/ContactFieldCommands.h"
#include "Server/zorbdb/ContactFieldSql.h"
#include "Server/zorbdb/models/u_omDBContactField.h"
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"
#include "Server/zorbdb/models/u_omStringItem.h"

namespace zorb::admin {

namespace {

// The limit is also spelled out in the message of RequireFieldName, so the two have to change
// together.
constexpr std::size_t kMaxFieldName = 40;

// The engine's own rule; SQL keywords are names like any other.
void RequireFieldName(const std::string& aName) {
  if (aName.size() > kMaxFieldName || !IsSqlIdentifier(aName)) {
    throw EUsageError(
        "the field name must be letters, digits and underscores, not beginning "
        "with a digit, at most 40 characters, not \"" +
        aName + "\"");
  }
}

// Returns the entry that FindContactFieldType points to, not a copy. The message lists the
// accepted words by hand and must follow any change to them.
const TContactFieldType& RequireFieldType(const std::string& aWord) {
  if (const TContactFieldType* type = FindContactFieldType(aWord))
    return *type;
  throw EUsageError("unknown field type \"" + aWord +
                    "\" (use TEXT, DATE, NUMBER, DECIMAL, BOOLEAN or MEMO)");
}

// The field's size: the third operand when given (TEXT only, 1 to 2147483647).
std::int64_t RequireSize(const TAdminArguments& aArguments, const TContactFieldType& aType) {
  const std::vector<std::string>& operands = aArguments.Operands;
  // Without a third operand the default is returned for every type, even one that has no size.
  // That lets CheckAddField call this function for a DATE field too.
  if (operands.size() < 3)
    return kDefaultTextFieldSize;
  // Refused before the number is even looked at, so "DATE 20" is told that dates take no size.
  if (!aType.Sized)
    throw EUsageError(std::string("a size is for TEXT fields only, not ") + aType.Word);
  const std::string& text = operands[2];
  // A "+" is no whole number here, however large.
  if (IsTextSizeTooLarge(text) && text.front() != '+')
    throw EUsageError("the size must be at most " + std::to_string(kMaxTextFieldSize) + ", not " +
                      text);
  // The range test stands before this call so that a huge number gets the message naming the
  // maximum. Zero and negative numbers do parse here and are refused by the next test.
  const std::int64_t size = RequireInteger(text, "the size");
  if (size < 1)
    throw EUsageError("the size must be 1 or more, not " + text);
  return size;
}

// A field command's answer: done, or refused with the reason said.
int Answer(const TFieldCommandResult& aResult, const std::string& aDone,
           const TCommandOutput& aOutput) {
  // The caller composes aDone before the outcome is known, so it may be said only after this test.
  if (aResult.Outcome != TFieldCommandOutcome::Done) {
    aOutput.Say(aResult.Message);
    return kExitRefused;
  }
  aOutput.Say(aDone);
  return kExitDone;
}

}  // namespace

int RunTableInfo(TAdminSession& aSession, const TAdminArguments& aArguments,
                 const TCommandOutput& aOutput) {
  const std::string& table = aArguments.Operands[0];
  TomObjectSet columns(TomDBPragmaTableInfo::ClassInfo());
  // SQLite's table_info gives no rows for an unknown name instead of failing, so an empty set is
  // the sign that nothing has that name.
  aSession.Engine().Pragma("table_info", table, &columns);
  if (columns.Count() == 0) {
    aOutput.Say("There is no table or view " + table);
    return kExitRefused;
  }
  aOutput.Out << FormatTable(TableFromObjects(columns), aArguments.OutputFormat());
  return kExitDone;
}

// Called for its exceptions only: the type and size found here are dropped, and RunAddField works
// them out again from the same operands.
void CheckAddField(const TAdminArguments& aArguments) {
  RequireFieldName(aArguments.Operands[0]);
  RequireSize(aArguments, RequireFieldType(aArguments.Operands[1]));
  if (!aArguments.Prompt)
    throw EUsageError("add-field needs --prompt <caption>");
  // The test is on the caption as ContactFieldCaption returns it, so a prompt that it reduces to
  // nothing is refused as well.
  if (ContactFieldCaption(*aArguments.Prompt).empty())
    throw EUsageError("the caption (--prompt) is empty");
}

// Only a sized type gets past the test below, so RunAlterField can always name a VARCHAR. The size
// may be missing and is then the default.
void CheckAlterField(const TAdminArguments& aArguments) {
  RequireFieldName(aArguments.Operands[0]);
  const TContactFieldType& type = RequireFieldType(aArguments.Operands[1]);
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

int RunAddField(TAdminSession& aSession, const TAdminArguments& aArguments,
                const TCommandOutput& aOutput) {
  const std::string& name = aArguments.Operands[0];
  const TContactFieldType& type = RequireFieldType(aArguments.Operands[1]);
  // The size is passed on only when it was typed. Otherwise AddContactField receives no size at
  // all, not the default that RequireSize would return.
  const std::optional<std::int64_t> size =
      aArguments.Operands.size() > 2 ? std::optional(RequireSize(aArguments, type)) : std::nullopt;
  // The prompt is dereferenced without a test because CheckAddField has already insisted on it.
  return Answer(AddContactField(aSession.Engine(), name, type, size, *aArguments.Prompt),
                "Added the contact field " + name + " (" + type.Description + ")", aOutput);
}

int RunAlterField(TAdminSession& aSession, const TAdminArguments& aArguments,
                  const TCommandOutput& aOutput) {
  const std::string& name = aArguments.Operands[0];
  // Unlike in RunAddField, a missing size becomes the default here, so altering always applies a
  // definite number: 80 is reported as VARCHAR(80).
  const std::int64_t size = RequireSize(aArguments, RequireFieldType(aArguments.Operands[1]));
  return Answer(AlterContactField(aSession.Engine(), name, size),
                "The contact field " + name + " is now VARCHAR(" + std::to_string(size) + ")",
                aOutput);
}

int RunRemoveField(TAdminSession& aSession, const TAdminArguments& aArguments,
                   const TCommandOutput& aOutput) {
  // The name goes to the engine's command as typed; if no removal takes place, Answer passes on
  // the reason and a refusal.
  const std::string& name = aArguments.Operands[0];
  return Answer(RemoveContactField(aSession.Engine(), name),
                "Removed the contact field " + name + " with its description and pick lists",
                aOutput);
}

}  // namespace zorb::admin
