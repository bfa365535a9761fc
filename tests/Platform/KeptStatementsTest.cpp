// The prepared statements a connection keeps for reuse, on real SQLite files.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Platform/DataAccess.h"
#include "Platform/Exceptions.h"
#include "support/TestSupport.h"

namespace zorb {
namespace {

using test::TempDir;

constexpr const char* kDefName = "kept_statements_test";
constexpr const char* kInsert = "insert into T (N) values (:N)";

class KeptStatementsTest : public testing::Test {
 protected:
  void SetUp() override {
    ConnectionManager().AddConnectionDef(kDefName, "SQLite",
                                         {"database=" + fDir.File("kept.db3"), "Synchronous=Off"});
    fConnection.SetConnectionDefName(kDefName);
    fConnection.Open();
    TDBCommand(fConnection)
        .Execute(
            "create table T (ID integer primary key, N integer unique);"
            "create view V as select N from T");
  }
  void TearDown() override { ConnectionManager().DeleteConnectionDef(kDefName); }

  void Insert(int aValue) {
    TDBCommand command(fConnection);
    command.SetCommandText(kInsert);
    command.ParamByName("N").SetInteger(aValue);
    command.Execute();
  }

  // Every column of every row of aSQL, "a|b,c|d".
  std::string Rows(const std::string& aSQL) {
    TDBQuery query(fConnection);
    query.Open(aSQL);
    std::string rows;
    for (; !query.Eof(); query.Next()) {
      rows += rows.empty() ? "" : ",";
      for (int c = 0; c < query.FieldCount(); ++c)
        rows += (c ? "|" : "") + query.Fields(c).AsString();
    }
    return rows;
  }

  // The statements SQLite holds prepared on the connection with that text.
  std::vector<sqlite3_stmt*> Prepared(const std::string& aSQL) {
    std::vector<sqlite3_stmt*> found;
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(fConnection.Handle(), nullptr); stmt;
         stmt = sqlite3_next_stmt(fConnection.Handle(), stmt)) {
      if (sqlite3_sql(stmt) == aSQL)
        found.push_back(stmt);
    }
    return found;
  }

  int PreparedCount() {
    int count = 0;
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(fConnection.Handle(), nullptr); stmt;
         stmt = sqlite3_next_stmt(fConnection.Handle(), stmt))
      ++count;
    return count;
  }

  TempDir fDir;
  TDBConnection fConnection;
};

TEST_F(KeptStatementsTest, ARepeatedTextRunsOnOneKeptStatementWithNoValuesLeft) {
  Insert(1);
  Insert(2);
  Insert(3);
  const std::vector<sqlite3_stmt*> kept = Prepared(kInsert);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(sqlite3_stmt_status(kept[0], SQLITE_STMTSTATUS_RUN, 0), 3);
  // Reset and cleared: no read or write in progress, no value bound.
  EXPECT_EQ(sqlite3_stmt_busy(kept[0]), 0);
  char* expanded = sqlite3_expanded_sql(kept[0]);
  EXPECT_STREQ(expanded, "insert into T (N) values (NULL)");
  sqlite3_free(expanded);
  EXPECT_EQ(Rows("select N from T order by N"), "1,2,3");

  TDBQuery query(fConnection);
  query.SetSQL("select count(*) from T where N >= :N");
  query.ParamByName("N").SetInteger(2);
  query.Open();
  EXPECT_EQ(query.Fields(0).AsInteger(), 2);
  query.ParamByName("N").SetInteger(3);
  query.Open();
  EXPECT_EQ(query.Fields(0).AsInteger(), 1);
  ASSERT_EQ(Prepared(query.SQL()).size(), 1u);
  EXPECT_EQ(sqlite3_stmt_status(Prepared(query.SQL())[0], SQLITE_STMTSTATUS_RUN, 0), 2);
}

TEST_F(KeptStatementsTest, AFailedRunLeavesAUsableStatement) {
  Insert(1);
  try {
    Insert(1);
    FAIL() << "a second 1 was stored";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.ErrorCode(), SQLITE_CONSTRAINT_UNIQUE);
  }
  EXPECT_THROW(
      {
        TDBCommand command(fConnection);
        command.SetCommandText(kInsert);
        command.Execute();  // no value for :N
      },
      Exception);
  Insert(2);
  ASSERT_EQ(Prepared(kInsert).size(), 1u);
  EXPECT_EQ(Rows("select N from T order by N"), "1,2");
  EXPECT_THROW(Rows("select no_such_column from T"), EDatabaseError);
  EXPECT_EQ(Rows("select count(*) from T"), "2");
}

// What may happen to the schema between two runs of one text.
struct SchemaChangeCase {
  const char* Name;
  const char* Text;     // run before and after
  const char* Between;  // on the same connection, or on another when Elsewhere
  bool Elsewhere;
  const char* After;  // the second run's rows
};

class KeptStatementSchemaTest : public KeptStatementsTest,
                                public testing::WithParamInterface<SchemaChangeCase> {};

