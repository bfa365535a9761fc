// What the engine guarantees on PostgreSQL beyond giving the same answers as
// on SQLite: several connections at work at once, a lost connection made
// again, a server that stays away reported, a statement that runs too long
// cut off.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Exceptions.h"
#include "Server/zorbdb/EngineFixture.h"
#include "Server/zorbdb/EngineRecords.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "support/PgCluster.h"

namespace zorb {
namespace {

using test::PgCluster;
using test::TomOrder;
using test::TomWidget;

IOmDBCriteriaPtr Where(const std::string& aText) {
  return std::make_shared<TomSimpleCriteria>(aText);
}

int AddWidget(IomDBEngine& aEngine, const std::string& aName) {
  TomWidget widget;
  widget.fName->SetValue(aName);
  aEngine.Update(&widget);
  return widget.fInt->Value();
}

// Waits until aCondition holds; false when it still does not after a minute
// (a test that fails rather than hangs).
template <class TCondition>
bool Eventually(TCondition aCondition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!aCondition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class PgEngineTest : public test::EngineFixture {
 protected:
  test::TEngineKind Engine() const override { return test::TEngineKind::PostgreSQL; }
  void PrepareDatabase(const std::string& aDatabase) override {
    test::RunSchemaScript(aDatabase, test::EngineSchema(TDBDialect::PostgreSQL));
  }

  // How many sessions of the test's database are in aCondition (an SQL
  // condition on pg_stat_activity), seen from another database.
  int Sessions(const std::string& aCondition = "true") {
    return std::stoi(
        PgCluster::Shared().Execute("select count(*) from pg_stat_activity where datname = '" +
                                    PgDatabaseName() + "' and " + aCondition));
  }
};

TEST_F(PgEngineTest, TwoWritesOfTwoThreadsAreOpenAtOnceOnConnectionsOfTheirOwn) {
  ASSERT_GE(TServerModel::GetSingleton().Config().PoolSize, 2);
  // A session of the test's own holds the orders table against every insert.
  ConnectionManager().AddConnectionDef("holder", "PG", {"database=" + Database()});
  TDBConnection holder;
  holder.SetConnectionDefName("holder");
  holder.Open();
  auto hold = std::make_unique<TDBTransaction>(holder);
  TDBCommand(holder).Execute("lock table ORDERS in exclusive mode");

  std::vector<std::thread> writers;
  std::atomic<int> written{0};
  for (const char* customer : {"one", "two"}) {
    writers.emplace_back([&, customer] {
      TomOrder order;
      order.fCustomer->SetValue(customer);
      fEngine->Update(&order);  // insert and reload in one transaction
      ++written;
    });
  }
  // Both inserts wait inside their transactions at the same time: the pool
  // does not make one thread's operation wait for the other's.
  const bool bothWaiting = Eventually([&] { return Sessions("wait_event_type = 'Lock'") == 2; });
  EXPECT_TRUE(bothWaiting);
  EXPECT_EQ(written, 0);
  hold->Commit();
  hold.reset();
  for (auto& writer : writers)
    writer.join();
  EXPECT_EQ(written, 2);
  EXPECT_EQ(Joined("select CUSTOMER from ORDERS order by CUSTOMER"), "one,two");
  holder.Close();
  ConnectionManager().DeleteConnectionDef("holder");
}

TEST_F(PgEngineTest, ConnectionsEndedByTheServerAreOpenedAgainByTheNextOperations) {
  AddWidget(*fEngine, "before");
  const int pool = TServerModel::GetSingleton().Config().PoolSize;
  ASSERT_EQ(Sessions(), pool);
  EXPECT_EQ(PgCluster::Shared().Execute("select count(pg_terminate_backend(pid)) from "
                                        "pg_stat_activity where datname = '" +
                                        PgDatabaseName() + "'"),
            std::to_string(pool));
  ASSERT_TRUE(Eventually([&] { return Sessions() == 0; }));

  TomWidget widget;
  EXPECT_EQ(fEngine->Count(&widget, nullptr), 1);
  AddWidget(*fEngine, "after");
  // Every connection of the pool, whichever a thread gets, works again.
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < pool; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < 10; ++round) {
          AddWidget(*fEngine, "t" + std::to_string(t));
          TomWidget any;
          fEngine->Count(&any, nullptr);
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(fEngine->Count(&widget, nullptr), 2 + pool * 10);
}

class PgStatementTimeoutTest : public PgEngineTest {
 protected:
  std::vector<std::string> PgParameters() const override { return {"StatementTimeout=100"}; }
};

TEST_F(PgStatementTimeoutTest, AStatementRunningTooLongIsCancelledAndTheEngineGoesOn) {
  AddWidget(*fEngine, "one");
  TomWidget widget;
  try {
    fEngine->Count(&widget, Where("(select 1 from pg_sleep(60)) = 1"));
    ADD_FAILURE() << "no error";
  } catch (const EPgError& e) {
    EXPECT_EQ(e.ErrorCode(), SQLITE_INTERRUPT);
    EXPECT_EQ(e.SqlState(), "57014");
  }
  EXPECT_EQ(fEngine->Count(&widget, nullptr), 1);
  AddWidget(*fEngine, "two");
  EXPECT_EQ(fEngine->Count(&widget, nullptr), 2);
}

// The engine on a server of the test's own, which the test stops.
TEST(PgEngineServerDownTest, AServerThatStaysDownFailsEachOperationAfterBoundedAttempts) {
  PgCluster server;
  server.CreateDatabase("down");
  const std::string uri = server.Uri("down");
  test::RunSchemaScript(uri, test::EngineSchema(TDBDialect::PostgreSQL));
  const test::EngineOnServer opened(uri, 2, {"ReconnectAttempts=3"});
  TDBOServer& engine = opened.Engine();
  AddWidget(engine, "kept");

  server.Stop();
  TomWidget widget;
  widget.fName->SetValue("unsaved");
  const std::function<void()> operations[] = {
      [&] { engine.Count(&widget, nullptr); },
      [&] { engine.Update(&widget); },
      [&] { engine.Query(&widget, std::int64_t{1}); },
  };
  for (const auto& operation : operations) {
    try {
      operation();
      ADD_FAILURE() << "no error";
    } catch (const EPgError& e) {
      EXPECT_EQ(e.ErrorCode(), SQLITE_IOERR);
      EXPECT_NE(e.Message().find("3 attempts to connect again failed"), std::string::npos)
          << e.Message();
    }
  }
  EXPECT_EQ(widget.fInt->Value(), 0);
  EXPECT_EQ(widget.fName->Value(), "unsaved");

  server.Start();
  EXPECT_EQ(engine.Count(&widget, nullptr), 1);
  engine.Update(&widget);
  EXPECT_EQ(engine.Count(&widget, nullptr), 2);
}

}  // namespace
}  // namespace zorb
