// The engine's schema, views and pragma commands on a real PostgreSQL
// (PgCluster) beside the same on SQLite: the same tables, columns and
// indexes, the same view rows for the same data, the same pragma results and
// messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AsciiText.h"
#include "Platform/DataAccess.h"
#include "Server/zorbdb/ContactFieldCommands.h"
#include "Server/zorbdb/ContactFieldSql.h"
#include "Server/zorbdb/HelpdeskSchema.h"
#include "Server/zorbdb/LockedConnection.h"
#include "Server/zorbdb/PostgreSQLText.h"
#include "Server/zorbdb/PragmaContactFields.h"
#include "Server/zorbdb/PragmaGuardedDeletes.h"
#include "Server/zorbdb/PragmaStatistics.h"
#include "Server/zorbdb/PragmaTableInfo.h"
#include "Server/zorbdb/models/u_omDBPragmaCalendarCount.h"
#include "Server/zorbdb/models/u_omDBPragmaStatCount.h"
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"
#include "Server/zorbdb/models/u_omStringItem.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

#ifndef ZORB_FIXTURES_DIR
#error "ZORB_FIXTURES_DIR must name the tests/fixtures folder"
#endif

namespace zorb {
namespace {

using test::LogCapture;
using test::PgCluster;
using Lines = std::vector<std::string>;

// SetUp registers the two databases under these names and TearDown removes them. A further
// connection can reach the same PostgreSQL database by kPgDef alone, which is how the two threads
// of the one-new-database test get a connection each.
constexpr const char* kPgDef = "pg_dialect";
constexpr const char* kSQLiteDef = "pg_dialect_sqlite";
constexpr const char* kPgDatabase = "pgdialect";

// A value with its kind, so that 1, 1.0, '1' and NULL differ.
std::string CellText(const TDBCell& aCell) {
  // The prefix keeps the kinds apart: the integer 1 gives "i:1" and the text '1' gives "t:1". Null
  // leaves the switch and is the one kind without a prefix, so it cannot be taken for the text
  // 'NULL', which gives "t:NULL".
  switch (aCell.Type) {
    case TDBCell::TType::Integer:
      return "i:" + std::to_string(aCell.Integer);
    case TDBCell::TType::Float: {
      char text[40];
      // Seventeen significant digits tell any two different doubles apart, so 0.1 gives
      // "f:0.10000000000000001". The longest result, with sign, point and a three-digit exponent,
      // stays well inside the 40 characters.
      std::snprintf(text, sizeof text, "f:%.17g", aCell.Float);
      return text;
    }
    case TDBCell::TType::Text:
      return "t:" + std::string(aCell.Text);
    case TDBCell::TType::Null:
      break;
  }
  return "NULL";
}

// A result copied out in full. Since the cells are CellText strings, comparing two Rows with ==
// also compares the kind of each value, not just how it prints.
struct TRows {
  Lines Columns;  // in upper case: PostgreSQL gives unquoted names in lower case
  std::vector<Lines> Rows;
};

// The rows of aSQL; sorted, unless aInOrder, since a view has no order.
TRows Read(TDBConnection& aConnection, const std::string& aSQL, bool aInOrder = false) {
  // Everything is copied out while the query lives, so a result from one database can be kept and
  // compared with one read later from the other.
  TDBQuery query(aConnection);
  query.Open(aSQL);
  TRows rows;
  // The names are taken before any row is fetched, so a result without rows still has its Columns.
  // FieldState needs this, as it looks at a view's columns whatever the view holds.
  for (int i = 0; i < query.FieldCount(); ++i) {
    rows.Columns.push_back(UpperCaseAscii(query.FieldName(i)));
  }
  for (; !query.Eof(); query.Next()) {
    Lines row;
    for (int i = 0; i < query.FieldCount(); ++i) {
      row.push_back(CellText(query.Cell(i)));
    }
    rows.Rows.push_back(row);
  }
  if (!aInOrder) {
    // The order is that of the cell texts, not of the values: "i:10" comes before "i:9". That is
    // enough here, as both sides of a comparison are sorted by the same rule.
    std::sort(rows.Rows.begin(), rows.Rows.end());
  }
  return rows;
}

// The first column of each row, sorted by Read and still with the kind prefix: a table name comes
// back as "t:USERS", a key as "i:1". Expected values in the tests must be written in that form.
Lines Column(TDBConnection& aConnection, const std::string& aSQL) {
  Lines column;
  // The loop binds to a member of the temporary TRows, which keeps the whole temporary alive until
  // the loop ends.
  for (const Lines& row : Read(aConnection, aSQL).Rows) {
    column.push_back(row.at(0));
  }
  return column;
}

// One helpdesk database on each: SQLite in a temporary folder, PostgreSQL in
// the shared cluster, both prepared by PrepareHelpdeskSchema.
class PgDialectTest : public testing::Test {
 protected:
  void SetUp() override {
    // The cluster is shared between tests, so each test starts from a database made anew. This has
    // to come before fPg opens, because the connection definition points at that database.
    PgCluster::Shared().CreateDatabase(kPgDatabase);
    // The name is cleared before it is added, so that a definition left from earlier cannot get in
    // the way of this one.
    ConnectionManager().DeleteConnectionDef(kPgDef);
    ConnectionManager().AddConnectionDef(kPgDef, "PG",
                                         {"database=" + PgCluster::Shared().Uri(kPgDatabase)});
    fPg.SetConnectionDefName(kPgDef);
    fPg.Open();
    // With any other dialect the comparisons below would not test PostgreSQL at all. A failed
    // ASSERT in SetUp keeps the test's body from running, while TearDown still runs.
    ASSERT_EQ(fPg.Dialect(), TDBDialect::PostgreSQL);
    ConnectionManager().DeleteConnectionDef(kSQLiteDef);
    // With Synchronous=Off SQLite does not wait for the disk. The file lives in the test's
    // temporary folder, so nothing is lost if a crash damages it.
    ConnectionManager().AddConnectionDef(
        kSQLiteDef, "SQLite", {"database=" + fDir.File("helpdesk.db3"), "Synchronous=Off"});
    fSQLite.SetConnectionDefName(kSQLiteDef);
    fSQLite.Open();
    PrepareHelpdeskSchema(fPg);
    PrepareHelpdeskSchema(fSQLite);
  }

