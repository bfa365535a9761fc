// The helpdesk schema and its versions: what a database of each state is
// given, that an upgrade is one transaction, and what is refused unchanged.
#include <gtest/gtest.h>

#include "Platform/DataAccess.h"
#include "Server/zorbdb/HelpdeskSchema.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/HelpdeskFixture.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

// Three versions, the later two small changes, in SQLite's dialect.
const TSchemaStep kThreeSteps[] = {
    {1, HelpdeskSchemaVersion1()},
    {2, "ALTER TABLE USERS ADD COLUMN NICKNAME TEXT"},
    {3, "CREATE INDEX IDX_USERS_NICKNAME ON USERS (NICKNAME)"},
};
// Stands after its steps because objects at this level are initialised in the order they are
// written, and the first step's script comes from a function call.
const TSchemaDialect kThreeVersions{"SQLite", kThreeSteps, &THelpdeskDatabaseViewSource::All_Views,
                                    kHelpdeskViewNames};

// Version 3 fails half-way: its second statement names no table.
const TSchemaStep kFailingSteps[] = {
    {1, HelpdeskSchemaVersion1()},
    {2, "ALTER TABLE USERS ADD COLUMN NICKNAME TEXT"},
    {3, "CREATE TABLE NEWS (NEWS_INT INTEGER); INSERT INTO NOWHERE VALUES (1)"},
};
// Shares versions 1 and 2 with the dialect above, so an upgrade from 1 completes a step and a half
// before it fails.
const TSchemaDialect kFailingVersions{"SQLite", kFailingSteps,
                                      &THelpdeskDatabaseViewSource::All_Views, kHelpdeskViewNames};

// Reduces steps to their numbers, which are easier to compare and to read in a failure than whole
// scripts.
std::vector<int> Versions(const std::vector<TSchemaStep>& aSteps) {
  std::vector<int> versions;
  for (const TSchemaStep& step : aSteps)
    versions.push_back(step.Version);
  return versions;
}

// A database's state and the plan expected for it. Found holds the version number, whether there
// are tables, and whether USERS is among them. From is the version the plan starts at, which can
// differ from the number found.
struct PlanCase {
  const char* Name;
  TSchemaFound Found;
  TSchemaChange Change;
  int From;
  std::vector<int> Steps;
};

