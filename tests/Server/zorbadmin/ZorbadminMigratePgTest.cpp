// zorbadmin migrate: a generated helpdesk copied from its SQLite file into a
// real PostgreSQL database, and the engine's answers compared on both.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AdminTestSupport.h"
#include "Platform/DataAccess.h"
#include "Platform/SqlIdentifier.h"
#include "support/HelpdeskGenerator.h"
#include "support/PgCluster.h"

namespace zorb::test {
namespace {

// Checks a migration by asking both databases the same questions and comparing the answers as
// text. One file is generated for the whole suite, with custom contact fields and its newest
// contacts and inquiries deleted; every test then gets its own copy of it and a fresh PostgreSQL
// database. Migrate runs the real program, after which ReadRows and ReadColumn query either side
// through connections that open on first use. Tests on refusals and failures look at the target
// through PgCluster alone, so they hold no connection of their own to it. TearDown closes both
// connections before the next test replaces the database under the same name.
constexpr const char* kPgDatabase = "migrate_target";
constexpr const char* kSQLiteDef = "migrate_test_sqlite";
constexpr const char* kPgDef = "migrate_test_pg";

using Lines = std::vector<std::string>;

// Every value as text that reads alike from both databases.
std::string CellText(const TDBCell& aCell) {
  switch (aCell.Type) {
    case TDBCell::TType::Null:
      // Keeps a null apart from an empty text, which would otherwise compare equal.
      return "<null>";
    case TDBCell::TType::Integer:
      return std::to_string(aCell.Integer);
    case TDBCell::TType::Float: {
      // Seventeen significant digits are enough to tell any two different doubles apart; 0.1
      // becomes 0.10000000000000001. The longest such text has 24 characters, so 40 leaves room.
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", aCell.Float);
      return text;
    }
    case TDBCell::TType::Text:
      return std::string(aCell.Text);
  }
  // Reached only by a value outside the four enumerators; it gives every path a return value.
  return {};
}

// Holds the whole result in memory, in the order the query delivers. Comparing two databases
// therefore needs an "order by" that both sort alike.
std::vector<Lines> ReadRows(TDBConnection& aConnection, const std::string& aSQL) {
  TDBCursor cursor(aConnection);
  cursor.Open(aSQL);
  std::vector<Lines> rows;
  while (cursor.Next()) {
    Lines row;
    for (int c = 0; c < cursor.FieldCount(); ++c)
      row.push_back(CellText(cursor.Cell(c)));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Keeps the first field of each row and ignores the rest. No rows give an empty list, so callers
// using at(0) on the result rely on a query that returns a row.
Lines ReadColumn(TDBConnection& aConnection, const std::string& aSQL) {
  Lines column;
  for (const Lines& row : ReadRows(aConnection, aSQL))
    column.push_back(row.at(0));
  return column;
}

// The counts asked for here add up to 1988, so the check for more than 2000 copied rows also
// relies on rows beyond these. Lowering a number can break that check.
THelpdeskVolume SmallVolume() {
  THelpdeskVolume volume;
  volume.Departments = 4;
  volume.Users = 24;
  volume.Inquiries = 900;
  volume.Tasks = 400;
  volume.KnownIssues = 200;
  volume.HotTips = 40;
  volume.Returns = 60;
  volume.EmailMessages = 60;
  volume.Contacts = 300;
  return volume;
}

// The custom contact fields every test's file has, one of each type and a
// keyword for a name.
struct TCustomField {
  const char* Name;
  const char* Type;
  const char* Value;  // an SQL literal stored in some contacts
};
// The values are picked to be awkward to copy: doubled quotes that store North 'Quarter', a leap
// day, a fraction with no exact binary form, a text with a line break. ORDER is an SQL keyword and
// works as a column name only when quoted, hence SqlName wherever a statement is put together.
constexpr TCustomField kCustomFields[] = {
    {"REGION", "TEXT", "'North ''Quarter'''"},
    {"BORN", "DATE", "'1980-02-29 00:00:00.000'"},
    {"SEATS", "NUMBER", "42"},
    {"RATE", "DECIMAL", "0.1"},
    {"VIP", "BOOLEAN", "1"},
    {"BACKSTORY", "MEMO", "'line one' || char(10) || 'two'"},
    {"ORDER", "TEXT", "'keyword'"},
};

class ZorbadminMigratePgTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One generated file for the suite; each test copies it.
    sFile = new TempDir();
    const std::string path = sFile->File("generated.db3");
    GenerateHelpdeskDatabase(path, kDefaultSeed, SmallVolume());
    // The fields are added by the program itself, and each must exist before the update below can
    // fill it.
    for (const TCustomField& field : kCustomFields) {
      const ProcessResult added =
          RunAdmin(*sFile, {"-database", path, "add-field", field.Name, field.Type, "--prompt",
                            std::string("Custom ") + field.Name});
      ASSERT_EQ(added.ExitCode, 0) << added.StdErr;
      // Only contacts 3, 6, 9 and so on get the value, so filled cells and untouched ones are both
      // migrated.
      Sql(path, "update CONTACTS set " + SqlName(field.Name) + " = " + field.Value +
                    " where CONTACT_INT % 3 = 0");
    }
    // The counters run ahead of the highest keys, as after deletes.
    Sql(path, "delete from CONTACTS where CONTACT_INT = (select max(CONTACT_INT) from CONTACTS)");
    // With 900 as the highest key, rows 898 to 900 go, while an AUTOINCREMENT counter still gives
    // 901 next.
    Sql(path,
        "delete from INQUIRIES where INQUIRY_INT > (select max(INQUIRY_INT) - 3 from "
        "INQUIRIES)");
  }
  static void TearDownTestSuite() {
    delete sFile;
    sFile = nullptr;
  }

  void SetUp() override {
    // The name is the same for every test, so this has to yield an empty database even after a
    // test that filled it.
    PgCluster::Shared().CreateDatabase(kPgDatabase);
    std::filesystem::copy_file(sFile->File("generated.db3"), fDir.File("helpdesk.db3"));
  }

  void TearDown() override {
    // PostgreSQL does not drop a database while sessions are connected to it, so the connections
    // must be closed before the next SetUp. The loop also closes those a test never opened.
    for (TDBConnection* connection : {&fSQLite, &fPg})
      connection->Close();
    ConnectionManager().DeleteConnectionDef(kSQLiteDef);
    ConnectionManager().DeleteConnectionDef(kPgDef);
  }

  // Static because Migrate uses it as a default argument, where a non-static member could not be
  // called.
  static std::string Uri() { return PgCluster::Shared().Uri(kPgDatabase); }

  ProcessResult Migrate(const std::string& aUri = Uri()) {
    return RunAdmin(fDir, {"-database", "@db", "migrate", aUri});
  }

  TDBConnection& SQLite() {
    if (!fSQLite.Connected()) {
      // Definitions are registered by name outside the fixture. Removing an old one first makes
      // sure this name points at the current test's folder.
      ConnectionManager().DeleteConnectionDef(kSQLiteDef);
      ConnectionManager().AddConnectionDef(kSQLiteDef, "SQLite",
                                           {"database=" + fDir.File("helpdesk.db3")});
      fSQLite.SetConnectionDefName(kSQLiteDef);
      fSQLite.Open();
    }
    return fSQLite;
  }

  TDBConnection& Pg() {
    // Opened only when a test asks for it, so a test that stays with PgCluster can recreate the
    // database halfway through.
    if (!fPg.Connected()) {
      ConnectionManager().DeleteConnectionDef(kPgDef);
      ConnectionManager().AddConnectionDef(kPgDef, "PG", {"database=" + Uri()});
      fPg.SetConnectionDefName(kPgDef);
      fPg.Open();
    }
    return fPg;
  }

  // information_schema.tables lists views as well as tables, but neither sequences nor indexes.
  // The count comes back as text.
  std::string PgTablesAndViews() {
    return PgCluster::Shared().Execute(
        "select count(*) from information_schema.tables where table_schema = 'public'",
        kPgDatabase);
  }

  // Every table of the file with its columns, as SQLite names them.
  std::vector<std::pair<std::string, Lines>> Tables() {
    std::vector<std::pair<std::string, Lines>> tables;
    for (const std::string& table :
         ReadColumn(SQLite(),
                    "select name from sqlite_master where type = 'table' and name not "
                    "like 'sqlite%' order by name")) {
      // Declaration order matters beyond the comparison: the test of the next keys takes the first
      // column as the key.
      tables.emplace_back(table, ReadColumn(SQLite(), "select name from pragma_table_info('" +
                                                          table + "') order by cid"));
    }
    return tables;
  }

  static inline TempDir* sFile = nullptr;
  TempDir fDir;
  TDBConnection fSQLite;
  TDBConnection fPg;
};

TEST_F(ZorbadminMigratePgTest, MigrateCopiesEveryRowOfEveryTable) {
  const ProcessResult migrated = Migrate();
  ASSERT_EQ(migrated.ExitCode, 0) << migrated.StdErr << migrated.StdOut;
  EXPECT_NE(
      migrated.StdErr.find("custom contact fields: REGION, BORN, SEATS, RATE, VIP, BACKSTORY, "
                           "ORDER"),
      std::string::npos)
      << migrated.StdErr;

  // The report: one row per table, the counts equal.
  const TRows report = ParseTextTable(migrated.StdOut);
  const auto tables = Tables();
  // The extra row is the header. Fatal, because the loop below pairs report[i] with tables[i - 1]
  // and would run past the end if the sizes differed.
  ASSERT_EQ(report.size(), tables.size() + 1);
  for (std::size_t i = 1; i < report.size(); ++i) {
    EXPECT_EQ(report[i][0], tables[i - 1].first);
    EXPECT_EQ(report[i][1], report[i][2]) << report[i][0];
  }

  std::size_t rows = 0;
  for (const auto& [table, columns] : tables) {
    std::string select = "select ";
    std::string order;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      select += (c > 0 ? ", " : "") + SqlName(columns[c]);
      // PostgreSQL sorts nulls last by default and SQLite sorts them first, so the place is
      // spelled out. A table T with columns A and B gives "select A, B from T order by 1 nulls
      // first, 2 nulls first".
      order += (c > 0 ? ", " : "") + std::to_string(c + 1) + " nulls first";
    }
    select += " from " + SqlName(table) + " order by " + order;
    const std::vector<Lines> expected = ReadRows(SQLite(), select);
    EXPECT_EQ(ReadRows(Pg(), select), expected) << table;
    rows += expected.size();
  }
  // Keeps the loop from passing on tables that are nearly all empty on both sides.
  EXPECT_GT(rows, 2000u);