  // Both connections are closed before the definitions they were opened from are removed.
  void TearDown() override {
    fPg.Close();
    fSQLite.Close();
    ConnectionManager().DeleteConnectionDef(kPgDef);
    ConnectionManager().DeleteConnectionDef(kSQLiteDef);
  }

  // Runs tests/fixtures/views/<aName> on both. The fixtures are SQLite's
  // text: PostgreSQL gets it through PostgreSQLText, and yesterday, which
  // that does not translate, by hand.
  void Load(const std::string& aName) {
    const std::string text =
        test::ReadFile((std::filesystem::path(ZORB_FIXTURES_DIR) / "views" / aName).string());
    // SQLite gets the fixture as it stands; the PostgreSQL text is derived from the same string,
    // so the two databases cannot drift apart in their data.
    TDBCommand(fSQLite).Execute(text);
    std::string pg = text;
    // This must match the fixtures letter for letter, blanks included. A differently written
    // expression would not be found here and would go on to PostgreSQLText unchanged.
    const std::string yesterday = "DATE('now', 'localtime', '-1 day')";
    // The search resumes at the start of the replacement. That cannot loop forever, since the
    // replacement does not contain the text searched for.
    for (std::size_t at = pg.find(yesterday); at != std::string::npos;
         at = pg.find(yesterday, at)) {
      // to_char gives the day as text in the form SQLite's DATE gives, such as 2024-03-05, so the
      // values compare equal as text.
      pg.replace(at, yesterday.size(), "to_char(localtimestamp - interval '1 day', 'YYYY-MM-DD')");
    }
    // The replacement above works on SQLite's wording, so it comes before the translation. In the
    // block that follows, setval is called with false, which makes the given value itself the next
    // key: a largest key of 7 leads to 8, an empty table to 1.
    TDBCommand(fPg).Execute(PostgreSQLText(pg));
    // An explicit key does not move PostgreSQL's identity on (SQLite's
    // AUTOINCREMENT follows the largest key), so a loader of rows with their
    // keys sets each identity after the largest key, as this does.
    TDBCommand(fPg).Execute(R"(DO $$ DECLARE r record; BEGIN
  FOR r IN SELECT table_name, column_name FROM information_schema.columns
      WHERE table_schema = current_schema() AND is_identity = 'YES' LOOP
    EXECUTE format('SELECT setval(pg_get_serial_sequence(%L, %L), '
        'coalesce((SELECT max(%I) FROM %I), 0) + 1, false)',
      r.table_name, r.column_name, r.column_name, r.table_name);
  END LOOP;
END $$)");
  }

  // The same statement on both.
  void Both(const std::string& aSQL) {
    // The text goes to PostgreSQL without PostgreSQLText, so it must be SQL that both understand.
    // SQLite runs first; if it throws, PostgreSQL is not touched.
    TDBCommand(fSQLite).Execute(aSQL);
    TDBCommand(fPg).Execute(aSQL);
  }

