// Pragma dispatch and the "table_info" command on a real helpdesk database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"
#include "Server/zorbdb/models/u_omStringItem.h"
#include "support/SqlTrace.h"

namespace zorb {
namespace {

using test::ExpectFailure;
using test::SqlTrace;
using Statements = std::vector<std::string>;

class PragmaTableInfoTest : public test::HelpdeskEngineFixture {
 protected:
  // The cast is unchecked, so the set must have been made with TomDBPragmaTableInfo's class info
  // and aIndex must be below its Count().
  TomDBPragmaTableInfo* Column(const TomObjectSet& aSet, int aIndex) {
    return static_cast<TomDBPragmaTableInfo*>(aSet.GetObject(aIndex));
  }
};

TEST_F(PragmaTableInfoTest, AnUnknownNameRunsNothingAndAnswersFalse) {
  TomObjectSet set(TomStringItem::ClassInfo());
  SqlTrace trace(fEngine->FDConnection1().Handle());
  // USERS is a real table, so false can only come from the name. The near misses "table_info2" and
  // " table_info" show that it is compared whole and untrimmed.
  for (const char* name :
       {"", "vacuum", "table_info2", "delete", " table_info", "integrity_check"}) {
    EXPECT_FALSE(fEngine->Pragma(name, "USERS", &set)) << name;
  }
  EXPECT_EQ(trace.Statements(), Statements{});
  EXPECT_EQ(set.Count(), 0);
}

TEST_F(PragmaTableInfoTest, DescribesEachColumnInOrder) {
  // The key skips B, and C is in the key without NOT NULL, so the key and not-null flags must come
  // from separate columns of the answer.
  Sql("CREATE TABLE THREE (A INTEGER NOT NULL, B TEXT DEFAULT 'x', C REAL, PRIMARY KEY (A, C))");
  TomObjectSet set(TomDBPragmaTableInfo::ClassInfo());
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_TRUE(fEngine->Pragma("table_info", "THREE", &set));
  EXPECT_EQ(trace.Statements(), Statements{"pragma table_info('THREE');"});
  ASSERT_EQ(set.Count(), 3);
  const char* names[] = {"A", "B", "C"};
  const char* types[] = {"INTEGER", "TEXT", "REAL"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Column(set, i)->cid()->Value(), i);
    EXPECT_EQ(Column(set, i)->fieldname()->Value(), names[i]);
    EXPECT_EQ(Column(set, i)->fieldType()->Value(), types[i]);
    // SQLite numbers key columns by their place in the key: A gives 1, B 0 and C 2, and any
    // nonzero number must read as true.
    EXPECT_EQ(Column(set, i)->IsPrimarykey()->Value(), i != 1);
    EXPECT_EQ(Column(set, i)->fieldNotNull()->Value(), i == 0);
    EXPECT_FALSE(Column(set, i)->IsDirty());
  }
  // SQLite returns the default as SQL text, so the quotes belong to the value.
  EXPECT_EQ(Column(set, 1)->DefaultValue()->Value(), "'x'");
}

TEST_F(PragmaTableInfoTest, TheNameInCapitalsDescribesUsers) {
  TomObjectSet set(TomDBPragmaTableInfo::ClassInfo());
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_TRUE(fEngine->Pragma("TABLE_INFO", "USERS", &set));
  // Case is ignored when the command is matched, but the caller's spelling goes into the SQL.
  EXPECT_EQ(trace.Statements(), Statements{"pragma TABLE_INFO('USERS');"});
  ASSERT_EQ(set.Count(), 25);
  EXPECT_EQ(Column(set, 0)->fieldname()->Value(), "USER_INT");
  EXPECT_TRUE(Column(set, 0)->IsPrimarykey()->Value());
  EXPECT_EQ(Column(set, 24)->fieldname()->Value(), "SECURITY_FLAGS");
}

TEST_F(PragmaTableInfoTest, AnEmptyParameterRunsTheBarePragmaAndAppendsNothing) {
  TomObjectSet set(TomDBPragmaTableInfo::ClassInfo());
  SqlTrace trace(fEngine->FDConnection1().Handle());
  EXPECT_TRUE(fEngine->Pragma("TABLE_INFO", "", &set));
  EXPECT_EQ(trace.Statements(), Statements{"pragma TABLE_INFO"});
  EXPECT_EQ(set.Count(), 0);
}

TEST_F(PragmaTableInfoTest, AMissingTableAnswersTrueWithNoRows) {
  TomObjectSet set(TomDBPragmaTableInfo::ClassInfo());
  // SQLite answers an unknown table with no rows instead of an error, so true means only that the
  // command was recognised.
  EXPECT_TRUE(fEngine->Pragma("table_info", "NO_SUCH_TABLE", &set));
  EXPECT_EQ(set.Count(), 0);
}

TEST_F(PragmaTableInfoTest, AHostileTableNameIsOnlyAName) {
  const std::string hostile[] = {"USERS'); DROP TABLE USERS; --",
                                 "USERS' OR '1'='1",
                                 "USERS\"",
                                 "USERS;",
                                 "$1",
                                 "0x10",
                                 "\xC3\x84RGER",
                                 std::string(100000, 'A'),
                                 "main.USERS",
                                 "USERS/*"};
  for (const std::string& name : hostile) {
    TomObjectSet set(TomDBPragmaTableInfo::ClassInfo());
    SqlTrace trace(fEngine->FDConnection1().Handle());
    EXPECT_TRUE(fEngine->Pragma("table_info", name, &set)) << name.substr(0, 40);
    EXPECT_EQ(set.Count(), 0) << name.substr(0, 40);
    // A name that closed its quotes early would show here as a further statement, such as the DROP
    // TABLE.
    EXPECT_EQ(trace.Statements().size(), 1u);
  }
  EXPECT_EQ(Scalar("select count(*) from USERS"), "0");  // still there
}

TEST_F(PragmaTableInfoTest, NeedsAResultSet) {
  SqlTrace trace(fEngine->FDConnection1().Handle());
  ExpectFailure([&] { fEngine->Pragma("table_info", "USERS", nullptr); },
                "The pragma command \"table_info\" needs a result set");
  // The missing set is noticed before any SQL runs.
  EXPECT_EQ(trace.Statements(), Statements{});
}

TEST_F(PragmaTableInfoTest, AResultClassWithoutTheColumnsRaisesTheLayersError) {
  TomObjectSet set(TomStringItem::ClassInfo());
  ExpectFailure<EDatabaseError>([&] { fEngine->Pragma("table_info", "USERS", &set); },
                                "Field 'ID' not found");
  // The failed field lookup leaves no half-filled object behind in the set.
  EXPECT_EQ(set.Count(), 0);
}

}  // namespace
}  // namespace zorb
