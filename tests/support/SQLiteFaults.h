// Fault injection into SQLite for tests: a VFS that fails a chosen read,
// write, sync or truncate of the database files, and an allocator that fails a
// chosen memory allocation. Both count what passes through them, so a test can
// first run an operation to learn how many fault points it has and then fail
// each one in turn (a sweep):
//
//   TFailingAllocator memory;   // optional; before any connection is opened
//   TFaultVfs files;            // default VFS from now on
//   ... open the connection (the engine) ...
//   files.Watch();  Run();  const int writes = files.Count(TFileOp::Write);
//   for (int n = 1; n <= writes; ++n) {
//     files.Arm({TFileOp::Write, n, TFailure::DiskFull});
//     try { Run(); } catch (...) {}
//     files.Disarm();
//     ... check the database ...
//   }
//
// Each exists at most once at a time. Their counters and faults may be used
// while other threads run statements.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

namespace zorb::test {

// The file operations a fault can hit.
enum class TFileOp { Read, Write, Sync, Truncate };
inline constexpr TFileOp kFileOps[] = {TFileOp::Read, TFileOp::Write, TFileOp::Sync,
                                       TFileOp::Truncate};
const char* FileOpName(TFileOp aOp);

// What the failing call answers: an I/O error of the operation's kind
// (SQLITE_IOERR_READ, _WRITE, _FSYNC, _TRUNCATE) or SQLITE_FULL.
enum class TFailure { IOError, DiskFull };
const char* FailureName(TFailure aFailure);

struct TFileFault {
  TFileFault() = default;
  TFileFault(TFileOp aOp, int aNth, TFailure aFailure = TFailure::IOError, bool aPersistent = false,
             std::string aPathPart = {})
      : Op(aOp),
        Nth(aNth),
        Failure(aFailure),
        Persistent(aPersistent),
        PathPart(std::move(aPathPart)) {}

  TFileOp Op = TFileOp::Write;
  // Which call of Op fails, counting from 1 at Arm.
  int Nth = 1;
  TFailure Failure = TFailure::IOError;
  // Every later call of Op fails too, like a disk that stays full; otherwise
  // only the Nth call fails and the ones after it succeed.
  bool Persistent = false;
  // Only files whose path contains this text are counted and failed (for
  // example "-journal", or a backup's name); empty: every file.
  std::string PathPart;
};

// A VFS in front of the default one. While it exists it is the default VFS,
// so every connection opened meanwhile reads and writes through it (a
// connection opened before keeps its VFS). Reads never go through memory
// mapping, so each of them is a fault point.
class TFaultVfs {
 public:
  static constexpr const char* kName = "zorb_faults";

  TFaultVfs();
  // The wrapped VFS is the default again; every connection opened through
  // this one must be closed before.
  ~TFaultVfs();
  TFaultVfs(const TFaultVfs&) = delete;
  TFaultVfs& operator=(const TFaultVfs&) = delete;

  // Counts from zero over the files whose path contains aPathPart (every file
  // when empty) and fails nothing.
  void Watch(const std::string& aPathPart = {});
  // Counts from zero over the fault's files and fails its call.
  void Arm(const TFileFault& aFault);
  // Fails nothing more; counting goes on.
  void Disarm();

  // Calls of aOp on the watched files since Watch or Arm, failed ones included.
  int Count(TFileOp aOp) const;
  // Calls failed since Arm.
  int Failures() const { return fFailures; }

 private:
  struct TFile;
  friend struct TFile;

  // Counts a call of aOp on the file at aPath; answers the code to fail it
  // with, or SQLITE_OK.
  int Intercept(TFileOp aOp, const char* aPath);

  static int Open(sqlite3_vfs* aVfs, const char* aName, sqlite3_file* aFile, int aFlags,
                  int* aOutFlags);
  // The wrapped VFS, for the calls that involve no open file.
  static sqlite3_vfs* RealOf(sqlite3_vfs* aVfs);

  sqlite3_vfs fVfs{};
  sqlite3_vfs* fReal;

  mutable std::mutex fLock;
  std::string fPathPart;
  bool fArmed = false;
  TFileFault fFault;
  int fCounts[4] = {0, 0, 0, 0};
  std::atomic<int> fFailures{0};
};

// SQLite's allocator with a counter and a fault in front. Installing it shuts
// SQLite down and starts it again, so no connection may be open when it is
// created or destroyed. Reallocations count as allocations.
class TFailingAllocator {
 public:
  TFailingAllocator();
  ~TFailingAllocator();
  TFailingAllocator(const TFailingAllocator&) = delete;
  TFailingAllocator& operator=(const TFailingAllocator&) = delete;

  // Counts from zero and fails nothing.
  void Watch();
  // Counts from zero and fails the aNth allocation from now (and, when
  // aPersistent, every later one too).
  void Arm(int aNth, bool aPersistent = false);
  void Disarm();

  int Count() const { return fCount; }
  int Failures() const { return fFailures; }

 private:
  static void* Malloc(int aSize);
  static void* Realloc(void* aOld, int aSize);
  bool Fail();

  sqlite3_mem_methods fReal{};
  std::atomic<int> fCount{0};
  std::atomic<int> fFailures{0};
  std::atomic<int> fNth{0};  // 0: fail nothing
  std::atomic<bool> fPersistent{false};
};

}  // namespace zorb::test
