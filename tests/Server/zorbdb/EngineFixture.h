// A test with the engine open on a fresh database file in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "Platform/Exceptions.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "support/HelpdeskFixture.h"
#include "support/TestSupport.h"

namespace zorb::test {

class EngineFixture : public testing::Test {
 protected:
  void SetUp() override {
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
    PrepareDatabase(DatabasePath());
    TServerModel::GetSingleton().SetDatabaseName(DatabasePath());
    fEngine = &TDBOServer::GetSingleton();
  }
  void TearDown() override {
    TDBOServer::FreeSingleton();
    TServerModel::FreeSingleton();
    ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  }

  // Fills the database file before the engine opens it.
  virtual void PrepareDatabase(const std::string& aPath) = 0;

  std::string DatabasePath() const { return fDir.File("engine.db3"); }

  void Sql(const std::string& aSQL) { TDBCommand(fEngine->FDConnection1()).Execute(aSQL); }

  std::string Scalar(const std::string& aSQL) {
    TDBQuery query(fEngine->FDConnection1());
    query.Open(aSQL);
    return query.Fields(0).AsString();
  }

  TempDir fDir;
  TDBOServer* fEngine = nullptr;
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
  void PrepareDatabase(const std::string& aPath) override { CreateHelpdeskDatabase(aPath); }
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
