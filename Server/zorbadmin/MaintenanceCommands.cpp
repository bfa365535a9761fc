// backup, views, create and demo-db: whole-database maintenance.
#include <sys/random.h>

#include <filesystem>
#include <ostream>

#include "Platform/ChildProcess.h"
#include "Platform/DataAccess.h"
#include "Platform/DatabaseName.h"
#include "Platform/Exceptions.h"
#include "Server/zorbadmin/CommandHandlers.h"
#include "Server/zorbadmin/EmbeddedTexts.h"
#include "Server/zorbadmin/ResultTable.h"
#include "Server/zorbdb/ContactFieldCommands.h"
#include "Server/zorbdb/HelpdeskSchema.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"

namespace zorb::admin {

namespace {

// The definition exists only while IntegrityCheck runs. Both of its exits delete the name again,
// so the next call can register it with another path.
constexpr const char* kBackupCheckDef = "zorbadmin_backup_check";

// The answers of PRAGMA integrity_check on the file aPath, opened read-only.
std::vector<std::string> IntegrityCheck(const std::string& aPath) {
  // Read-only, so the check cannot alter the copy it judges.
  ConnectionManager().AddConnectionDef(kBackupCheckDef, "SQLite",
                                       {"database=" + aPath, "OpenMode=ReadOnly"});
  std::vector<std::string> answers;
  // The query and the connection live inside this block, so both are destroyed before their
  // definition is deleted, whether the block ends normally or by an exception.
  try {
    TDBConnection copy;
    copy.SetConnectionDefName(kBackupCheckDef);
    copy.Open();
    TDBQuery query(copy);
    query.Open("PRAGMA integrity_check");
    // SQLite answers with the single row "ok" for a sound file and with one row per problem
    // otherwise. The rows are all kept, and RunBackup decides what they mean.
    for (; !query.Eof(); query.Next())
      answers.push_back(query.Fields(0).AsString());
  } catch (...) {
    ConnectionManager().DeleteConnectionDef(kBackupCheckDef);
    throw;
  }
  ConnectionManager().DeleteConnectionDef(kBackupCheckDef);
  return answers;
}

// A password of 20 characters drawn from the kernel's random generator, from
// an alphabet without look-alikes (no 0/O, 1/l/I), in groups of five.
std::string NewAdministratorPassword() {
  static constexpr std::string_view kAlphabet =
      "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  // The largest multiple of the alphabet's size below 256: bytes above it are
  // drawn again, so every character is equally likely.
  constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
  std::string password;
  // 23 is 20 random characters plus three hyphens, which land at positions 5, 11 and 17 counted
  // from 0.
  while (password.size() < 23) {
    unsigned char bytes[32];
    // A short count is treated like an error, so no unfilled byte of the buffer can end up in the
    // password.
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
      throw Exception("Unable to draw random bytes for the password");
    for (const unsigned char byte : bytes) {
      // The alphabet has 57 characters, so the limit is 256 - 28 = 228: bytes 0 to 227 hit every
      // character exactly four times, and 228 to 255 are skipped. The length test must also come
      // before the hyphen below, because 23 % 6 is 5 and a finished password would otherwise gain
      // a trailing hyphen.
      if (byte >= kLimit || password.size() >= 23)
        continue;
      if (password.size() % 6 == 5)
        password += '-';
      password += kAlphabet[byte % kAlphabet.size()];
    }
  }
  return password;
}

// Record GUID columns the demonstration script leaves empty.
struct TGuidColumn {
  const char* Table;
  // Integer key by which the update finds the row again.
  const char* Key;
  // Column that is filled where it is null; values already present stay.
  const char* Guid;
};

// These names are spliced into the SQL text unquoted, so an entry must be a plain identifier. Only
// the GUID and the key value travel as parameters.
constexpr TGuidColumn kGuidColumns[] = {
    {"USERS", "USER_INT", "USER_ID"},
    {"CONTACTS", "CONTACT_INT", "CONTACT_ID"},
    {"INQUIRIES", "INQUIRY_INT", "INQUIRY_ID"},
    {"TASKS", "TASK_INT", "TASK_ID"},
    {"KNOWN_ISSUES", "ISSUE_INT", "ISSUE_ID"},
    {"HOTTIPS", "HOTTIP_INT", "HOTTIP_ID"},
    {"EMAIL_MESSAGES", "EMAIL_INT", "EMAIL_ID"},
    {"RETURNS", "RETURN_INT", "RETURN_ID"},
};

// Works table by table: it reads the keys of the rows without a GUID, then updates them one at a
// time. The rows must already be inserted, and the loop must finish before the last statement,
// which copies contact GUIDs into INQUIRIES by matching names. An inquiry whose name matches no
// contact ends up with a null CONTACT_ID.
void FillRecordGuids(TDBConnection& aConnection) {
  for (const TGuidColumn& column : kGuidColumns) {
    TDBQuery keys(aConnection);
    keys.Open(std::string("select ") + column.Key + " from " + column.Table + " where " +
              column.Guid + " is null");
    TDBCommand update(aConnection);
    update.SetCommandText(std::string("update ") + column.Table + " set " + column.Guid +
                          " = :GUID where " + column.Key + " = :KEY");
    for (; !keys.Eof(); keys.Next()) {
      // Each row needs a GUID of its own, which is why the rows are updated singly and not by one
      // statement per table.
      update.ParamByName("GUID").SetGuid(NewRecordGuid());
      update.ParamByName("KEY").SetLargeInt(keys.Fields(0).AsLargeInt());
      update.Execute();
    }
  }
  // Inquiries name their contact by its record GUID.
  TDBCommand(aConnection)
      .Execute(
          "update INQUIRIES set CONTACT_ID = (select C.CONTACT_ID from CONTACTS C "
          "where C.CONTACT_NAME = INQUIRIES.CONTACT_NAME)");
}

// The one operand views accepts. Once CheckViews has compared it, ViewsAccess and RunViews only
// ask whether an operand is there.
constexpr std::string_view kListViews = "list";

// The CREATE statement of the view aName in a view script as SQLite keeps it
// (from CREATE up to the closing semicolon); empty when the script has none.
std::string_view CreateStatement(std::string_view aScript, std::string_view aName) {
  // The trailing " AS" keeps a name from matching a longer one that begins with it: looking for V
  // does not stop at "CREATE VIEW V_OLD AS".
  const std::string start = "CREATE VIEW " + std::string(aName) + " AS";
  const std::size_t from = aScript.find(start);
  if (from == std::string_view::npos)
    return {};
  // A statement ends at the semicolon followed by the next view's DROP line, so the script must
  // keep its CR LF line ends and this exact wording. The last view has no such successor and ends
  // at the script's last semicolon.
  std::size_t end = aScript.find(";\r\nDROP VIEW IF EXISTS ", from);
  if (end == std::string_view::npos)
    end = aScript.rfind(';');
  // The semicolon itself is left out, because sqlite_master stores a statement without it and
  // ListViews compares the two texts.
  return aScript.substr(from, end - from);
}

// On PostgreSQL, which keeps a view's query but not its text: each helpdesk
// view present in the current schema or missing.
TResultTable ListPostgreSQLViews(TDBConnection& aConnection) {
  TDBQuery stored(aConnection);
  stored.Open(
      "select upper(table_name) from information_schema.views where table_schema = "
      "current_schema()");
  TResultTable table{{"NAME", "STATE"}, {}};
  for (const std::string_view name : PostgreSQLHelpdeskSchema().ViewNames) {
    std::string state = "missing";
    // One query serves all names: its rows are rewound and searched again for each. The stored
    // names are upper-cased in SQL, so the names in ViewNames have to be upper case to be found.
    for (stored.First(); !stored.Eof(); stored.Next()) {
      if (stored.Fields(0).AsString() == name)
        state = "present";
    }
    table.Rows.push_back({std::string(name), state});
  }
  return table;
}

// Each helpdesk view with its state: current, outdated or missing.
TResultTable ListViews(TDBConnection& aConnection) {
  if (aConnection.Dialect() == TDBDialect::PostgreSQL)
    return ListPostgreSQLViews(aConnection);
  const TSchemaDialect& dialect = SQLiteHelpdeskSchema();
  const std::string script = dialect.ViewScript();
  TDBQuery stored(aConnection);
  stored.Open("select upper(name), sql from sqlite_master where type = 'view'");
  TResultTable table{{"NAME", "STATE"}, {}};
  for (const std::string_view name : dialect.ViewNames) {
    std::string state = "missing";
    for (stored.First(); !stored.Eof(); stored.Next()) {
      if (stored.Fields(0).AsString() == name) {
        // The texts are compared byte for byte, so a view that differs only in its spacing counts
        // as outdated. So does one for which the script holds no CREATE statement, since that
        // yields an empty text.
        state =
            stored.Fields(1).AsString() == CreateStatement(script, name) ? "current" : "outdated";
        break;
      }
    }
    table.Rows.push_back({std::string(name), state});
  }
  return table;
}

// The database as messages name it: a file by its absolute path, a URI
// without its password.
std::string DatabaseShown(const TAdminSession& aSession) {
  const std::string& database = aSession.DatabasePath();
  return IsPostgreSQLUri(database) ? ShownDatabaseName(database)
                                   : std::filesystem::absolute(database).string();
}

}  // namespace

// The engine writes the copy, its path is printed, and only then is the copy verified by a means
// that suits the database. The path therefore appears even when verification fails; the exit code
// tells the two cases apart.
int RunBackup(TAdminSession& aSession, const TAdminArguments&, const TCommandOutput& aOutput) {
  const std::filesystem::path written =
      std::filesystem::absolute(aSession.Engine().PerformBackup()).lexically_normal();
  aOutput.Out << written.string() << '\n';
  if (aSession.Connection().Dialect() == TDBDialect::PostgreSQL) {
    // pg_dump's archive: pg_restore reads its table of contents.
    const TChildEnd listed =
        RunChild({"pg_restore", "--list", "--file=/dev/null", written.string()});
    // Only the child's success counts here; the listing goes to /dev/null.
    if (listed.Succeeded()) {
      aOutput.Say("pg_restore reads the copy");
      return kExitDone;
    }
    aOutput.Say("pg_restore cannot read the copy (" + listed.Describe() +
                "): " + listed.ErrorOutput);
    return kExitRefused;
  }
  const std::vector<std::string> answers = IntegrityCheck(written.string());
  // Exactly one answer reading "ok" is a pass. No answer at all, or several, counts as a failure.
  if (answers.size() == 1 && answers[0] == "ok") {
    aOutput.Say("The copy passed the integrity check");
    return kExitDone;
  }
  aOutput.Say("The copy failed the integrity check:");
  for (const std::string& answer : answers)
    aOutput.Err << answer << '\n';
  return kExitRefused;
}

// Must have passed before ViewsAccess and RunViews are used, because they take any operand to mean
// list.
void CheckViews(const TAdminArguments& aArguments) {
  if (!aArguments.Operands.empty() && aArguments.Operands[0] != kListViews)
    throw EUsageError("views takes list or nothing, not \"" + aArguments.Operands[0] + "\"");
  // Installing prints no table, so a format would have nothing to apply to.
  if (aArguments.Operands.empty() && (aArguments.GivenOptions() & aoFormat))
    throw EUsageError("views takes --format only with list");
}

// Listing only selects from the catalog and asks for read-only access; installing changes the
// views and cannot.
TDatabaseAccess ViewsAccess(const TAdminArguments& aArguments) {
  return aArguments.Operands.empty() ? TDatabaseAccess::Existing : TDatabaseAccess::ReadOnly;
}

int RunViews(TAdminSession& aSession, const TAdminArguments& aArguments,
             const TCommandOutput& aOutput) {
  if (!aArguments.Operands.empty()) {
    aOutput.Out << FormatTable(ListViews(aSession.Connection()), aArguments.OutputFormat());
    return kExitDone;
  }
  // Commit is reached only when InstallHelpdeskViews returns without throwing, so a half-finished
  // set of views is not committed.
  TDBTransaction transaction(aSession.Connection());
  InstallHelpdeskViews(aSession.Connection());
  transaction.Commit();
  aOutput.Say("Installed the " + std::to_string(kHelpdeskViewNames.size()) + " helpdesk views");
  return kExitDone;
}

int RunCreate(TAdminSession& aSession, const TAdminArguments&, const TCommandOutput& aOutput) {
  const TSchemaPlan plan = PrepareHelpdeskSchema(aSession.Connection());
  // Comes after the schema is prepared: if that throws, this call is not reached.
  aSession.KeepCreatedFile();
  aOutput.Say("Created the helpdesk database " + DatabaseShown(aSession) + " (schema version " +
              std::to_string(plan.ToVersion) + "); create its first administrator with init");
  return kExitDone;
}

// Builds schema, administrator, demonstration rows, custom field, GUIDs and views in one
// transaction, each step relying on the ones before it. The file is kept and the password printed
// only after the commit.
int RunDemoDb(TAdminSession& aSession, const TAdminArguments& aArguments,
              const TCommandOutput& aOutput) {
  // A pepper takes part in password hashing, so it is applied before InitializeDatabase receives
  // the password.
  ApplyPepperFile(aArguments);
  const std::string password = NewAdministratorPassword();
  TDBConnection& connection = aSession.Connection();
  {
    TDBTransaction transaction(connection);
    PrepareHelpdeskSchema(connection);
    aSession.Engine().InitializeDatabase(password);
    TDBCommand(connection).Execute(std::string(DemoDataScript()));
    const TFieldCommandResult field = AddContactField(
        aSession.Engine(), "SUPPORT_PLAN", *FindContactFieldType("TEXT"), 20, "Support plan");
    // Returning here skips the commit, KeepCreatedFile and the output of the password.
    if (field.Outcome != TFieldCommandOutcome::Done) {
      aOutput.Say(field.Message);
      return kExitRefused;
    }
    // Needs the column added just above. The remainder spreads the plans over the contacts: key 6
    // gives Premium, 7 Standard and 8 Basic.
    TDBCommand(connection)
        .Execute(
            "update CONTACTS set SUPPORT_PLAN = case CONTACT_INT % 3 when 0 then 'Premium' "
            "when 1 then 'Standard' else 'Basic' end");
    FillRecordGuids(connection);
    InstallHelpdeskViews(connection);
    transaction.Commit();
  }
  aSession.KeepCreatedFile();
  // Built after the commit, so a password is shown only for a database that really holds it.
  const TResultTable created{{"database", "login", "password"},
                             {{DatabaseShown(aSession), std::string("admin"), password}}};
  aOutput.Out << FormatText(created);
  aOutput.Say("Created a demonstration database; the password above is shown only once");
  return kExitDone;
}

}  // namespace zorb::admin
