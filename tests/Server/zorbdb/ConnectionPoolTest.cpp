// The engine's connections: a thread gets its own connection again when it
// asks from inside an operation, other threads get other ones or wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "Platform/Exceptions.h"
#include "Server/zorbdb/ConnectionPool.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

class ConnectionPoolTest : public testing::Test {
 protected:
  void SetUp() override {
    ConnectionManager().AddConnectionDef(kDef, "SQLite", {"database=" + fDir.File("pool.db3")});
  }
  void TearDown() override { ConnectionManager().DeleteConnectionDef(kDef); }

  static constexpr const char* kDef = "pool_test";
  TempDir fDir;
};

TEST_F(ConnectionPoolTest, AThreadGetsItsOwnConnectionAgainWhenItAsksFromInside) {
  TConnectionPool pool(kDef, 1);
  const auto outer = pool.Lease();
  const auto inner = pool.Lease();  // with one connection, waiting here would never end
  EXPECT_EQ(&outer.Connection(), &inner.Connection());
  // Inside the outer lease, the locked form of it runs on the same thread.
  const TLockedConnection locked = inner.Locked();
  const auto hold = locked.Hold();
  TDBCommand(locked.Connection()).Execute("create table T (A integer)");
}

TEST_F(ConnectionPoolTest, OtherThreadsGetOtherConnectionsOrWaitForOne) {
  TConnectionPool pool(kDef, 2);
  ASSERT_EQ(pool.Size(), 2);
  auto first = std::make_optional(pool.Lease());
  const TDBConnection* second = nullptr;
  std::thread([&] { second = &pool.Lease().Connection(); }).join();
  EXPECT_NE(second, &first->Connection());

  // Both taken: a third thread waits until one is given back.
  std::promise<void> taken;
  std::promise<void> giveBack;
  std::thread holder([&] {
    const auto lease = pool.Lease();
    taken.set_value();
    giveBack.get_future().wait();
  });
  taken.get_future().wait();
  std::atomic<bool> leased{false};
  std::thread waiter([&] {
    const auto lease = pool.Lease();
    leased = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(leased);
  first.reset();
  waiter.join();
  EXPECT_TRUE(leased);
  giveBack.set_value();
  holder.join();
}

TEST_F(ConnectionPoolTest, NoConnectionIsLeftOpenWhenOneCannotBeOpened) {
  ConnectionManager().AddConnectionDef("pool_test_bad", "SQLite",
                                       {"database=" + fDir.File("missing/pool.db3")});
  EXPECT_THROW(TConnectionPool("pool_test_bad", 3), EDatabaseError);
  ConnectionManager().DeleteConnectionDef("pool_test_bad");
}

}  // namespace
}  // namespace zorb::test