TEST_P(KeptStatementSchemaTest, TheSecondRunSeesTheNewSchema) {
  const SchemaChangeCase& c = GetParam();
  Insert(7);
  Rows(c.Text);
  ASSERT_EQ(Prepared(c.Text).size(), 1u);
  if (c.Elsewhere) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(fDir.File("kept.db3").c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, c.Between, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
  } else {
    TDBCommand(fConnection).Execute(c.Between);
  }
  EXPECT_EQ(Rows(c.Text), c.After);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KeptStatementSchemaTest,
    testing::Values(SchemaChangeCase{"column_added", "select * from T",
                                     "alter table T add column M text default 'm'", false, "1|7|m"},
                    SchemaChangeCase{"column_added_elsewhere", "select * from T",
                                     "alter table T add column M text default 'm'", true, "1|7|m"},
                    SchemaChangeCase{"table_made_again", "select * from T",
                                     "drop table T; create table T (A text, B text, C text);"
                                     "insert into T values ('a', 'b', 'c')",
                                     false, "a|b|c"},
                    SchemaChangeCase{"index_added_elsewhere", "select N from T where N = 7",
                                     "create index T_N on T (N)", true, "7"},
                    SchemaChangeCase{"view_changed", "select * from V",
                                     "drop view V; create view V as select N * 2 as D from T",
                                     false, "14"}),
    [](const testing::TestParamInfo<SchemaChangeCase>& aInfo) { return aInfo.param.Name; });

TEST_F(KeptStatementsTest, TheLeastRecentlyUsedStatementMakesRoom) {
  const int limit = static_cast<int>(TDBConnection::kKeptStatements);
  const auto text = [](int i) { return "select " + std::to_string(i); };
  for (int i = 0; i < limit; ++i)
    Rows(text(i));
  EXPECT_EQ(fConnection.KeptStatementCount(), TDBConnection::kKeptStatements);
  Rows(text(0));          // used again: now the most recent
  Rows(text(limit));      // makes room by dropping "select 1"
  Rows(text(limit + 1));  // and "select 2"
  EXPECT_EQ(fConnection.KeptStatementCount(), TDBConnection::kKeptStatements);
  EXPECT_EQ(PreparedCount(), limit);
  EXPECT_EQ(Prepared(text(0)).size(), 1u);
  EXPECT_EQ(Prepared(text(1)).size(), 0u);
  EXPECT_EQ(Prepared(text(2)).size(), 0u);
  EXPECT_EQ(Prepared(text(3)).size(), 1u);
  EXPECT_EQ(Prepared(text(limit + 1)).size(), 1u);
  fConnection.FinalizeKeptStatements();
  EXPECT_EQ(fConnection.KeptStatementCount(), 0u);
  EXPECT_EQ(PreparedCount(), 0);
  EXPECT_EQ(Rows(text(1)), "1");
}

// A function of SQL that runs a query on the same connection while the
// statement that called it is running.
struct NestedRun {
  TDBConnection* Connection;
  std::string Text;
  int Depth = 0;
  std::string Inner;
};

void Nest(sqlite3_context* aContext, int, sqlite3_value**) {
  auto* run = static_cast<NestedRun*>(sqlite3_user_data(aContext));
  const int depth = ++run->Depth;
  if (depth == 1) {
    TDBQuery inner(*run->Connection);
    inner.Open(run->Text);
    run->Inner = inner.Fields(0).AsString();
  }
  sqlite3_result_int(aContext, depth);
}

TEST_F(KeptStatementsTest, AStatementStillRunningIsNotHandedOutAgain) {
  NestedRun run{&fConnection, "select nest() || ':' || count(*) from T", 0, ""};
  ASSERT_EQ(sqlite3_create_function(fConnection.Handle(), "nest", 0, SQLITE_UTF8, &run, Nest,
                                    nullptr, nullptr),
            SQLITE_OK);
  Insert(1);
  Rows(run.Text);  // kept once, then run again with a nested run inside
  run.Depth = 0;
  EXPECT_EQ(Rows(run.Text), "1:1");
  EXPECT_EQ(run.Inner, "2:1");
  // The nested run had a statement of its own; one of the two is kept.
  EXPECT_EQ(Prepared(run.Text).size(), 1u);
}

int OpenDescriptorsOf(const std::string& aPath) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    if (std::filesystem::read_symlink(entry.path(), error) ==
        std::filesystem::weakly_canonical(aPath))
      ++count;
  }
  return count;
}

TEST_F(KeptStatementsTest, ClosingFinalizesEveryKeptStatementAndClosesTheFile) {
  Insert(1);
  Rows("select * from T");
  EXPECT_GE(fConnection.KeptStatementCount(), 2u);
  EXPECT_EQ(OpenDescriptorsOf(fDir.File("kept.db3")), 1);
  fConnection.Close();
  EXPECT_EQ(fConnection.KeptStatementCount(), 0u);
  // A statement left unfinalized would keep SQLite's connection, and its file, open.
  EXPECT_EQ(OpenDescriptorsOf(fDir.File("kept.db3")), 0);
  fConnection.Open();
  Insert(2);
  EXPECT_EQ(Rows("select N from T order by N"), "1,2");
}

}  // namespace
}  // namespace zorb
