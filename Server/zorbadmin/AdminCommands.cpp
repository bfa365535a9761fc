/*
 * Holds the table of commands and the program that runs one of them. RunZorbadmin parses the
 * arguments, answers --version and --help straight away, and otherwise has CheckUsage test the
 * line against the command's table entry. Only then does it open a TAdminSession, with the access
 * CommandAccess gives, and call the entry's Run function. Mistakes in the command line end with
 * kExitUsage before the session exists; exceptions from opening or running end with kExitRefused.
 * The help texts, the operand limits and the option checks come from the same table, so an entry
 * describes a command completely.
 */
#include "Server/zorbadmin/AdminCommands.h"

#include <algorithm>
#include <exception>
#include <ostream>

#include "Platform/Logger.h"
#include "Platform/ProjectVersion.h"
#include "Server/zorbadmin/CommandHandlers.h"

namespace zorb::admin {

namespace {

// The mask 2 | 4 = 6, shared by the commands that read an existing or new password from the user.
constexpr unsigned kPasswordOptions = aoPasswordFile | aoPepperFile;

const TAdminCommand kCommands[] = {
    {"init", "", "Create the first administrator of a database without users",
     "Creates the administrator \"admin\", a supervisor with every right, when the\n"
     "database has no user yet; refuses a database that has users.\n"
     "\n"
     "The password is the first line of standard input, or of the file named by\n"
     "--password-file. On a terminal it is asked for twice, without echo.\n"
     "Passwords are never taken from the command line or the environment.\n"
     "--pepper-file names a file whose first line is the site's password pepper,\n"
     "when the helpdesk service uses one other than the built-in default.\n"
     "A password shorter than --password-min-length characters (1 to 1024,\n"
     "default 8) is refused, and nothing is stored.\n",
     0, 0, kPasswordOptions | aoPasswordMinLength, TDatabaseAccess::Existing, &CheckInit, &RunInit},
    {"check-password", "<login>", "Check a user's password",
     "Reads a password as init does and checks it against the user whose login\n"
     "id is <login> (letter case aside). Exit code 0 when it is valid, 1 when it\n"
     "is not; the answer never says whether the login or the password was wrong.\n",
     1, 1, kPasswordOptions, TDatabaseAccess::ReadOnly, &CheckCheckPassword, &RunCheckPassword},
    {"backup", "", "Back up the database and check the copy",
     "Writes a compacted copy of the database to\n"
     "./backups/HelpdeskBackup_<yyyymmdd_hhnn>.db3 under the working folder and\n"
     "prints its path; one backup per minute is kept under its name, so a second\n"
     "in the same minute is refused. Then opens the copy and runs\n"
     "PRAGMA integrity_check on it: exit code 1 unless the answer is \"ok\".\n"
     "On PostgreSQL the copy is pg_dump's custom-format archive\n"
     "HelpdeskBackup_<yyyymmdd_hhnn>.dump, checked with pg_restore --list.\n",
     0, 0, 0, TDatabaseAccess::Existing, nullptr, &RunBackup},
    {"table-info", "<table>", "Describe the columns of a table or view",
     "Prints one row per column: CID, NAME, TYPE, NOTNULL, DFLT_VALUE and PK.\n"
     "Exit code 1 when there is no table or view of that name.\n",
     1, 1, aoFormat, TDatabaseAccess::ReadOnly, nullptr, &RunTableInfo},
    {"add-field", "<name> <type> [<size>] --prompt <caption>", "Add a custom contact field",
     "Adds the column <name> to CONTACTS and stores its description (the caption\n"
     "<caption>) in CONTACTFIELDS, as one change: when the column cannot be added,\n"
     "no description is left behind. <type> is TEXT, DATE, NUMBER, DECIMAL,\n"
     "BOOLEAN or MEMO (any letter case); <size> is for TEXT only, 1 to\n"
     "2147483647 (default 50).\n"
     "<name>: letters, digits and underscores, not beginning with a digit, at\n"
     "most 40 characters; SQL keywords (ORDER, KEY, PLAN) are names like any\n"
     "other. Exit code 1 when contacts have that field already.\n",
     2, 3, aoPrompt, TDatabaseAccess::Existing, &CheckAddField, &RunAddField},
    {"alter-field", "<name> TEXT [<size>]", "Give a TEXT contact field a new size",
     "Rebuilds CONTACTS with the custom column <name> declared VARCHAR(<size>)\n"
     "(default 50), keeping its rows, indexes and triggers, and reinstalls the\n"
     "views; the field's description takes the new size (at most 2147483647).\n"
     "Only text fields can be altered (described as Character, Memo or\n"
     "PickList; not a DATE, NUMBER, DECIMAL or BOOLEAN field), and never the\n"
     "fixed contact columns. Exit code 1 with the engine's reason when it\n"
     "refuses; then nothing has changed.\n",
     2, 3, 0, TDatabaseAccess::Existing, &CheckAlterField, &RunAlterField},
    {"remove-field", "<name>", "Remove a custom contact field",
     "Drops the custom column <name> from CONTACTS together with its description\n"
     "and its pick lists, in one transaction. Exit code 1 with the engine's reason\n"
     "when it refuses (a fixed contact column, a column that does not exist);\n"
     "then nothing has changed.\n",
     1, 1, 0, TDatabaseAccess::Existing, &CheckRemoveField, &RunRemoveField},
    {"can-delete-user", "<user>", "Tell whether a user may be deleted",
     "Checks whether anything in the helpdesk refers to the user whose key\n"
     "(USER_INT) is <user>. Exit code 0 when the user may be deleted; 1 with the\n"
     "reason when not. Deletes nothing.\n",
     1, 1, 0, TDatabaseAccess::ReadOnly, &CheckKeyOperand, &RunCanDeleteUser},
    {"delete-priority", "<priority>", "Delete a priority that nothing uses",
     "Deletes the priority whose key (PRIORITY_INT) is <priority> unless an open\n"
     "inquiry or a known issue uses it. Exit code 1 with the reason when it is in\n"
     "use.\n",
     1, 1, 0, TDatabaseAccess::Existing, &CheckKeyOperand, &RunDeletePriority},
    {"stats",
     "alerts <user> | helpdesk <user> <department> <date> | "
     "calendar <user> <department> <start> <end>",
     "Print the helpdesk statistics",
     "alerts: the counts behind a user's alert display.\n"
     "helpdesk: a day's figures for a user, a department and the whole helpdesk.\n"
     "calendar: per day between two dates, how many tasks, known issues and\n"
     "inquiries fall on it (user or department 0: none).\n"
     "Users and departments are keys (USER_INT, DEPARTMENT_INT); dates are\n"
     "written yyyy-mm-dd.\n",
     2, 5, aoFormat, TDatabaseAccess::ReadOnly, &CheckStats, &RunStats},
    {"pragma", "<name> [<parameter>]", "Run any engine pragma command",
     "Runs the engine's pragma command <name> with its parameter text as the\n"
     "engine takes it, and prints the rows it produces with the columns of its\n"
     "result class. Exit code 1 when the engine answers false or logs an error\n"
     "(the statistics pragmas answer false even when they succeed, so for them\n"
     "only a logged error counts). The names: table_info, remove_field,\n"
     "delete_priority, add_field, alter_field, main_alert_counts,\n"
     "helpdesk_stats, calendar_counts, delete_user. Those that only read\n"
     "(table_info, the statistics, delete_user) open the database read-only.\n",
     1, 2, aoFormat, TDatabaseAccess::Existing, &CheckPragma, &RunPragma, &PragmaAccess},
    {"views", "[list]", "Install or reinstall the helpdesk views, or list them",
     "Drops and creates the fourteen helpdesk views and reads each once, in one\n"
     "transaction: when a view cannot be made or cannot read its tables, every\n"
     "view stays as it was.\n"
     "\n"
     "views list changes nothing (the database is opened read-only): it prints\n"
     "each helpdesk view's NAME and STATE, \"current\" when the database holds\n"
     "the view as views installs it, \"outdated\" when it holds another text\n"
     "under that name and \"missing\" when it has none.\n",
     0, 1, aoFormat, TDatabaseAccess::Existing, &CheckViews, &RunViews, &ViewsAccess},
    {"create", "", "Create a new helpdesk database",
     "Creates the database named by the database switch (it must not exist yet)\n"
     "with the helpdesk schema: every table and index, the fourteen views and the\n"
     "schema version, as the server gives a new database. It has no user yet:\n"
     "init creates the first administrator.\n",
     0, 0, 0, TDatabaseAccess::Create, nullptr, &RunCreate},
    {"migrate", "<postgresql-uri>", "Copy the database into an empty PostgreSQL database",
     "Copies the SQLite database named by the database switch into the PostgreSQL\n"
     "database <postgresql-uri> (postgresql://user@host/db?..., as libpq reads it),\n"
     "whose schema must hold no table or view: the helpdesk schema of the file's\n"
     "version, the custom contact fields as CONTACTS columns, every row of every\n"
     "table with its keys, the key counters (the next key is the one the file\n"
     "would give), the views and the schema version, in one transaction. A\n"
     "target that is not empty is refused and nothing is written; a failure\n"
     "part-way (a value PostgreSQL refuses) leaves the target empty.\n"
     "Then prints each table's row count on both: exit code 1 when they differ.\n"
     "The file is only read. A password in the URI is never printed; prefer\n"
     "~/.pgpass or PGPASSWORD to one in the URI.\n",
     1, 1, aoFormat, TDatabaseAccess::ReadOnly, &CheckMigrate, &RunMigrate},
    {"demo-db", "", "Create a small helpdesk database to try the product",
     "Creates the database named by the database switch (it must not exist yet)\n"
     "with every helpdesk table and view, and fills it with a small coherent data\n"
     "set: departments, users, contacts with a custom field, inquiries, tasks and\n"
     "known issues. Prints the administrator's login and generated password,\n"
     "once; they are stored nowhere else in clear. --pepper-file as for init.\n",
     0, 0, aoPepperFile, TDatabaseAccess::Create, nullptr, &RunDemoDb},
};

constexpr const char* kProgram = "zorbadmin";

// Each piece starts with a space, so the result can be appended directly and a mask of 0 adds
// nothing. For init the mask is 2 | 4 | 16 = 22, which gives the two file options and
// --password-min-length, in this order whatever the order on the command line.
std::string OptionsSynopsis(unsigned aOptions) {
  std::string text;
  if (aOptions & aoPrompt)
    text += " --prompt <caption>";
  if (aOptions & aoPasswordFile)
    text += " [--password-file <file>]";
  if (aOptions & aoPepperFile)
    text += " [--pepper-file <file>]";
  if (aOptions & aoPasswordMinLength)
    text += " [--password-min-length <n>]";
  if (aOptions & aoFormat)
    text += " [--format text|csv|json]";
  return text;
}

// For table-info this gives "zorbadmin -database <path> table-info <table> [--format
// text|csv|json] [-verbose]".
std::string Synopsis(const TAdminCommand& aCommand) {
  std::string text = std::string(kProgram) + " -database <path> " + aCommand.Name;
  if (*aCommand.Operands)
    text += std::string(" ") + aCommand.Operands;
  // add-field names its required --prompt in its operands already.
  return text + OptionsSynopsis(aCommand.Options & ~static_cast<unsigned>(aoPrompt)) +
         " [-verbose]";
}

// To be called only when aGiven is outside the command's limits: the last return takes for granted
// that there are too many. Commands without operands come first because their Operands text is
// empty and would leave the other messages unfinished. table-info with no operand gives
// "table-info needs <table>"; backup with one gives "backup takes no operands".
std::string OperandCountMessage(const TAdminCommand& aCommand, std::size_t aGiven) {
  const std::string name = aCommand.Name;
  if (aCommand.MaxOperands == 0)
    return name + " takes no operands";
  if (aGiven < aCommand.MinOperands)
    return name + " needs " + aCommand.Operands;
  return "too many operands for " + name + " (it takes " + aCommand.Operands + ")";
}

// With a null aCommand the hint points to the general help, "Try 'zorbadmin --help'."; otherwise
// to the command's own, as in "Try 'zorbadmin init --help'."
void UsageHint(std::ostream& aErr, const TAdminCommand* aCommand) {
  aErr << "Try '" << kProgram << (aCommand ? std::string(" ") + aCommand->Name : std::string())
       << " --help'.\n";
}

}  // namespace

void TCommandOutput::Say(const std::string& aText) const {
  Err << kProgram << ": " << aText << '\n';
}

// The span views the static table itself, so it stays valid for the whole run of the program.
std::span<const TAdminCommand> AdminCommands() {
  return kCommands;
}

// Letter case counts, unlike in the database switch. An empty name matches no entry and gives
// null, which RunZorbadmin relies on when no command was given. The pointer leads into the static
// table and needs no release.
const TAdminCommand* FindAdminCommand(std::string_view aName) {
  for (const TAdminCommand& command : kCommands) {
    if (aName == command.Name)
      return &command;
  }
  return nullptr;
}

std::string GeneralHelp() {
  std::string text =
      "zorbadmin: administration of a helpdesk database\n"
      "\n"
      "Usage: zorbadmin -database <path> <command> [operands] [options] [-verbose]\n"
      "       zorbadmin --help | --version\n"
      "       zorbadmin <command> --help\n"
      "\n"
      "Commands:\n";
  // The first pass finds the longest name, so that the subtraction in the second, done on unsigned
  // sizes, cannot wrap round. The longest now has 15 characters: "init" is followed by 15 - 4 + 2
  // = 13 spaces, and the summaries line up in one column.
  std::size_t width = 0;
  for (const TAdminCommand& command : kCommands)
    width = std::max(width, std::string_view(command.Name).size());
  for (const TAdminCommand& command : kCommands) {
    const std::string name = command.Name;
    text += "  " + name + std::string(width - name.size() + 2, ' ') + command.Summary + '\n';
  }
  text +=
      "\n"
      "The database switch may also be written -database:<path>, -database=<path>,\n"
      "-database<path> or /database <path> (any letter case). No command creates a\n"
      "database file that does not exist, except create and demo-db.\n"
      "<path> may also be a PostgreSQL URI (postgresql://user@host/database?...);\n"
      "a password in it is never printed. migrate copies a file into one.\n"
      "\n"
      "Options:\n"
      "  --format text|csv|json  how rows are printed (default text: aligned columns)\n"
      "  -verbose                write the engine's log to standard error\n"
      "  --help, -h              this help, or a command's\n"
      "  --version               the program's version\n"
      "  --                      every argument after it is the command or an operand\n"
      "\n"
      "Data goes to standard output, messages to standard error. Exit codes:\n"
      "0 done; 1 refused or failed (the reason on standard error); 2 the command\n"
      "line cannot be run (nothing was opened).\n";
  return text;
}

std::string CommandHelp(const TAdminCommand& aCommand) {
  return "Usage: " + Synopsis(aCommand) + "\n\n" + aCommand.Summary + ".\n\n" + aCommand.Help;
}

// AccessOf, where set, wins over Access. RunZorbadmin calls this after CheckUsage, so AccessOf
// sees operands whose number and content have passed the command's checks.
TDatabaseAccess CommandAccess(const TAdminCommand& aCommand, const TAdminArguments& aArguments) {
  return aCommand.AccessOf ? aCommand.AccessOf(aArguments) : aCommand.Access;
}

// The order of the checks decides which message a line with several mistakes gets. The command
// comes first because the later checks need its entry, and the operand count comes before
// CheckOperands, which is therefore called only with a number of operands within the command's
// limits.
const TAdminCommand& CheckUsage(const TAdminArguments& aArguments) {
  if (aArguments.Command.empty())
    throw EUsageError("no command given");
  const TAdminCommand* command = FindAdminCommand(aArguments.Command);
  if (!command)
    throw EUsageError("unknown command \"" + aArguments.Command + "\"");
  // A missing switch and a switch with an empty value get different messages. This test also has
  // to come first, as the next one reads the optional's value.
  if (!aArguments.Database)
    throw EUsageError("no database given (-database <path>)");
  if (aArguments.Database->empty())
    throw EUsageError("the database switch names no file (-database <path>)");
  const std::size_t count = aArguments.Operands.size();
  if (count < command->MinOperands || count > command->MaxOperands)
    throw EUsageError(OperandCountMessage(*command, count));
  // Keeps the bits that were given but are not taken. For "backup --format csv" that is 1 & ~0 =
  // 1, and the message is "backup does not take --format".
  const unsigned unexpected = aArguments.GivenOptions() & ~command->Options;
  // Goes bit by bit because OptionName knows single options, not combinations; the first
  // unexpected one is reported. A new TAdminOption has to be added to this list, or commands that
  // do not take it would accept it silently.
  for (const TAdminOption option :
       {aoFormat, aoPasswordFile, aoPepperFile, aoPrompt, aoPasswordMinLength}) {
    if (unexpected & option) {
      throw EUsageError(std::string(command->Name) + " does not take " + OptionName(option));
    }
  }
  // Null where the number of operands is all there is to check, as for backup and table-info.
  if (command->CheckOperands)
    command->CheckOperands(aArguments);
  return *command;
}

int RunZorbadmin(const std::vector<std::string>& aArgs, std::ostream& aOut, std::ostream& aErr) {
  const TCommandOutput output{aOut, aErr};
  TAdminArguments arguments;
  // Declared outside the try block because the handler needs it for the hint and the run below
  // needs it afterwards. It is still null when the parser raises.
  const TAdminCommand* command = nullptr;
  try {
    arguments = ParseAdminArguments(aArgs);
    command = FindAdminCommand(arguments.Command);
    // Comes before the other checks, so --version wins over --help and is answered even beside an
    // unknown command or without a database. A line the parser refuses does not get this far.
    if (arguments.Version) {
      aOut << kProgram << ' ' << kProjectVersion << '\n';
      return kExitDone;
    }
    // Answered before CheckUsage, so "zorbadmin init --help" needs neither a database nor the
    // right number of operands.
    if (arguments.Help) {
      if (arguments.Command.empty()) {
        aOut << GeneralHelp();
        return kExitDone;
      }
      if (!command)
        throw EUsageError("unknown command \"" + arguments.Command + "\"");
      aOut << CommandHelp(*command);
      return kExitDone;
    }
    // The returned reference is not needed: it is the entry command already points to. Once this
    // call returns, command is not null and Database holds a non-empty value, which the code after
    // the handler dereferences without asking again.
    CheckUsage(arguments);
  } catch (const EUsageError& e) {
    // For "-database x.db3 init --bogus" the parser raises before command is set; the search below
    // then finds "init" among the raw arguments and the hint names its help. The search takes the
    // first argument equal to a command name, whatever its role on the line, and is skipped when
    // command is already known.
    output.Say(e.what());
    // The command the line names, even where reading it stopped early.
    for (std::size_t i = 0; !command && i < aArgs.size(); ++i)
      command = FindAdminCommand(aArgs[i]);
    UsageHint(aErr, command);
    return kExitUsage;
  }

  spdlog::sink_ptr console;
  // Attached before the session is made, so that what is logged while the database opens is shown
  // too. Without -verbose console stays null, and the clean-up at the end is skipped.
  if (arguments.Verbose) {
    console = NewConsoleLogOutput();
    Log().AddOutput(console);
  }
  int exitCode = kExitRefused;
  try {
    // The session lives only inside this try block. Its destructor frees the engine, and removes a
    // new database file still marked for removal, before the handler prints a message and before
    // the console output is detached.
    TAdminSession session(*arguments.Database, CommandAccess(*command, arguments));
    // The function's own result becomes the exit code, so a command can report a negative answer,
    // such as an invalid password, without raising.
    exitCode = command->Run(session, arguments, output);
  } catch (const std::exception& e) {
    output.Say(e.what());
    exitCode = kExitRefused;
  }
  // Runs after success and failure alike, since the handler above does not return. The flush comes
  // first so that lines still waiting in the log are written while the console output is attached.
  if (console) {
    Log().Flush();
    Log().RemoveOutput(console);
  }
  return exitCode;
}

}  // namespace zorb::admin