  // The custom fields are columns with the types add_field gives them.
  EXPECT_EQ(ReadColumn(Pg(),
                       "select data_type from information_schema.columns where table_name "
                       "= 'contacts' and column_name in ('region', 'born', 'seats', "
                       "'rate', 'vip', 'backstory', 'ORDER') order by column_name collate "
                       "\"C\""),
            (Lines{"text", "text", "text", "double precision", "text", "bigint", "bigint"}));
  // The views and the version came along.
  EXPECT_EQ(ReadColumn(Pg(),
                       "select count(*) from information_schema.views where table_schema = "
                       "current_schema()"),
            Lines{"14"});
  EXPECT_EQ(ReadColumn(Pg(), "select VERSION from ZORB_SCHEMA_VERSION"), Lines{"1"});
  EXPECT_EQ(ReadColumn(Pg(), "select count(*) from CONTACTS_GRID"),
            ReadColumn(SQLite(), "select count(*) from CONTACTS_GRID"));
}

TEST_F(ZorbadminMigratePgTest, MigrateGivesTheNextKeysSQLiteWouldGive) {
  const ProcessResult migrated = Migrate();
  ASSERT_EQ(migrated.ExitCode, 0) << migrated.StdErr;
  int tablesWithKeys = 0;
  for (const auto& [table, columns] : Tables()) {
    const Lines autoincrement =
        ReadColumn(SQLite(), "select count(*) from sqlite_master where name = '" + table +
                                 "' and upper(sql) like '%AUTOINCREMENT%'");
    // No AUTOINCREMENT in the table's stored create statement means there is no counter to
    // compare.
    if (autoincrement.at(0) == "0")
      continue;
    ++tablesWithKeys;
    const std::string insert =
        "insert into " + SqlName(table) + " default values returning " + SqlName(columns.at(0));
    // Both inserts really add a row, which is harmless as the file and the database belong to this
    // test. A counter set from the highest copied key would answer 898 for the inquiries where
    // SQLite answers 901.
    EXPECT_EQ(ReadColumn(Pg(), insert), ReadColumn(SQLite(), insert)) << table;
  }
  EXPECT_GT(tablesWithKeys, 20);
}

TEST_F(ZorbadminMigratePgTest, MigrateRefusesATargetThatIsNotEmpty) {
  PgCluster::Shared().Execute("create table keep_me (a int); insert into keep_me values (7)",
                              kPgDatabase);
  const ProcessResult refused = Migrate();
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_NE(refused.StdErr.find("is not empty"), std::string::npos) << refused.StdErr;
  EXPECT_NE(refused.StdErr.find("keep_me"), std::string::npos) << refused.StdErr;
  EXPECT_NE(refused.StdErr.find("nothing was written"), std::string::npos) << refused.StdErr;
  EXPECT_EQ(PgTablesAndViews(), "1");
  EXPECT_EQ(PgCluster::Shared().Execute("select a from keep_me", kPgDatabase), "7");

  // A view alone is enough to refuse.
  PgCluster::Shared().Execute("drop table keep_me; create view v as select 1 as one", kPgDatabase);
  EXPECT_EQ(Migrate().ExitCode, 1);
  EXPECT_EQ(PgTablesAndViews(), "1");

  // So is a database migrated already.
  PgCluster::Shared().CreateDatabase(kPgDatabase);
  // Must succeed on the fresh database, or the second run would have nothing to refuse.
  ASSERT_EQ(Migrate().ExitCode, 0);
  const std::string tables = PgTablesAndViews();
  const ProcessResult again = Migrate();
  EXPECT_EQ(again.ExitCode, 1);
  EXPECT_NE(again.StdErr.find("is not empty"), std::string::npos) << again.StdErr;
  EXPECT_EQ(PgTablesAndViews(), tables);
}

TEST_F(ZorbadminMigratePgTest, MigrateThatFailsPartWayLeavesTheTargetEmpty) {
  // SQLite keeps a text in an INTEGER column; PostgreSQL's BIGINT refuses it
  // after many tables have been copied.
  Sql(fDir.File("helpdesk.db3"),
      "update USERS set DEPARTMENT_INT = 'not a number' where USER_INT = (select max(USER_INT) "
      "from USERS)");
  const ProcessResult failed = Migrate();
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.StdErr.find("not a number"), std::string::npos) << failed.StdErr;
  EXPECT_NE(failed.StdErr.find("rolled back"), std::string::npos) << failed.StdErr;
  EXPECT_EQ(PgTablesAndViews(), "0");
  // pg_class also holds sequences and indexes, which the count above does not see, so leftovers of
  // those kinds would show here.
  EXPECT_EQ(PgCluster::Shared().Execute("select count(*) from pg_class c join pg_namespace n on "
                                        "n.oid = c.relnamespace where n.nspname = 'public'",
                                        kPgDatabase),
            "0");
}

