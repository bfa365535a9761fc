/*
 * Copies a helpdesk database from SQLite to PostgreSQL, driven by a list of the source's tables
 * and columns read at the start. The source is checked first; then one transaction on the target
 * builds the tables, adds custom contact columns, copies the rows in batches, sets the key
 * counters and installs views and version. Each step needs the one before: rows need their
 * columns, and the counters are set for keys already copied. Row counts are taken after the
 * commit, for the report only.
 */
#include "Server/zorbadmin/DatabaseMigration.h"

#include <algorithm>
#include <optional>

#include "Platform/AsciiText.h"
#include "Platform/DataAccess.h"
#include "Platform/SqlIdentifier.h"
#include "Server/zorbdb/ContactFieldSql.h"
#include "Server/zorbdb/HelpdeskSchema.h"

namespace zorb::admin {

namespace {

// Parameters per statement: well below PostgreSQL's 65535, and few enough
// that a statement's text and values stay small.
constexpr std::size_t kParametersPerStatement = 2000;

// The name PostgreSQL keeps for a name written through SqlName: a bare one
// folded to lower case, a quoted one as it is.
std::string PostgreSQLName(const std::string& aName) {
  // The catalogs are compared with this form: USERS is found there as users, while a name that had
  // to be quoted keeps its case.
  return IsBareSqlName(aName) ? LowerCaseAscii(aName) : aName;
}

struct TSourceColumn {
  std::string Name;
  std::string Declared;  // the declared type as SQLite keeps it
};

// The column order is shared by the select, the insert and the parameter numbers, so a cell's
// position alone tells its column.
struct TSourceTable {
  std::string Name;
  std::vector<TSourceColumn> Columns;
};

std::vector<TSourceTable> ReadSourceTables(TDBConnection& aSource) {
  std::vector<TSourceTable> tables;
  TDBQuery names(aSource);
  // Views are left out, as the target gets its own from the schema. The underscore is escaped
  // because LIKE would take it for any character; sqlite_sequence and its like are skipped, being
  // SQLite's own tables.
  names.Open(
      "select name from sqlite_master where type = 'table' and name not like 'sqlite\\_%' "
      "escape '\\' order by name");
  for (; !names.Eof(); names.Next())
    tables.push_back({names.Fields(0).AsString(), {}});
  for (TSourceTable& table : tables) {
    TDBQuery columns(aSource);
    columns.ParamByName("T").SetString(table.Name);
    columns.SetSQL("select name, type from pragma_table_info(:T) order by cid");
    columns.Open();
    for (; !columns.Eof(); columns.Next())
      table.Columns.push_back({columns.Fields(0).AsString(), columns.Fields(1).AsString()});
  }
  return tables;
}

int SourceSchemaVersion(TDBConnection& aSource, const TSchemaDialect& aTargetSchema) {
  const TSchemaFound found = FindSQLiteSchema(aSource);
  if (!found.HasHelpdesk)
    throw EMigrationRefused("the SQLite database holds no helpdesk schema (no USERS table)");
  // A file made before versions were numbered has version 1's tables.
  const int version = found.Version == 0 ? 1 : found.Version;
  // Refused here, before the target is touched: the schema steps for such a version are not known,
  // so its tables could not be built.
  if (version > LatestSchemaVersion(aTargetSchema)) {
    throw EMigrationRefused("the SQLite database has schema version " + std::to_string(version) +
                            "; this program knows versions up to " +
                            std::to_string(LatestSchemaVersion(aTargetSchema)) +
                            ": use a newer one");
  }
  return version;
}

// Counts ordinary, partitioned and foreign tables, views and materialized views; a leftover
// sequence or function does not count. The aggregates without a group by give exactly one row even
// when nothing is found, so the fields can be read without testing for the end.
void RequireEmptyTarget(TDBConnection& aTarget) {
  TDBQuery found(aTarget);
  // The catalog, not information_schema: that shows only what the account
  // may use.
  found.Open(
      "select current_schema(), count(c.relname), min(c.relname) from (select current_schema() "
      "as s) cs left join pg_namespace n on n.nspname = cs.s left join pg_class c on "
      "c.relnamespace = n.oid and c.relkind in ('r', 'p', 'v', 'm', 'f')");
  // Must come before the count: with no current schema the joins match nothing, the count is 0 and
  // the target would pass as empty.
  if (found.Fields(0).IsNull()) {
    throw EMigrationRefused(
        "the PostgreSQL database has no schema to write into (search_path names none that "
        "exists)");
  }
  const std::int64_t count = found.Fields(1).AsLargeInt();
  if (count > 0) {
    throw EMigrationRefused("the PostgreSQL database is not empty: its schema \"" +
                            found.Fields(0).AsString() + "\" holds " + std::to_string(count) +
                            " table" + (count == 1 ? "" : "s") + " or view" +
                            (count == 1 ? "" : "s") + " (" + found.Fields(2).AsString() +
                            " among them); migrate writes only into an empty database");
  }
}

// The lower-case names of aTable's columns on the target.
std::vector<std::string> TargetColumns(TDBConnection& aTarget, const std::string& aTable) {
  TDBQuery columns(aTarget);
  // information_schema holds names as PostgreSQL folded them, so the file's CONTACTS has to be
  // asked for as contacts.
  columns.ParamByName("T").SetString(PostgreSQLName(aTable));
  columns.SetSQL(
      "select column_name from information_schema.columns where table_schema = current_schema() "
      "and table_name = :T order by ordinal_position");
  columns.Open();
  std::vector<std::string> names;
  for (; !columns.Eof(); columns.Next())
    names.push_back(columns.Fields(0).AsString());
  return names;
}

// CONTACTS' columns of the file that the schema lacks: the custom fields,
// added with the type and comment add_field gives them.
std::vector<std::string> AddCustomColumns(TDBConnection& aTarget,
                                          const std::vector<TSourceTable>& aTables) {
  // Only CONTACTS may have columns beyond the schema. An extra table, or an extra column
  // elsewhere, is not created here; the INSERT in CopyRows then names something the target lacks,
  // fails and ends the whole copy.
  std::vector<std::string> added;
  const auto contacts = std::find_if(aTables.begin(), aTables.end(), [](const TSourceTable& t) {
    return SameTextAscii(t.Name, "CONTACTS");
  });
  if (contacts == aTables.end())
    return added;
  const std::vector<std::string> present = TargetColumns(aTarget, contacts->Name);
  for (const TSourceColumn& column : contacts->Columns) {
    if (std::find(present.begin(), present.end(), PostgreSQLName(column.Name)) != present.end())
      continue;
    TFieldChange change;
    change.Table = "CONTACTS";
    change.Field = column.Name;
    // The declaration carries a leading blank: "varchar(20)" becomes " VARCHAR(20)". A column
    // declared without a type leaves it empty and gets no comment below.
    change.Declaration =
        column.Declared.empty() ? std::string() : " " + UpperCaseAscii(column.Declared);
    TDBCommand(aTarget).Execute("ALTER TABLE CONTACTS ADD " + SqlName(column.Name) + " " +
                                PostgreSQLColumnType(change));
    if (!change.Declaration.empty())
      TDBCommand(aTarget).Execute(ColumnCommentStatement(change));
    added.push_back(column.Name);
  }
  return added;
}

// "INSERT INTO T (A, B) VALUES (:p0, :p1), (:p2, :p3)" for aRows rows.
std::string InsertStatement(const TSourceTable& aTable, std::size_t aRows) {
  std::string sql = "INSERT INTO ";
  AppendSqlName(sql, aTable.Name);
  sql += " (";
  for (std::size_t c = 0; c < aTable.Columns.size(); ++c) {
    if (c > 0)
      sql += ", ";
    AppendSqlName(sql, aTable.Columns[c].Name);
  }
  sql += ") VALUES ";
  // Counts on across the rows, so row r, column c has parameter r * columns + c. CopyRows lays out
  // its pending cells by the same formula.
  std::size_t n = 0;
  for (std::size_t r = 0; r < aRows; ++r) {
    sql += r > 0 ? ", (" : "(";
    for (std::size_t c = 0; c < aTable.Columns.size(); ++c, ++n)
      sql += (c > 0 ? ", :p" : ":p") + std::to_string(n);
    sql += ')';
  }
  return sql;
}

// One multi-row INSERT, its parameters made once and reused for every run.
class TRowBatch {
 public:
  // The row count is fixed in the statement's text, so a batch object can send exactly aRows rows,
  // neither fewer nor more.
  TRowBatch(TDBConnection& aTarget, const TSourceTable& aTable, std::size_t aRows)
      : fCommand(aTarget), fRows(aRows) {
    fCommand.SetCommandText(InsertStatement(aTable, aRows));
    const std::size_t count = aRows * aTable.Columns.size();
    for (std::size_t n = 0; n < count; ++n)
      fCommand.ParamByName("p" + std::to_string(n));
    // Every parameter exists now: the references stay valid.
    for (std::size_t n = 0; n < count; ++n)
      fParams.push_back(&fCommand.ParamByName("p" + std::to_string(n)));
  }

