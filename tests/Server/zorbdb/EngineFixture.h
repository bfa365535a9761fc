// A test with the engine open on a fresh database: by default a database
// file in a temporary folder (SQLite); a fixture run per engine
// (OnEachEngine) also opens it on a fresh database of the tests' shared
// PostgreSQL cluster, where the schema is the same text translated as the
// product translates helpdesk.sql.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Exceptions.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "support/HelpdeskFixture.h"
#include "support/SqlTrace.h"
#include "support/TestSupport.h"

namespace zorb::test {

enum class TEngineKind { SQLite, PostgreSQL };

inline const char* EngineKindName(TEngineKind aKind) {
  return aKind == TEngineKind::PostgreSQL ? "PostgreSQL" : "SQLite";
}
inline void PrintTo(TEngineKind aKind, std::ostream* aOut) {
  *aOut << EngineKindName(aKind);
}
// Test names of a suite instantiated with testing::Values(SQLite, PostgreSQL).
inline std::string EngineTestName(const testing::TestParamInfo<TEngineKind>& aInfo) {
  return EngineKindName(aInfo.param);
}
inline const auto kEachEngine = testing::Values(TEngineKind::SQLite, TEngineKind::PostgreSQL);

// Runs aScript (in the database's dialect) on aDatabase, a file or a
// PostgreSQL URI.
void RunSchemaScript(const std::string& aDatabase, const std::string& aScript);

// The engine opened on aUri with aPoolSize connections and aParams in its
// connection definition, for a test that runs a server of its own; the
// engine, the server model and the definition go with the object.
class EngineOnServer {
 public:
  EngineOnServer(const std::string& aUri, int aPoolSize,
                 const std::vector<std::string>& aParams = {});
  ~EngineOnServer();
  EngineOnServer(const EngineOnServer&) = delete;
  EngineOnServer& operator=(const EngineOnServer&) = delete;

  TDBOServer& Engine() const { return *fEngine; }

 private:
  TDBOServer* fEngine = nullptr;
};

class EngineFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The database the engine opens; SQLite unless the fixture runs per engine.
  virtual TEngineKind Engine() const { return TEngineKind::SQLite; }
  bool OnPostgreSQL() const { return Engine() == TEngineKind::PostgreSQL; }
  // Parameters of the engine's connection definition on PostgreSQL besides
  // database= (for example "ReconnectAttempts=2"); none: the engine's own.
  virtual std::vector<std::string> PgParameters() const { return {}; }

  // Fills the database (a file path or a PostgreSQL URI) before the engine
  // opens it.
  virtual void PrepareDatabase(const std::string& aDatabase) = 0;

  std::string DatabasePath() const { return fDir.File("engine.db3"); }
  // The database's file path or URI; its name on PostgreSQL.
  const std::string& Database() const { return fDatabase; }
  const std::string& PgDatabaseName() const { return fPgName; }

  void Sql(const std::string& aSQL) { TDBCommand(fEngine->FDConnection1()).Execute(aSQL); }

  std::string Scalar(const std::string& aSQL) {
    TDBQuery query(fEngine->FDConnection1());
    query.Open(aSQL);
    return query.Fields(0).AsString();
  }
  // The first column of every row of aSQL, joined by commas.
  std::string Joined(const std::string& aSQL) {
    TDBQuery query(fEngine->FDConnection1());
    query.Open(aSQL);
    std::string joined;
    for (query.First(); !query.Eof(); query.Next())
      joined += (joined.empty() ? "" : ",") + query.Fields(0).AsString();
    return joined;
  }

  // The statements of the engine's connection as SQLite traces them; null on
  // PostgreSQL, which traces nothing (see ExpectTraced).
  std::unique_ptr<SqlTrace> Trace() {
    return OnPostgreSQL() ? nullptr : std::make_unique<SqlTrace>(fEngine->FDConnection1().Handle());
  }

  TempDir fDir;
  TDBOServer* fEngine = nullptr;

 private:
  std::string fDatabase;
  std::string fPgName;
};

// The statements aTrace saw, where there is a trace (SQLite).
inline void ExpectTraced(const std::unique_ptr<SqlTrace>& aTrace,
                         const std::vector<std::string>& aStatements) {
  if (!aTrace)
    return;
  EXPECT_EQ(aTrace->Statements(), aStatements);
}

// TFixture run once per engine: TEST_P(OnEachEngine<...>) with
// INSTANTIATE_TEST_SUITE_P(Engines, ..., kEachEngine, EngineTestName).
template <class TFixture>
class OnEachEngine : public TFixture, public testing::WithParamInterface<TEngineKind> {
 protected:
  TEngineKind Engine() const override { return this->GetParam(); }
};

// TFixture run once per engine and case of a table: the parameter is
// (engine, case); the case type has a Name.
template <class TFixture, class TCase>
class OnEachEngineAndCase : public TFixture,
                            public testing::WithParamInterface<std::tuple<TEngineKind, TCase>> {
 protected:
  TEngineKind Engine() const override { return std::get<0>(this->GetParam()); }
  const TCase& Case() const { return std::get<1>(this->GetParam()); }

 public:
  static std::string Name(const testing::TestParamInfo<std::tuple<TEngineKind, TCase>>& aInfo) {
    return std::string(std::get<1>(aInfo.param).Name) + "_" +
           EngineKindName(std::get<0>(aInfo.param));
  }
};

// Denies reading the columns of one table, so that an insert succeeds and the
// reading back of its row fails (counting its rows reads no column).
class ReadDenied {
 public:
  ReadDenied(sqlite3* aHandle, std::string aTable) : fHandle(aHandle), fTable(std::move(aTable)) {
    sqlite3_set_authorizer(fHandle, &ReadDenied::Authorize, this);
  }
  ~ReadDenied() { sqlite3_set_authorizer(fHandle, nullptr, nullptr); }

 private:
  static int Authorize(void* aSelf, int aAction, const char* aTable, const char* aColumn,
                       const char*, const char*) {
    const auto* self = static_cast<ReadDenied*>(aSelf);
    const bool column = aAction == SQLITE_READ && aColumn && *aColumn;
    return column && aTable && self->fTable == aTable ? SQLITE_DENY : SQLITE_OK;
  }

  sqlite3* fHandle;
  std::string fTable;
};

// The engine open on a fresh helpdesk database (every table, no views).
class HelpdeskEngineFixture : public EngineFixture {
 protected:
  void PrepareDatabase(const std::string& aDatabase) override;
};

// Expects aRun to raise TError with exactly aMessage.
template <class TError = Exception>
void ExpectFailure(const std::function<void()>& aRun, const std::string& aMessage) {
  try {
    aRun();
    ADD_FAILURE() << "no error, expected " << aMessage;
  } catch (const TError& e) {
    EXPECT_EQ(e.Message(), aMessage);
  }
}

}  // namespace zorb::test