TEST_F(ZorbadminMigratePgTest, MigrateNeverPrintsThePassword) {
  // Trust authentication takes any password, so the URI works with one.
  std::string uri = Uri();
  // The nine characters replaced are "postgres@", so the user name stays and a password is put
  // between it and the host.
  uri.replace(uri.find("postgres@"), 9, "postgres:Se3cret-Pw@");
  const ProcessResult migrated = Migrate(uri);
  ASSERT_EQ(migrated.ExitCode, 0) << migrated.StdErr;
  // The target is full by now, so this run fails; that way the output of a success and of an error
  // are both searched.
  const ProcessResult refused = Migrate(uri);
  ASSERT_EQ(refused.ExitCode, 1);
  for (const ProcessResult& result : {migrated, refused}) {
    EXPECT_EQ(result.StdOut.find("Se3cret-Pw"), std::string::npos);
    EXPECT_EQ(result.StdErr.find("Se3cret-Pw"), std::string::npos) << result.StdErr;
  }
  // The mask shows that the refusal does print the URI, so the password's absence above is not
  // just due to a message without one.
  EXPECT_NE(refused.StdErr.find("***"), std::string::npos) << refused.StdErr;
}

TEST_F(ZorbadminMigratePgTest, MigrateNeedsAFileAndAUri) {
  // A file name as the target is a usage error, exit code 2, unlike the 1 of a migration that was
  // tried and failed.
  const ProcessResult notUri = RunAdmin(fDir, {"-database", "@db", "migrate", "other.db3"});
  EXPECT_EQ(notUri.ExitCode, 2);
  EXPECT_NE(notUri.StdErr.find("give its URI"), std::string::npos) << notUri.StdErr;
  const ProcessResult fromUri = RunAdmin(fDir, {"-database", Uri(), "migrate", Uri()});
  EXPECT_EQ(fromUri.ExitCode, 2);
  EXPECT_NE(fromUri.StdErr.find("reads an SQLite database file"), std::string::npos);
}

}  // namespace
}  // namespace zorb::test
