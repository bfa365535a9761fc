// can-delete-user, delete-priority, stats and pragma: the engine's pragma
// commands, by name or raw.
#include <memory>
#include <ostream>

#include "Platform/AsciiText.h"
#include "Server/zorbadmin/CommandHandlers.h"
#include "Server/zorbadmin/ResultTable.h"
#include "Server/zorbdb/models/u_omStringItem.h"
#include "Server/zorbdb/models/u_omdbUser.h"

namespace zorb::admin {

namespace {

// What zorbadmin knows of each engine pragma.
struct TPragmaUse {
  // This spelling is what the engine receives, not the operand's: FindPragma ignores case, so
  // TABLE_INFO runs as table_info.
  const char* Name;
  // The registered class of the rows it produces; null when it produces none.
  const char* ResultClass;
  // It answers false even when it succeeds and reports failures only in the
  // log (the statistics pragmas).
  bool JudgedByLog;
  // It may change the database; the others run on a read-only connection.
  bool Writes;
};

constexpr TPragmaUse kPragmas[] = {
    {"table_info", "TomDBPragmaTableInfo", false, false},
    {"remove_field", nullptr, false, true},
    {"delete_priority", "TomStringItem", false, true},
    {"add_field", nullptr, false, true},
    {"alter_field", nullptr, false, true},
    {"main_alert_counts", "TomDBPragmaStatCount", true, false},
    {"helpdesk_stats", "TomDBPragmaStatCount", true, false},
    {"calendar_counts", "TomDBPragmaCalendarCount", true, false},
    {"delete_user", "TomStringItem", false, false},
};

// Null for an unknown name. CheckPragma makes that a usage error, which is why RunPragma can
// dereference the result.
const TPragmaUse* FindPragma(std::string_view aName) {
  for (const TPragmaUse& use : kPragmas) {
    if (SameTextAscii(aName, use.Name))
      return &use;
  }
  return nullptr;
}

TomObjectClass ResultClassOf(const TPragmaUse& aUse) {
  // RunEnginePragma needs a class for its result set even when no rows are expected, so
  // TomStringItem stands in.
  if (!aUse.ResultClass)
    return TomStringItem::ClassInfo();
  const TomObjectClass found = ObjectRegistry()->GetObjectClass(aUse.ResultClass);
  if (!found)
    throw Exception(std::string("The engine has no result class ") + aUse.ResultClass);
  return found;
}

TPragmaRun RunPragmaUse(TAdminSession& aSession, const TPragmaUse& aUse,
                        const std::string& aParam) {
  return RunEnginePragma(aSession, aUse.Name, aParam, ResultClassOf(aUse));
}

// The refusal messages of a guarded delete, their CR LF line breaks as the
// terminal's.
void SayMessages(const TomObjectSet& aMessages, const TCommandOutput& aOutput) {
  for (const TOmObject* object : aMessages) {
    std::string text = dynamic_cast<const TomStringItem&>(*object).Item()->Value();
    // Erases just the CR, which leaves at on the LF, from where the search goes on. A CR on its
    // own stays.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
      text.erase(at, 1);
    aOutput.Err << text << '\n';
  }
}

// A guarded delete: the engine's refusal messages, exit code 1 when refused.
int RunGuardedDelete(TAdminSession& aSession, const char* aPragma, const std::string& aKey,
                     const std::string& aDone, const TCommandOutput& aOutput) {
  const TPragmaRun run = RunPragmaUse(aSession, *FindPragma(aPragma), aKey);
  SayErrors(run, aOutput);
  if (run.Answer) {
    aOutput.Say(aDone);
    return kExitDone;
  }
  SayMessages(*run.Rows, aOutput);
  if (run.Rows->Count() == 0)
    aOutput.Say(std::string("The engine answered no to ") + aPragma + " without a reason");
  return kExitRefused;
}

// Runs aSQL as it stands, so callers may put only checked values into it.
int ScalarCount(TAdminSession& aSession, const std::string& aSQL) {
  TDBQuery query(aSession.Connection());
  query.Open(aSQL);
  return query.Fields(0).AsInteger();
}

struct TStatsForm {
  const char* Name;
  const char* Pragma;
  // Serves twice: as the usage message and, through WordCount, as the number of operands required.
  // Placeholders must therefore contain no blank and be separated by exactly one.
  const char* Operands;   // after the form's name
  std::size_t DateCount;  // the last operands that are dates
};

constexpr TStatsForm kStatsForms[] = {
    {"alerts", "main_alert_counts", "<user>", 0},
    {"helpdesk", "helpdesk_stats", "<user> <department> <date>", 1},
    {"calendar", "calendar_counts", "<user> <department> <start> <end>", 2},
};

const TStatsForm* FindStatsForm(const std::string& aName) {
  for (const TStatsForm& form : kStatsForms) {
    // Case matters here, unlike in FindPragma: "Alerts" is unknown.
    if (aName == form.Name)
      return &form;
  }
  return nullptr;
}

std::size_t WordCount(std::string_view aText) {
  // One more than the blanks: "<user> <department> <date>" has two and gives 3. Empty text would
  // give 1 as well.
  std::size_t count = 1;
  for (const char c : aText)
    count += c == ' ' ? 1 : 0;
  return count;
}

}  // namespace

void CheckKeyOperand(const TAdminArguments& aArguments) {
  RequireInteger(aArguments.Operands[0], "the key");
}

int RunCanDeleteUser(TAdminSession& aSession, const TAdminArguments& aArguments,
                     const TCommandOutput& aOutput) {
  const std::string key = std::to_string(RequireInteger(aArguments.Operands[0], "the key"));
  TomDBUser probe;
  // Asked first, so that a key without a user is reported as such and not by whatever the engine
  // answers for it.
  if (aSession.Engine().Count(&probe, std::make_shared<TomSimpleCriteria>("USER_INT = " + key)) ==
      0) {
    aOutput.Say("There is no user " + key);
    return kExitRefused;
  }
  return RunGuardedDelete(aSession, "delete_user", key, "User " + key + " may be deleted", aOutput);
}

int RunDeletePriority(TAdminSession& aSession, const TAdminArguments& aArguments,
                      const TCommandOutput& aOutput) {
  const std::string key = std::to_string(RequireInteger(aArguments.Operands[0], "the key"));
  // As for users, a missing key is told apart before the delete is tried, so "Deleted priority" is
  // said only of one that was there.
  if (ScalarCount(aSession, "select count(*) from PRIORITIES where PRIORITY_INT = " + key) == 0) {
    aOutput.Say("There is no priority " + key);
    return kExitRefused;
  }
  return RunGuardedDelete(aSession, "delete_priority", key, "Deleted priority " + key, aOutput);
}

void CheckStats(const TAdminArguments& aArguments) {
  const std::vector<std::string>& operands = aArguments.Operands;
  const TStatsForm* form = FindStatsForm(operands[0]);
  if (!form) {
    throw EUsageError("unknown statistics \"" + operands[0] +
                      "\" (use alerts, helpdesk or calendar)");
  }
  // The 1 is the form's own name: helpdesk needs four operands in all. The loop below relies on
  // this count.
  if (operands.size() != 1 + WordCount(form->Operands)) {
    throw EUsageError(std::string("stats ") + form->Name + " needs " + form->Operands);
  }
  // For calendar, 5 operands less 2 dates gives 3: operands 1 and 2 are whole numbers, 3 and 4
  // dates.
  const std::size_t firstDate = operands.size() - form->DateCount;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    if (i < firstDate) {
      RequireInteger(operands[i], i == 1 ? "the user" : "the department");
    } else {
      RequireDate(operands[i], "the date");
    }
  }
}