// GoogleTest finds this function by its name and uses it to show a case in its messages.
void PrintTo(const PlanCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class SchemaPlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(SchemaPlanTest, RunsTheMissingStepsInOrder) {
  const PlanCase& c = GetParam();
  const TSchemaPlan plan = PlanSchemaChange(c.Found, kThreeVersions);
  EXPECT_EQ(plan.Change, c.Change);
  EXPECT_EQ(plan.FromVersion, c.From);
  // The target is the latest version in each case, even when nothing has to be done.
  EXPECT_EQ(plan.ToVersion, 3);
  EXPECT_EQ(Versions(plan.Steps), c.Steps);
}

// Version 0 has two meanings. Without tables the database is empty and gets steps 1, 2 and 3; with
// a USERS table it counts as version 1, so step 1 must not run over the existing tables and only 2
// and 3 remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchemaPlanTest,
    testing::Values(PlanCase{"empty", {0, false, false}, TSchemaChange::Create, 0, {1, 2, 3}},
                    PlanCase{
                        "made_before_versions", {0, true, true}, TSchemaChange::Upgrade, 1, {2, 3}},
                    PlanCase{"version_1", {1, true, true}, TSchemaChange::Upgrade, 1, {2, 3}},
                    PlanCase{"version_2", {2, true, true}, TSchemaChange::Upgrade, 2, {3}},
                    PlanCase{"latest", {3, true, true}, TSchemaChange::None, 3, {}}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// The cases above run under the name Cases/SchemaPlanTest, so plain tests can use this suite name
// without its parameter fixture.
TEST(SchemaPlanTest, RefusesANewerVersionAndForeignTables) {
  EXPECT_THROW(PlanSchemaChange({4, true, true}, kThreeVersions), ESchemaError);
  try {
    // Tables without USERS and without a version belong to something else, so planning throws
    // instead of adding the helpdesk's tables to them.
    PlanSchemaChange({0, true, false}, kThreeVersions);
    FAIL();
  } catch (const ESchemaError& e) {
    EXPECT_STREQ(e.what(),
                 "holds tables but no helpdesk schema (no USERS table and no schema version)");
  }
}

// Has to change along with the product's schema: a second version alters the first line, a new
// view the last one and the view counts further down.
TEST(SchemaPlanTest, TheProductsSchemaIsVersionOneOnSQLite) {
  EXPECT_EQ(LatestSchemaVersion(SQLiteHelpdeskSchema()), 1);
  EXPECT_EQ(SQLiteHelpdeskSchema().Steps[0].Script, HelpdeskSchemaVersion1());
  EXPECT_EQ(SQLiteHelpdeskSchema().ViewNames.size(), 14u);
}

// Gives each test its own folder, database path and connection. SetUp only registers the path, so
// a test decides whether a database exists before it calls Open.
class SchemaVersionsTest : public testing::Test {
 protected:
  static constexpr const char* kDef = "schema_versions_test";
  void SetUp() override {
    ConnectionManager().AddConnectionDef(kDef, "SQLite", {"database=" + Path()});
  }
  void TearDown() override {
    // The connection is closed before its definition is removed, and before the folder holding the
    // file goes away.
    fConnection.Close();
    ConnectionManager().DeleteConnectionDef(kDef);
  }
  std::string Path() const { return fDir.File("helpdesk.db3"); }
  TDBConnection& Open() {
    fConnection.SetConnectionDefName(kDef);
    fConnection.Open();
    return fConnection;
  }
  // Gives the first column of the first row as text, so the query must return a row.
  std::string Scalar(const std::string& aSql) {
    TDBQuery query(fConnection);
    query.Open(aSql);
    return query.Fields(0).AsString();
  }

  test::TempDir fDir;
  TDBConnection fConnection;
};

TEST_F(SchemaVersionsTest, ANewDatabaseGetsEveryTableTheViewsAndTheVersion) {
  const TSchemaPlan plan = PrepareHelpdeskSchema(Open());
  EXPECT_EQ(plan.Change, TSchemaChange::Create);
  EXPECT_EQ(Scalar("PRAGMA user_version"), "1");
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where type = 'view'"), "14");
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where name = 'IDX_USERS_DEPARTMENT'"), "1");
  // A second run finds version 1 in place and has nothing to do.
  EXPECT_EQ(PrepareHelpdeskSchema(fConnection).Change, TSchemaChange::None);
}

TEST_F(SchemaVersionsTest, ADatabaseMadeBeforeVersionsIsNumberedOneAndKeepsItsRows) {
  test::CreateHelpdeskDatabase(Path());
  Open();
  TDBCommand(fConnection).Execute("insert into USERS (OPERID) values ('kept')");
  const TSchemaPlan plan = PrepareHelpdeskSchema(fConnection);
  EXPECT_EQ(plan.Change, TSchemaChange::Upgrade);
  // An upgrade without steps: the version found is 0, USERS makes it count as 1, and 1 is already
  // the latest. Only the number and the views remain to be brought up to date.
  EXPECT_TRUE(plan.Steps.empty());
  EXPECT_EQ(Scalar("PRAGMA user_version"), "1");
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where type = 'view'"), "14");
  EXPECT_EQ(Scalar("select OPERID from USERS"), "kept");
}

TEST_F(SchemaVersionsTest, AnOlderVersionIsUpgradedInPlace) {
  PrepareHelpdeskSchema(Open());
  TDBCommand(fConnection).Execute("insert into USERS (OPERID) values ('kept')");
  // The database stands at version 1 from the call above, so the longer dialect adds just 2 and 3.
  const TSchemaPlan plan = PrepareHelpdeskSchema(fConnection, kThreeVersions);
  EXPECT_EQ(Versions(plan.Steps), (std::vector<int>{2, 3}));
  EXPECT_EQ(Scalar("PRAGMA user_version"), "3");
  EXPECT_EQ(Scalar("select count(*) from pragma_table_info('USERS') where name = 'NICKNAME'"), "1");
  EXPECT_EQ(Scalar("select OPERID from USERS"), "kept");
}

TEST_F(SchemaVersionsTest, AFailingStepLeavesTheDatabaseAsItWas) {
  PrepareHelpdeskSchema(Open());
  // Version 2 and the creation of NEWS succeed before the insert fails. The checks below show that
  // both are undone, and the version number with them, which takes one transaction around all the
  // steps.
  EXPECT_THROW(PrepareHelpdeskSchema(fConnection, kFailingVersions), EDatabaseError);
  EXPECT_EQ(Scalar("PRAGMA user_version"), "1");
  EXPECT_EQ(Scalar("select count(*) from pragma_table_info('USERS') where name = 'NICKNAME'"), "0");
  EXPECT_EQ(Scalar("select count(*) from sqlite_master where name = 'NEWS'"), "0");
}

TEST_F(SchemaVersionsTest, ANewerVersionIsRefusedUnchanged) {
  PrepareHelpdeskSchema(Open());
  TDBCommand(fConnection).Execute("PRAGMA user_version = 7");
  // Closed so that the file can be read as it stands on disk, with the new number in it.
  fConnection.Close();
  const std::string before = test::ReadFile(Path());
  Open();
  try {
    PrepareHelpdeskSchema(fConnection);
    FAIL();
  } catch (const ESchemaError& e) {
    EXPECT_STREQ(e.what(),
                 "has schema version 7; this program knows versions up to 1: use a newer one");
  }
  fConnection.Close();
  // Comparing the bytes catches any write at all, even one that a query of the tables would not
  // show.
  EXPECT_EQ(test::ReadFile(Path()), before);
}

}  // namespace
}  // namespace zorb