  // Both connections share fLock. It is recursive, so the same thread may take it again while
  // holding it, as when a test keeps one locked connection and TableInfo makes another.
  TLockedConnection Locked(TDBConnection& aConnection) { return {aConnection, fLock}; }

  // table_info of aTable through the pragma command, one line per column.
  Lines TableInfo(TDBConnection& aConnection, const std::string& aTable) {
    TomObjectSet rows(TomDBPragmaTableInfo::ClassInfo());
    // An ASSERT cannot be used in a function that returns a value, so a failed command is recorded
    // here and the lines gathered so far are still returned.
    EXPECT_TRUE(PragmaTableInfo(Locked(aConnection), "table_info", aTable, &rows));
    Lines lines;
    for (TOmObject* object : rows) {
      // The cast relies on the set having been made with this class's ClassInfo above; the two
      // must be changed together.
      const auto* row = static_cast<TomDBPragmaTableInfo*>(object);
      // A line holds cid, name, type, not-null flag, default and primary-key flag, parted by
      // blanks. A null default is spelled NULL explicitly, so that it does not depend on what
      // ToString gives for a null.
      lines.push_back(row->cid()->ToString() + " " + row->fieldname()->ToString() + " " +
                      row->fieldType()->ToString() + " " + row->fieldNotNull()->ToString() + " " +
                      (row->DefaultValue()->IsNull() ? "NULL" : row->DefaultValue()->ToString()) +
                      " " + row->IsPrimarykey()->ToString());
    }
    return lines;
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the connection
  // to the SQLite file inside it.
  test::TempDir fDir;
  TDBConnection fSQLite;
  TDBConnection fPg;
  std::recursive_mutex fLock;
};

TEST_F(PgDialectTest, SchemaHasSQLitesTablesColumnsIndexesAndViews) {
  const Lines tables =
      Column(fSQLite,
             "select upper(name) from sqlite_master where type = 'table' and name not like "
             "'sqlite%'");
  // The fixed number keeps the comparison from passing on two lists that are equally empty or
  // equally short. It has to be raised when the schema gains a table.
  ASSERT_EQ(tables.size(), 27u);
  // ZORB_SCHEMA_VERSION is left out on this side only: the PostgreSQL schema is expected to have
  // that table beyond the ones SQLite has.
  EXPECT_EQ(Column(fPg,
                   "select upper(table_name) from information_schema.tables where table_schema "
                   "= current_schema() and table_type = 'BASE TABLE' and upper(table_name) <> "
                   "'ZORB_SCHEMA_VERSION'"),
            tables);
  for (const std::string& table : tables) {
    // Drops the "t:" that CellText put in front, so "t:USERS" becomes "USERS".
    const std::string name = table.substr(2);
    EXPECT_EQ(TableInfo(fPg, name), TableInfo(fSQLite, name)) << name;
  }
  // Indexes by name, table and key columns (an expression shown as such).
  const std::string sqliteIndexes =
      "select upper(m.name), upper(m.tbl_name), i.seqno, coalesce(upper(i.name), "
      "'<expression>') from sqlite_master m, pragma_index_info(m.name) i where m.type = "
      "'index' and m.sql is not null";
  // PostgreSQL numbers an index's keys from 1 here and SQLite from 0, hence k.n - 1: the second
  // column of an index gives "i:1" on both. An attnum of 0 marks an expression, which has no
  // pg_attribute row, so the join must be a left join to keep it. Primary keys are left out
  // because the SQLite query skips the indexes SQLite makes itself, whose sql is null.
  const std::string pgIndexes =
      "select upper(c.relname), upper(t.relname), cast(k.n - 1 as bigint), case when k.attnum "
      "= 0 then '<expression>' else upper(a.attname) end from pg_index i join pg_class c on "
      "c.oid = i.indexrelid join pg_class t on t.oid = i.indrelid cross join unnest(i.indkey) "
      "with ordinality as k(attnum, n) left join pg_attribute a on a.attrelid = t.oid and "
      "a.attnum = k.attnum where t.relnamespace = cast(current_schema() as regnamespace) and "
      "not i.indisprimary";
  const TRows indexes = Read(fSQLite, sqliteIndexes);
  // A lower bound, so that two queries that find next to nothing cannot pass as equal.
  EXPECT_GT(indexes.Rows.size(), 20u);
  EXPECT_EQ(Read(fPg, pgIndexes).Rows, indexes.Rows);
  const Lines views = Column(fSQLite, "select upper(name) from sqlite_master where type = 'view'");
  // SQLite's views are checked against the engine's own list by number first; PostgreSQL's are
  // then compared with SQLite's by name.
  EXPECT_EQ(views.size(), kHelpdeskViewNames.size());
  EXPECT_EQ(Column(fPg,
                   "select upper(table_name) from information_schema.views where table_schema = "
                   "current_schema()"),
            views);
}

TEST_F(PgDialectTest, AVersionedDatabaseIsFoundAndLeftAlone) {
  // SetUp has already prepared this database, so what is found here is the state a second start of
  // the program would meet.
  const TSchemaFound found = FindHelpdeskSchema(fPg);
  EXPECT_EQ(found.Version, LatestSchemaVersion(PostgreSQLHelpdeskSchema()));
  EXPECT_TRUE(found.HasTables);
  EXPECT_TRUE(found.HasHelpdesk);
  // Preparing again must report no change. The insert after it shows that the tables still work
  // and that the first user gets key 1.
  EXPECT_EQ(PrepareHelpdeskSchema(fPg).Change, TSchemaChange::None);
  TDBCommand(fPg).Execute("INSERT INTO USERS (OPERID) VALUES ('ada')");
  EXPECT_EQ(Column(fPg, "select USER_INT from USERS"), (Lines{"i:1"}));

  // The connection is closed before its database is replaced, since PostgreSQL normally refuses to
  // drop a database that a session is connected to.
  fPg.Close();
  PgCluster::Shared().CreateDatabase(kPgDatabase);  // an empty database again
  fPg.Open();
  EXPECT_EQ(FindHelpdeskSchema(fPg).HasTables, false);
  // A single table that is not the helpdesk's is enough to make the database count as somebody
  // else's: PrepareHelpdeskSchema must then throw instead of adding its own tables beside it.
  TDBCommand(fPg).Execute("CREATE TABLE OTHER (A BIGINT)");
  try {
    PrepareHelpdeskSchema(fPg);
    // Reached only when nothing was thrown. The try block stands in place of EXPECT_THROW because
    // the message is checked as well.
    ADD_FAILURE() << "another program's tables were taken for a helpdesk";
  } catch (const ESchemaError& e) {
    EXPECT_EQ(std::string(e.Message()),
              "holds tables but no helpdesk schema (no USERS table and no schema version)");
  }
}

TEST_F(PgDialectTest, TwoProgramsPreparingOneNewDatabaseMakeItOnce) {
  fPg.Close();
  // SetUp's database already has the schema, so it is replaced by an empty one; otherwise both
  // threads would find nothing to do.
  PgCluster::Shared().CreateDatabase(kPgDatabase);
  TSchemaChange changes[2];
  std::string errors[2];
  std::vector<std::thread> programs;
  for (int i = 0; i < 2; ++i) {
    // The index is captured by value, as the loop changes it while the threads start. Each thread
    // writes only its own elements of changes and errors, so these need no lock.
    programs.emplace_back([&, i] {
      try {
        TDBConnection connection;
        connection.SetConnectionDefName(kPgDef);
        connection.Open();
        changes[i] = PrepareHelpdeskSchema(connection).Change;
      } catch (const Exception& e) {
        // An exception that left the thread function would end the whole test program, so the
        // message is kept and compared after the join.
        errors[i] = e.Message();
      }
    });
  }
  // The arrays may be read only after both threads have ended.
  for (std::thread& program : programs) {
    program.join();
  }
  EXPECT_EQ(errors[0], "");
  EXPECT_EQ(errors[1], "");
  // Either thread may win, so the results are counted rather than expected at a fixed index: one
  // Create and one None, in whichever order.
  EXPECT_EQ(std::count(std::begin(changes), std::end(changes), TSchemaChange::Create), 1);
  EXPECT_EQ(std::count(std::begin(changes), std::end(changes), TSchemaChange::None), 1);
  fPg.Open();
  // Exactly one row is expected, so a version recorded by both threads would show up here as a
  // second line.
  EXPECT_EQ(Column(fPg, "select VERSION from ZORB_SCHEMA_VERSION"), (Lines{"i:1"}));
}

TEST_F(PgDialectTest, ContactFieldDescriptionsAreFoundAlike) {
  // Table names in any letter case, field names with blanks around them.
  Both(
      "INSERT INTO CONTACTFIELDS (TABLE_NAME, FIELD_NAME, FIELD_TYPE) VALUES ('contacts', "
      "' Nick\t', 'Text'), ('Contacts', 'BORN', 'Date'), ('USERS', 'Nick', 'Text')");
  // The contact class's criteria.
  const std::string descriptions =
      "select FIELD_NAME from CONTACTFIELDS where upper(TABLE_NAME) = 'CONTACTS'";
  // The rows 'contacts' and 'Contacts' match, the one for USERS does not. The number is pinned so
  // that the comparison below is not between two empty lists.
  EXPECT_EQ(Column(fSQLite, descriptions).size(), 2u);
  EXPECT_EQ(Column(fPg, descriptions), Column(fSQLite, descriptions));
  // The names differ in letter case from the stored ones, and ' Nick\t' also has a blank before it
  // and a tab after it. USERS is stored as a table name and not as a field name.
  for (const char* name : {"nick", "Born", "USERS"}) {
    const std::string sql =
        "select count(*) from CONTACTFIELDS where " + ContactFieldCondition(name);
    EXPECT_EQ(Column(fPg, sql), Column(fSQLite, sql)) << name;
  }
  // Two rows hold a Nick, but the one for USERS must not count. The fixed 1 catches a condition
  // that is wrong in the same way on both databases.
  EXPECT_EQ(
      Column(fPg, "select count(*) from CONTACTFIELDS where " + ContactFieldCondition("nick")),
      (Lines{"i:1"}));
}

// Each view with the fixture of its family.
struct ViewCase {
  const char* View;
  const char* Fixture;
};

// GoogleTest finds this by its name and parameter types and uses it to show the parameter; without
// it a failure would print the struct's bytes.
void PrintTo(const ViewCase& aCase, std::ostream* aOut) {
  *aOut << aCase.View;
}

// Takes SetUp, Load and both connections from PgDialectTest, so each view is tested on databases
// of its own.
class PgViewsTest : public PgDialectTest, public testing::WithParamInterface<ViewCase> {};

TEST_P(PgViewsTest, GivesTheRowsSQLiteGives) {
  Load("people.sql");
  Load(GetParam().Fixture);
  const std::string sql = "select * from " + std::string(GetParam().View);
  const TRows sqlite = Read(fSQLite, sql);
  // Equal but empty results would prove nothing, so each fixture must put at least one row into
  // its view.
  EXPECT_FALSE(sqlite.Rows.empty());
  const TRows pg = Read(fPg, sql);
  // Names are compared in the order the view declares them. A mismatch here also explains a
  // mismatch in the rows, whose cells are compared by position.
  EXPECT_EQ(pg.Columns, sqlite.Columns);
  EXPECT_EQ(pg.Rows, sqlite.Rows);
}

// The function at the end makes the view's name the last part of the test's name. GoogleTest wants
// such names unique and made of letters, digits and underscores, so a view can stand here only
// once, while a fixture may serve several.
INSTANTIATE_TEST_SUITE_P(
    EveryView, PgViewsTest,
    testing::Values(ViewCase{"CONTACTS_GRID", "contacts.sql"},
                    ViewCase{"HOTTIPS_GRID", "hottips.sql"},
                    ViewCase{"HOTTIPS_GRID_KEYWORDS", "hottips.sql"},
                    ViewCase{"INQUIRIES_GRID", "inquiries.sql"},
                    ViewCase{"INQUIRY_LINKS", "links.sql"},
                    ViewCase{"INQUIRIES_REPORT", "inquiries.sql"},
                    ViewCase{"INTAKE_QUESTIONS_USED", "links.sql"},
                    ViewCase{"KNOWN_ISSUES_GRID", "known_issues.sql"},
                    ViewCase{"KNOWN_ISSUES_REPORT", "known_issues.sql"},
                    ViewCase{"PRAGMA_HELPDESK_STATS", "statistics_helpdesk.sql"},
                    ViewCase{"PRAGMA_CALENDAR_COUNTS", "statistics_calendar.sql"},
                    ViewCase{"PRAGMA_MAIN_ALERT_COUNTS", "statistics_alerts.sql"},
                    ViewCase{"RETURNS_GRID", "returns.sql"}, ViewCase{"TASKS_GRID", "tasks.sql"}),
    [](const testing::TestParamInfo<ViewCase>& aInfo) { return std::string(aInfo.param.View); });

// A statistics command with a parameter other than the views' defaults.
struct StatisticsCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* Name;
  const char* Command;
  const char* Fixture;
  // Handed to the command as it stands, with its parts separated by commas; how many parts there
  // are depends on the command.
  const char* Param;
};

void PrintTo(const StatisticsCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class PgStatisticsTest : public PgDialectTest, public testing::WithParamInterface<StatisticsCase> {
 protected:
  // The rows the command appends, each as text, in their order (the counters)
  // or sorted (the calendar's groups have no order).
  Lines Run(TDBConnection& aConnection) {
    const StatisticsCase& c = GetParam();
    // Decides three things that must agree: the class of the set, the cast of its rows and whether
    // the lines are sorted.
    const bool calendar = std::string(c.Command) == "calendar_counts";
    TomObjectSet rows(calendar ? TomDBPragmaCalendarCount::ClassInfo()
                               : TomDBPragmaStatCount::ClassInfo());
    const TLockedConnection db = Locked(aConnection);
    const std::string command = c.Command;
    if (command == "main_alert_counts") {
      // A false result does not mean failure here: the same call is expected to return false and
      // to have filled the rows. Success therefore shows in the rows, which the test below
      // requires not to be empty.
      EXPECT_FALSE(PragmaMainAlertCounts(db, c.Param, &rows));
    } else if (command == "helpdesk_stats") {
      EXPECT_FALSE(PragmaHelpdeskStats(db, c.Param, &rows));
    } else {
      // Any name other than the two above ends up here, so a new command needs a branch of its
      // own.
      EXPECT_FALSE(PragmaCalendarCounts(db, c.Param, &rows));
    }
    Lines lines;
    for (TOmObject* object : rows) {
      // The set was made with the class chosen by the same flag, which is what makes each cast
      // match its object.
      if (calendar) {
        const auto* row = static_cast<TomDBPragmaCalendarCount*>(object);
        lines.push_back(row->RecDate()->ToString() + " " + row->Total()->ToString() + " " +
                        row->ItemType()->ToString() + " " + row->IsUser()->ToString());
      } else {
        const auto* row = static_cast<TomDBPragmaStatCount*>(object);
        lines.push_back(row->Name()->Value() + "=" + std::to_string(row->Count()->Value()));
      }
    }
    if (calendar) {
      std::sort(lines.begin(), lines.end());
    }
    return lines;
  }
};

TEST_P(PgStatisticsTest, GivesTheRowsSQLiteGives) {
  Load("people.sql");
  Load(GetParam().Fixture);
  const Lines sqlite = Run(fSQLite);
  // Guards against two empty results being taken for agreement. This holds for each case, also for
  // the one whose end date has an apostrophe in it.
  EXPECT_FALSE(sqlite.empty());
  EXPECT_EQ(Run(fPg), sqlite);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PgStatisticsTest,
    testing::Values(
        StatisticsCase{"alerts_of_user_1", "main_alert_counts", "statistics_alerts.sql", "1"},
        StatisticsCase{"alerts_of_user_2", "main_alert_counts", "statistics_alerts.sql", "2"},
        StatisticsCase{"helpdesk_of_a_day", "helpdesk_stats", "statistics_helpdesk.sql",
                       "1,2,2024-03-05"},
        StatisticsCase{"helpdesk_of_another_department", "helpdesk_stats",
                       "statistics_helpdesk.sql", "4,3,2024-03-05"},
        StatisticsCase{"calendar_of_a_month", "calendar_counts", "statistics_calendar.sql",
                       "1,2,2024-03-01,2024-03-31"},
        StatisticsCase{"calendar_of_no_user", "calendar_counts", "statistics_calendar.sql",
                       "0,0,2024-01-01,2024-12-31"},
        StatisticsCase{"calendar_of_a_day_with_a_quote", "calendar_counts",
                       "statistics_calendar.sql", "1,0,2024-03-10,2024-03-1'1"}),
    [](const testing::TestParamInfo<StatisticsCase>& aInfo) {
      return std::string(aInfo.param.Name);
    });

TEST_F(PgDialectTest, AMissingStatisticsViewIsReportedAsOnSQLite) {
  Both("DROP VIEW PRAGMA_HELPDESK_STATS");
  for (TDBConnection* connection : {&fSQLite, &fPg}) {
    TomObjectSet rows(TomDBPragmaStatCount::ClassInfo());
    // Made anew for each connection, so the error lines checked below come from this call alone.
    LogCapture log;
    EXPECT_FALSE(PragmaHelpdeskStats(Locked(*connection), "1,2,2024-03-05", &rows));
    EXPECT_EQ(log.ErrorLines(), (Lines{"Unable to locate required PRAGMA_HELPDESK_STATS view"}));
    EXPECT_EQ(rows.Count(), 0);
  }
}

TEST_F(PgDialectTest, GuardedDeletesGiveTheSameAnswersAndMessages) {
  // The rows set up different situations. Priority 1 is used by an unfinished inquiry, 2 by a
  // finished inquiry and a known issue, 3 by nothing. User 7 owns a known issue, 8 has written a
  // post and 9 appears nowhere.
  Both("INSERT INTO PRIORITIES (PRIORITY_INT) VALUES (1), (2), (3)");
  Both("INSERT INTO INQUIRIES (PRIORITY_INT, FINISHED) VALUES (1, 0), (2, 1)");
  Both("INSERT INTO KNOWN_ISSUES (PRIORITY_INT, OWNER_TYPE, OWNER_INT) VALUES (2, 0, 7)");
  Both("INSERT INTO BOARD_POSTS (POSTED_BY) VALUES (8)");
  // Priority chooses the command: true deletes a priority, false a user. Key is the key to delete,
  // passed as text.
  struct Case {
    bool Priority;
    const char* Key;
  };
  for (const Case c : {Case{true, "1"}, Case{true, "2"}, Case{true, "3"}, Case{false, "7"},
                       Case{false, "8"}, Case{false, "9"}}) {
    // Index 0 is SQLite and index 1 PostgreSQL, in the order of connections. SQLite's answer
    // serves as the expected one.
    Lines answers[2];
    TDBConnection* connections[] = {&fSQLite, &fPg};
    for (int i = 0; i < 2; ++i) {
      TomObjectSet messages(TomStringItem::ClassInfo());
      const TLockedConnection db = Locked(*connections[i]);
      const bool done = c.Priority ? PragmaDeletePriority(db, c.Key, &messages)
                                   : PragmaDeleteUser(db, c.Key, &messages);
      answers[i].push_back(done ? "true" : "false");
      for (TOmObject* message : messages) {
        answers[i].push_back(static_cast<TomStringItem*>(message)->Item()->Value());
      }
      // The number of priorities left shows whether the row is really gone, beyond what the
      // command says. The cases share their data, so a priority deleted in one case stays deleted
      // for the next.
      answers[i].push_back(Read(*connections[i], "select count(*) from PRIORITIES").Rows[0][0]);
    }
    EXPECT_EQ(answers[1], answers[0]) << (c.Priority ? "priority " : "user ") << c.Key;
  }
}

// The state a contact-field command may change: CONTACTS' columns, the
// views' columns and the field descriptions.
Lines FieldState(TDBConnection& aConnection, const Lines& aTableInfo) {
  Lines state = aTableInfo;
  // Only the column names are used, which are there even when the view has no rows.
  const TRows grid = Read(aConnection, "select * from CONTACTS_GRID");
  state.insert(state.end(), grid.Columns.begin(), grid.Columns.end());
  // A list has no field type, so it gets an empty one to fit the union. With the kind prefixes a
  // description reads "t:Nick t:Text" and a list "t:NICK t:". Read sorts the rows, so the order
  // the databases deliver them in does not matter.
  for (const Lines& row : Read(aConnection,
                               "select FIELD_NAME, FIELD_TYPE from CONTACTFIELDS "
                               "union all select FIELD_NAME, '' from LISTS")
                              .Rows) {
    state.push_back(row[0] + " " + row[1]);
  }
  return state;
}

TEST_F(PgDialectTest, ContactFieldCommandsChangeBothAlikeWithTheSameMessages) {
  Load("people.sql");
  Load("contacts.sql");
  Both(
      "INSERT INTO CONTACTFIELDS (TABLE_NAME, FIELD_NAME, FIELD_TYPE) VALUES "
      "('CONTACTS', 'Born', 'Date'), ('CONTACTS', 'Nick', 'Text')");
  Both("INSERT INTO LISTS (LIST_INT, TABLE_NAME, FIELD_NAME) VALUES (1, 'CONTACTS', 'NICK')");
  Both("INSERT INTO LISTITEMS (LIST_INT) VALUES (1), (1)");
  struct Step {
    const char* Command;
    const char* Param;
  };
  // The steps build on each other and their order matters: Nick is added, altered and removed, and
  // later steps meet the columns that earlier ones left. Fields are written in differing letter
  // case on purpose, and ORDER is a reserved word in SQL, so it works as a column name only when
  // quoted.
  const Step steps[] = {
      {"add_field", "contacts.Nick.TEXT.30"},    {"add_field", "CONTACTS.Born.date"},
      {"add_field", "contacts.ORDER.NUMBER"},    {"add_field", "contacts.Paid.DECIMAL"},
      {"add_field", "contacts.Vip.BOOLEAN"},     {"add_field", "contacts.Bio.MEMO"},
      {"add_field", "contacts.X.BLOB"},          {"add_field", "users.X.TEXT"},
      {"alter_field", "contacts.nick.TEXT.200"}, {"alter_field", "contacts.Born.TEXT"},
      {"alter_field", "contacts.Nope.TEXT"},     {"alter_field", "contacts.CITY.TEXT"},
      {"alter_field", "contacts.order.TEXT.9"},  {"remove_field", "contacts.Nick.x"},
      {"remove_field", "contacts.NICK"},         {"remove_field", "contacts.Bio"},
  };
  // The state is compared after each step, so the first failure names the command and parameter at
  // which the two databases part.
  for (const Step& step : steps) {
    Lines results[2];
    TDBConnection* connections[] = {&fSQLite, &fPg};
    for (int i = 0; i < 2; ++i) {
      const TLockedConnection db = Locked(*connections[i]);
      LogCapture log;
      const std::string command = step.Command;
      // Any name that is not one of the first two runs remove_field.
      const bool done = command == "add_field"     ? PragmaAddField(db, step.Param)
                        : command == "alter_field" ? PragmaAlterField(db, step.Param)
                                                   : PragmaRemoveField(db, step.Param);
      results[i] = {done ? "true" : "false"};
      for (const std::string& line : log.ErrorLines()) {
        results[i].push_back(line);
      }
      for (const std::string& line :
           FieldState(*connections[i], TableInfo(*connections[i], "CONTACTS"))) {
        results[i].push_back(line);
      }
      // The two items belong to the list of the NICK field, so this shows whether a command treats
      // a field's list items alike on both.
      results[i].push_back(Read(*connections[i], "select count(*) from LISTITEMS").Rows[0][0]);
      // Keys and names of the contacts are compared too, so that a command that changes the table
      // but loses or renumbers its rows is noticed.
      const TRows grid =
          Read(*connections[i], "select CONTACT_INT, CONTACT_NAME from CONTACTS_GRID");
      for (const Lines& row : grid.Rows) {
        results[i].push_back(row[0] + " " + row[1]);
      }
    }
    EXPECT_EQ(results[1], results[0]) << step.Command << " " << step.Param;
  }
  // The key counter goes on where it was.
  Both("INSERT INTO CONTACTS (CONTACT_NAME) VALUES ('Ada')");
  // The contact just added got its key from each database's own counter, so equal largest keys
  // mean that the commands left both counters in the same place.
  EXPECT_EQ(Column(fPg, "select max(CONTACT_INT) from CONTACTS"),
            Column(fSQLite, "select max(CONTACT_INT) from CONTACTS"));
}

TEST_F(PgDialectTest, AFailingFieldChangeLeavesSchemaViewsAndDescriptionsAsTheyWere) {
  Load("people.sql");
  Load("contacts.sql");
  const TLockedConnection db = Locked(fPg);
  // The rest of the test needs the column, so there is no point in going on without it.
  ASSERT_TRUE(PragmaAddField(db, "contacts.Nick.TEXT"));
  TDBCommand(fPg).Execute(
      "INSERT INTO CONTACTFIELDS (TABLE_NAME, FIELD_NAME, FIELD_TYPE) VALUES ('CONTACTS', "
      "'Nick', 'Text')");
  // A view of another tool that reads the column: PostgreSQL refuses to drop
  // or re-declare the column under it, after the helpdesk views were dropped.
  TDBCommand(fPg).Execute("CREATE VIEW NICKS AS SELECT NICK FROM CONTACTS");
  // Taken after NICKS was made, so the state to return to includes that view as well as the
  // helpdesk's.
  const Lines before = FieldState(fPg, TableInfo(fPg, "CONTACTS"));
  const Lines viewsBefore =
      Column(fPg,
             "select upper(table_name) from information_schema.views where table_schema = "
             "current_schema()");
  for (const char* param : {"contacts.Nick"}) {
    LogCapture log;
    EXPECT_FALSE(PragmaRemoveField(db, param));
    // Must stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(log.ErrorLines().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The reason that follows it is not compared.
    EXPECT_EQ(log.ErrorLines()[0].rfind("remove_field failed and changed nothing: ", 0), 0u);
  }
  {
    LogCapture log;
    EXPECT_FALSE(PragmaAlterField(db, "contacts.Nick.TEXT.99"));
    ASSERT_EQ(log.ErrorLines().size(), 1u);
    EXPECT_EQ(log.ErrorLines()[0].rfind("alter_field failed and changed nothing: ", 0), 0u);
  }
  // Adding a column that exists is reported by an exception, unlike the two failures above, which
  // return false and log a line.
  EXPECT_THROW(PragmaAddField(db, "contacts.Nick.TEXT"), EDatabaseError);
  // One comparison covers all three failed commands: the table's columns, the grid's columns and
  // the descriptions must be what they were before the first of them.
  EXPECT_EQ(FieldState(fPg, TableInfo(fPg, "CONTACTS")), before);
  EXPECT_EQ(Column(fPg,
                   "select upper(table_name) from information_schema.views where table_schema = "
                   "current_schema()"),
            viewsBefore);
  // The helpdesk's views and NICKS. This shows that the list compared above was complete to begin
  // with.
  EXPECT_EQ(viewsBefore.size(), kHelpdeskViewNames.size() + 1);
}

}  // namespace
}  // namespace zorb