int RunStats(TAdminSession& aSession, const TAdminArguments& aArguments,
             const TCommandOutput& aOutput) {
  const std::vector<std::string>& operands = aArguments.Operands;
  // Relies on CheckStats having accepted the operands; an unknown form would be a null dereference
  // here.
  const TStatsForm& form = *FindStatsForm(operands[0]);
  const std::size_t firstDate = operands.size() - form.DateCount;
  std::string param;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    if (i > 1)
      param += ',';
    // Joins the operands with commas, numbers in their plain form and dates as checked: "helpdesk
    // 03 2 2024-05-01" gives "3,2,2024-05-01".
    param += i < firstDate ? std::to_string(RequireInteger(operands[i], "")) : operands[i];
  }
  const TPragmaRun run = RunPragmaUse(aSession, *FindPragma(form.Pragma), param);
  if (!run.Errors.empty()) {
    SayErrors(run, aOutput);
    return kExitRefused;
  }
  aOutput.Out << FormatTable(TableFromObjects(*run.Rows), aArguments.OutputFormat());
  return kExitDone;
}

void CheckPragma(const TAdminArguments& aArguments) {
  if (!FindPragma(aArguments.Operands[0])) {
    std::string names;
    for (const TPragmaUse& use : kPragmas)
      names += std::string(names.empty() ? "" : ", ") + use.Name;
    throw EUsageError("unknown pragma \"" + aArguments.Operands[0] + "\" (the engine has " + names +
                      ")");
  }
}

TDatabaseAccess PragmaAccess(const TAdminArguments& aArguments) {
  const TPragmaUse* use = FindPragma(aArguments.Operands.at(0));
  // An unknown name gets Existing, and a missing operand makes at() raise instead of reading past
  // the end.
  return use && !use->Writes ? TDatabaseAccess::ReadOnly : TDatabaseAccess::Existing;
}

int RunPragma(TAdminSession& aSession, const TAdminArguments& aArguments,
              const TCommandOutput& aOutput) {
  const TPragmaUse& use = *FindPragma(aArguments.Operands[0]);
  const std::string param = aArguments.Operands.size() > 1 ? aArguments.Operands[1] : "";
  const TPragmaRun run = RunPragmaUse(aSession, use, param);
  SayErrors(run, aOutput);
  // A logged failure of a statistics pragma leaves no rows worth a table.
  if (use.JudgedByLog && !run.Errors.empty())
    return kExitRefused;
  // Printed before the answer is judged, so the messages of a refused delete_priority still
  // appear, here as a table.
  if (use.ResultClass)
    aOutput.Out << FormatTable(TableFromObjects(*run.Rows), aArguments.OutputFormat());
  if (use.JudgedByLog)
    return kExitDone;
  if (!run.Answer) {
    aOutput.Say(std::string("The engine answered false to ") + use.Name);
    return kExitRefused;
  }
  return kExitDone;
}

}  // namespace zorb::admin