  std::size_t Rows() const { return fRows; }

  void Set(std::size_t aIndex, const TDBCell& aCell) {
    TDBParam& param = *fParams[aIndex];
    switch (aCell.Type) {
      case TDBCell::TType::Null:
        // A null has to be set like any other value: the parameters are reused, and one left alone
        // would keep the value of the previous batch.
        param.Clear(TFieldType::ftString);
        break;
      case TDBCell::TType::Integer:
        param.SetLargeInt(aCell.Integer);
        break;
      case TDBCell::TType::Float:
        param.SetFloat(aCell.Float);
        break;
      case TDBCell::TType::Text:
        param.SetString(std::string(aCell.Text));
        break;
    }
  }

  void Execute() { fCommand.Execute(); }

 private:
  TDBCommand fCommand;
  std::size_t fRows;
  // Points at the parameters inside fCommand, so the object must stay where it was built; CopyRows
  // constructs it in place for that reason.
  std::vector<TDBParam*> fParams;
};

// A value of a source row, kept until its batch is sent.
struct TOwnedCell {
  TDBCell::TType Type = TDBCell::TType::Null;
  std::int64_t Integer = 0;
  double Float = 0.0;
  std::string Text;

  // Takes all the values whatever the type; TRowBatch::Set later reads only the one that Type
  // selects. Assigning to the same string lets later batches reuse its buffer.
  void Take(const TDBCell& aCell) {
    Type = aCell.Type;
    Integer = aCell.Integer;
    Float = aCell.Float;
    Text.assign(aCell.Text);
  }
  TDBCell Cell() const { return {Type, Integer, Float, Text}; }
};

void CopyRows(TDBConnection& aSource, TDBConnection& aTarget, const TSourceTable& aTable) {
  if (aTable.Columns.empty())
    return;
  const std::size_t width = aTable.Columns.size();
  // With 12 columns this is 166 rows, or 1992 parameters. The lower bound of 1 keeps a table with
  // more than 2000 columns from getting a batch of no rows.
  const std::size_t perBatch = std::max<std::size_t>(1, kParametersPerStatement / width);
  // Names the columns instead of using *, so that cell c of the cursor is surely column c of
  // aTable.
  std::string select = "select ";
  for (std::size_t c = 0; c < width; ++c) {
    if (c > 0)
      select += ", ";
    AppendSqlName(select, aTable.Columns[c].Name);
  }
  select += " from ";
  AppendSqlName(select, aTable.Name);

  TDBCursor rows(aSource);
  rows.Open(select);
  // Built when the first batch fills up, so a small table never prepares the large statement.
  std::optional<TRowBatch> full;
  std::vector<TOwnedCell> pending(perBatch * width);
  std::size_t inBatch = 0;
  // Sends the first inBatch rows of pending; aBatch must have been made for just that many.
  // Resetting inBatch lets the next rows overwrite the cells.
  const auto send = [&](TRowBatch& aBatch) {
    for (std::size_t n = 0; n < inBatch * width; ++n)
      aBatch.Set(n, pending[n].Cell());
    aBatch.Execute();
    inBatch = 0;
  };
  while (rows.Next()) {
    for (std::size_t c = 0; c < width; ++c)
      pending[inBatch * width + c].Take(rows.Cell(static_cast<int>(c)));
    if (++inBatch == perBatch) {
      if (!full)
        full.emplace(aTarget, aTable, perBatch);
      send(*full);
    }
  }
  // The remainder needs a shorter statement of its own: 400 rows of 12 columns go out as 166, 166
  // and 68. An empty table, or one that divides evenly, sends nothing here.
  if (inBatch > 0) {
    TRowBatch last(aTarget, aTable, inBatch);
    send(last);
  }
}

// The largest key SQLite's AUTOINCREMENT has given in aTable's column aKey.
std::int64_t LastSourceKey(TDBConnection& aSource, const TSourceTable& aTable,
                           const std::string& aKey, bool aHasSequence) {
  std::int64_t last = 0;
  // SQLite makes sqlite_sequence only once a table with AUTOINCREMENT exists; selecting from it
  // before that is an error. A table without an entry there yields null and leaves last at 0.
  if (aHasSequence) {
    TDBQuery sequence(aSource);
    sequence.ParamByName("T").SetString(aTable.Name);
    sequence.SetSQL("select max(seq) from sqlite_sequence where upper(name) = upper(:T)");
    sequence.Open();
    if (!sequence.Fields(0).IsNull())
      last = sequence.Fields(0).AsLargeInt();
  }
  TDBQuery highest(aSource);
  highest.Open("select max(" + SqlName(aKey) + ") from " + SqlName(aTable.Name));
  // The larger value wins: with a sequence of 40 and a highest key of 37, the result is 40, so
  // keys of deleted rows are not given again. An empty table has a null maximum and changes
  // nothing.
  if (!highest.Fields(0).IsNull())
    last = std::max(last, highest.Fields(0).AsLargeInt());
  return last;
}

// Inserting explicit keys does not advance a PostgreSQL identity. Without this step the counters
// would still stand at their start, and new rows would collide with copied keys.
void SetIdentityCounters(TDBConnection& aSource, TDBConnection& aTarget,
                         const std::vector<TSourceTable>& aTables) {
  TDBQuery hasSequence(aSource);
  hasSequence.Open("select count(*) from sqlite_master where name = 'sqlite_sequence'");
  const bool sequenceTable = hasSequence.Fields(0).AsInteger() > 0;

  TDBQuery identities(aTarget);
  identities.Open(
      "select table_name, column_name from information_schema.columns where table_schema = "
      "current_schema() and is_identity = 'YES'");
  for (; !identities.Eof(); identities.Next()) {
    const std::string table = identities.Fields(0).AsString();
    const std::string column = identities.Fields(1).AsString();
    const auto source = std::find_if(aTables.begin(), aTables.end(), [&](const TSourceTable& t) {
      return PostgreSQLName(t.Name) == table;
    });
    // A table that the schema makes but the file lacks received no rows, so its counter stays as
    // created.
    if (source == aTables.end())
      continue;
    const auto key =
        std::find_if(source->Columns.begin(), source->Columns.end(),
                     [&](const TSourceColumn& c) { return PostgreSQLName(c.Name) == column; });
    if (key == source->Columns.end())
      continue;
    const std::int64_t last = LastSourceKey(aSource, *source, key->Name, sequenceTable);
    // setval(.., v, true): the next key is v + 1; (.., 1, false): it is 1.
    TDBQuery set(aTarget);
    // pg_get_serial_sequence reads its first argument as an SQL identifier, folding and quotes
    // included, but takes the second literally. Hence SqlName for the table and the catalog's own
    // spelling for the column.
    set.ParamByName("T").SetString(SqlName(source->Name));
    set.ParamByName("C").SetString(column);
    set.ParamByName("V").SetLargeInt(last > 0 ? last : 1);
    set.ParamByName("CALLED").SetString(last > 0 ? "true" : "false");
    set.SetSQL("select setval(pg_get_serial_sequence(:T, :C), :V, :CALLED)");
    set.Open();
  }
}

std::int64_t CountRows(TDBConnection& aConnection, const std::string& aTable) {
  TDBQuery count(aConnection);
  count.Open("select count(*) from " + SqlName(aTable));
  return count.Fields(0).AsLargeInt();
}

}  // namespace

// A report without tables also counts as matching.
bool TMigrationReport::CountsMatch() const {
  return std::all_of(Tables.begin(), Tables.end(),
                     [](const TMigratedTable& t) { return t.SourceRows == t.TargetRows; });
}

TMigrationReport MigrateToPostgreSQL(TDBConnection& aSource, TDBConnection& aTarget) {
  const TSchemaDialect& schema = PostgreSQLHelpdeskSchema();
  TMigrationReport report;
  // Both reads of the source come before the transaction, so a refused file leaves the target
  // without a lock or any change.
  report.SchemaVersion = SourceSchemaVersion(aSource, schema);
  const std::vector<TSourceTable> tables = ReadSourceTables(aSource);
  {
    TDBTransaction transaction(aTarget);
    // The lock a server takes to prepare a new database: one of the two
    // finds the other's work.
    LockHelpdeskSchema(aTarget);
    // Checked under the lock; done earlier, another program could create its tables between the
    // check and the first step.
    RequireEmptyTarget(aTarget);
    // Stops at the file's version, so that the tables have the columns the file has: a version 2
    // file runs the steps of versions 1 and 2 only. The same version is recorded below.
    for (const TSchemaStep& step : schema.Steps) {
      if (step.Version <= report.SchemaVersion)
        TDBCommand(aTarget).Execute(std::string(step.Script));
    }
    // Before any rows are copied, since the INSERT for CONTACTS names the custom columns too.
    report.CustomFields = AddCustomColumns(aTarget, tables);
    for (const TSourceTable& table : tables)
      CopyRows(aSource, aTarget, table);
    SetIdentityCounters(aSource, aTarget, tables);
    InstallHelpdeskViews(aTarget, schema);
    TDBCommand(aTarget).Execute(
        SchemaVersionStatement(TDBDialect::PostgreSQL, report.SchemaVersion));
    transaction.Commit();
  }
  // Counted outside the transaction, from what was committed. A difference therefore undoes
  // nothing; it shows only through CountsMatch.
  for (const TSourceTable& table : tables)
    report.Tables.push_back(
        {table.Name, CountRows(aSource, table.Name), CountRows(aTarget, table.Name)});
  return report;
}

}  // namespace zorb::admin
