// The fault-injection support itself: what it counts and how the failures
// reach SQLite's callers.
#include "support/SQLiteFaults.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "support/TestSupport.h"

namespace zorb::test {
namespace {

// Hands back SQLite's result code and drops the error text, as the tests compare codes alone.
int Exec(sqlite3* aHandle, const std::string& aSQL) {
  return sqlite3_exec(aHandle, aSQL.c_str(), nullptr, nullptr, nullptr);
}

TEST(SQLiteFaultsTest, TheVfsIsTheDefaultWhileItExists) {
  // A null name asks SQLite for its default VFS, so comparing this pointer at the end shows that
  // the earlier default is back.
  sqlite3_vfs* before = sqlite3_vfs_find(nullptr);
  {
    TFaultVfs vfs;
    EXPECT_STREQ(sqlite3_vfs_find(nullptr)->zName, TFaultVfs::kName);
  }
  EXPECT_EQ(sqlite3_vfs_find(nullptr), before);
}

TEST(SQLiteFaultsTest, AnArmedFaultFailsTheNthCallOfItsOperationOnly) {
  TempDir dir;
  TFaultVfs vfs;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("t.db3").c_str(), &db), SQLITE_OK);
  // Without extended codes a failed sync or write would come back as plain SQLITE_IOERR, and the
  // checks for SQLITE_IOERR_FSYNC and SQLITE_IOERR_WRITE below could not match.
  sqlite3_extended_result_codes(db, 1);
  ASSERT_EQ(Exec(db, "create table T (A)"), SQLITE_OK);

  vfs.Watch();
  ASSERT_EQ(Exec(db, "insert into T values (1)"), SQLITE_OK);
  // Measured, not assumed: the next insert has the same shape, so arming this number fails a late
  // write. With 6 writes counted, five succeed and the sixth fails, leaving work to roll back.
  const int writes = vfs.Count(TFileOp::Write);
  EXPECT_GT(writes, 1);
  EXPECT_GT(vfs.Count(TFileOp::Sync), 0);

  vfs.Arm({TFileOp::Write, writes, TFailure::DiskFull});
  EXPECT_EQ(Exec(db, "insert into T values (2)"), SQLITE_FULL);
  EXPECT_EQ(vfs.Failures(), 1);
  vfs.Arm({TFileOp::Sync, 1, TFailure::IOError});
  EXPECT_EQ(Exec(db, "insert into T values (3)"), SQLITE_IOERR_FSYNC);
  vfs.Disarm();
  ASSERT_EQ(Exec(db, "insert into T values (4)"), SQLITE_OK);

  // Only the files whose path holds the text are counted and failed.
  vfs.Arm({TFileOp::Write, 1, TFailure::IOError, true, "-journal"});
  EXPECT_EQ(Exec(db, "insert into T values (5)"), SQLITE_IOERR_WRITE);
  EXPECT_GE(vfs.Failures(), 1);
  vfs.Disarm();
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select group_concat(A) from T", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // Only the inserts of 1 and 4 ran without a fault; 2, 3 and 5 must have left no row.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "1,4");
  sqlite3_finalize(stmt);
  // Closed while vfs still exists, and after the finalize, since sqlite3_close refuses with
  // SQLITE_BUSY while a statement is open.
  sqlite3_close(db);
}

TEST(SQLiteFaultsTest, TheAllocatorFailsTheNthAllocationWithOutOfMemory) {
  TempDir dir;
  TFailingAllocator memory;
  TFaultVfs vfs;  // either order works
  EXPECT_STREQ(sqlite3_vfs_find(nullptr)->zName, TFaultVfs::kName);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("t.db3").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(Exec(db, "create table T (A)"), SQLITE_OK);
  memory.Watch();
  // SQLite can serve small requests from a connection's lookaside slots without calling the
  // allocator, hence the long text.
  ASSERT_EQ(Exec(db, "insert into T values ('a much longer text than fits a small slot')"),
            SQLITE_OK);
  EXPECT_GT(memory.Count(), 0);
  memory.Arm(1, true);
  EXPECT_EQ(Exec(db, "insert into T select A || A from T"), SQLITE_NOMEM);
  EXPECT_GE(memory.Failures(), 1);
  memory.Disarm();
  // The same connection must work again once memory is available.
  EXPECT_EQ(Exec(db, "insert into T values ('b')"), SQLITE_OK);
  sqlite3_close(db);
}

}  // namespace
}  // namespace zorb::test
