/*
 * Injects failures beneath SQLite, in file calls and in memory allocation. TFaultVfs registers
 * itself as the default VFS around the previous one; the files it opens ask Intercept before a
 * read, write, sync or truncate and reach the real file only on SQLITE_OK. TFailingAllocator
 * replaces SQLite's malloc and realloc with versions that ask Fail first. Both count calls from
 * the last Watch or Arm, so a test can measure a scenario with Watch and then repeat it with the
 * nth call failing. Both change SQLite for the whole process, and their destructors put the
 * previous VFS or allocator back.
 */
#include "support/SQLiteFaults.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace zorb::test {

const char* FileOpName(TFileOp aOp) {
  switch (aOp) {
    case TFileOp::Read:
      return "Read";
    case TFileOp::Write:
      return "Write";
    case TFileOp::Sync:
      return "Sync";
    case TFileOp::Truncate:
      return "Truncate";
  }
  // Reached only by a value outside the enumeration; with no default case, compilers can warn
  // about an enumerator left out above.
  return "?";
}

const char* FailureName(TFailure aFailure) {
  return aFailure == TFailure::DiskFull ? "DiskFull" : "IOError";
}

// ---------------------------------------------------------------------------
// The VFS

namespace {

// These are extended codes with SQLITE_IOERR (10) in the low byte: SQLITE_IOERR_READ is 10 + 256 =
// 266, and 266 & 0xff is 10 again.
int IOErrorOf(TFileOp aOp) {
  switch (aOp) {
    case TFileOp::Read:
      return SQLITE_IOERR_READ;
    case TFileOp::Write:
      return SQLITE_IOERR_WRITE;
    case TFileOp::Sync:
      return SQLITE_IOERR_FSYNC;
    case TFileOp::Truncate:
      return SQLITE_IOERR_TRUNCATE;
  }
  return SQLITE_IOERR;
}

}  // namespace

// An open file: our header, then the wrapped VFS's file in the same block.
struct TFaultVfs::TFile {
  // Must stay the first member: SQLite knows the file only as a sqlite3_file*, and Of casts that
  // pointer back to the whole TFile.
  sqlite3_file Base;
  TFaultVfs* Vfs;
  const char* Path;     // valid until xClose, as SQLite promises; may be null
  sqlite3_file* Inner;  // the wrapped VFS's file

  static TFile* Of(sqlite3_file* aFile) { return reinterpret_cast<TFile*>(aFile); }
  static sqlite3_file* InnerOf(sqlite3_file* aFile) { return Of(aFile)->Inner; }
  static const sqlite3_io_methods& Calls(sqlite3_file* aFile) { return *InnerOf(aFile)->pMethods; }

  // Closes the wrapped file only. The block that holds both files was allocated by SQLite, which
  // also frees it.
  static int Close(sqlite3_file* aFile) { return Calls(aFile).xClose(InnerOf(aFile)); }

  // An injected failure returns before the wrapped file is touched, so aBuffer stays as it was.
  static int Read(sqlite3_file* aFile, void* aBuffer, int aAmount, sqlite3_int64 aOffset) {
    if (const int rc = Of(aFile)->Vfs->Intercept(TFileOp::Read, Of(aFile)->Path))
      return rc;
    return Calls(aFile).xRead(InnerOf(aFile), aBuffer, aAmount, aOffset);
  }
  // An injected failure writes nothing at all, not even a part of the data.
  static int Write(sqlite3_file* aFile, const void* aBuffer, int aAmount, sqlite3_int64 aOffset) {
    if (const int rc = Of(aFile)->Vfs->Intercept(TFileOp::Write, Of(aFile)->Path))
      return rc;
    return Calls(aFile).xWrite(InnerOf(aFile), aBuffer, aAmount, aOffset);
  }
  static int Truncate(sqlite3_file* aFile, sqlite3_int64 aSize) {
    if (const int rc = Of(aFile)->Vfs->Intercept(TFileOp::Truncate, Of(aFile)->Path))
      return rc;
    return Calls(aFile).xTruncate(InnerOf(aFile), aSize);
  }
  static int Sync(sqlite3_file* aFile, int aFlags) {
    if (const int rc = Of(aFile)->Vfs->Intercept(TFileOp::Sync, Of(aFile)->Path))
      return rc;
    return Calls(aFile).xSync(InnerOf(aFile), aFlags);
  }

  // From here to ShmUnmap the calls go straight to the wrapped file: they are not counted and
  // cannot be made to fail.
  static int FileSize(sqlite3_file* aFile, sqlite3_int64* aSize) {
    return Calls(aFile).xFileSize(InnerOf(aFile), aSize);
  }
  static int Lock(sqlite3_file* aFile, int aLevel) {
    return Calls(aFile).xLock(InnerOf(aFile), aLevel);
  }
  static int Unlock(sqlite3_file* aFile, int aLevel) {
    return Calls(aFile).xUnlock(InnerOf(aFile), aLevel);
  }
  static int CheckReservedLock(sqlite3_file* aFile, int* aResult) {
    return Calls(aFile).xCheckReservedLock(InnerOf(aFile), aResult);
  }
  static int FileControl(sqlite3_file* aFile, int aOp, void* aArg) {
    return Calls(aFile).xFileControl(InnerOf(aFile), aOp, aArg);
  }
  static int SectorSize(sqlite3_file* aFile) { return Calls(aFile).xSectorSize(InnerOf(aFile)); }
  static int DeviceCharacteristics(sqlite3_file* aFile) {
    return Calls(aFile).xDeviceCharacteristics(InnerOf(aFile));
  }
  // SQLite uses the four Shm calls for the shared index of WAL mode, and only when the method
  // table has version 2 or higher.
  static int ShmMap(sqlite3_file* aFile, int aPage, int aSize, int aExtend, void volatile** aOut) {
    return Calls(aFile).xShmMap(InnerOf(aFile), aPage, aSize, aExtend, aOut);
  }
  static int ShmLock(sqlite3_file* aFile, int aOffset, int aCount, int aFlags) {
    return Calls(aFile).xShmLock(InnerOf(aFile), aOffset, aCount, aFlags);
  }
  static void ShmBarrier(sqlite3_file* aFile) { Calls(aFile).xShmBarrier(InnerOf(aFile)); }
  static int ShmUnmap(sqlite3_file* aFile, int aDelete) {
    return Calls(aFile).xShmUnmap(InnerOf(aFile), aDelete);
  }
  // No memory-mapped pages: every read goes through Read, where it can fail.
  static int Fetch(sqlite3_file*, sqlite3_int64, int, void** aPage) {
    *aPage = nullptr;
    // A null page together with SQLITE_OK is not an error: it tells SQLite that nothing is mapped,
    // and it uses xRead instead.
    return SQLITE_OK;
  }
  // xUnfetch exists from version 3 on; the test keeps an older wrapped file from being called
  // through a missing pointer.
  static int Unfetch(sqlite3_file* aFile, sqlite3_int64 aOffset, void* aPage) {
    return Calls(aFile).iVersion >= 3 ? Calls(aFile).xUnfetch(InnerOf(aFile), aOffset, aPage)
                                      : SQLITE_OK;
  }

  // One table per method version, so SQLite calls only what the wrapped file has.
  static constexpr sqlite3_io_methods Methods(int aVersion) {
    // SQLite checks iVersion before it uses the Shm calls (2) or Fetch and Unfetch (3), so the
    // later entries of a lower table go unused.
    return {aVersion,
            Close,
            Read,
            Write,
            Truncate,
            Sync,
            FileSize,
            Lock,
            Unlock,
            CheckReservedLock,
            FileControl,
            SectorSize,
            DeviceCharacteristics,
            ShmMap,
            ShmLock,
            ShmBarrier,
            ShmUnmap,
            Fetch,
            Unfetch};
  }
  static const sqlite3_io_methods kMethods[3];
};

// The table for version v is at index v - 1. It is defined outside the class because Methods
// cannot be evaluated at compile time until TFile is complete. Open files keep pointers into it.
constexpr sqlite3_io_methods TFaultVfs::TFile::kMethods[3] = {Methods(1), Methods(2), Methods(3)};

// The wrapped VFS must be passed its own sqlite3_vfs, not ours, since it may read its own pAppData
// and sizes from it.
sqlite3_vfs* TFaultVfs::RealOf(sqlite3_vfs* aVfs) {
  return static_cast<TFaultVfs*>(aVfs->pAppData)->fReal;
}

TFaultVfs::TFaultVfs() : fReal(sqlite3_vfs_find(nullptr)) {
  if (!fReal) {
    throw std::runtime_error("SQLite has no default VFS");
  }
  // Starts from a copy so that fields not set below, such as the longest path name, keep the real
  // VFS's values.
  fVfs = *fReal;
  // Never claims more than the real VFS offers, nor more than is forwarded here: 2 stays 2, 4
  // becomes 3.
  fVfs.iVersion = fReal->iVersion < 3 ? fReal->iVersion : 3;
  // SQLite allocates this many bytes per file, so there must be room for both parts: with a
  // 32-byte TFile and a real file of 120 bytes, 152.
  fVfs.szOsFile = static_cast<int>(sizeof(TFile)) + fReal->szOsFile;
  fVfs.pNext = nullptr;
  fVfs.zName = kName;
  // The callbacks are plain C functions and find the object through this pointer, so it must stay
  // at its address while registered.
  fVfs.pAppData = this;
  fVfs.xOpen = &TFaultVfs::Open;
  fVfs.xDelete = [](sqlite3_vfs* aVfs, const char* aName, int aSync) {
    return RealOf(aVfs)->xDelete(RealOf(aVfs), aName, aSync);
  };
  fVfs.xAccess = [](sqlite3_vfs* aVfs, const char* aName, int aFlags, int* aResult) {
    return RealOf(aVfs)->xAccess(RealOf(aVfs), aName, aFlags, aResult);
  };
  fVfs.xFullPathname = [](sqlite3_vfs* aVfs, const char* aName, int aSize, char* aOut) {
    return RealOf(aVfs)->xFullPathname(RealOf(aVfs), aName, aSize, aOut);
  };
  fVfs.xDlOpen = [](sqlite3_vfs* aVfs, const char* aName) {
    return RealOf(aVfs)->xDlOpen(RealOf(aVfs), aName);
  };
  fVfs.xDlError = [](sqlite3_vfs* aVfs, int aSize, char* aOut) {
    RealOf(aVfs)->xDlError(RealOf(aVfs), aSize, aOut);
  };
  fVfs.xDlSym = [](sqlite3_vfs* aVfs, void* aHandle, const char* aSymbol) {
    return RealOf(aVfs)->xDlSym(RealOf(aVfs), aHandle, aSymbol);
  };
  fVfs.xDlClose = [](sqlite3_vfs* aVfs, void* aHandle) {
    RealOf(aVfs)->xDlClose(RealOf(aVfs), aHandle);
  };
  fVfs.xRandomness = [](sqlite3_vfs* aVfs, int aSize, char* aOut) {
    return RealOf(aVfs)->xRandomness(RealOf(aVfs), aSize, aOut);
  };
  fVfs.xSleep = [](sqlite3_vfs* aVfs, int aMicroseconds) {
    return RealOf(aVfs)->xSleep(RealOf(aVfs), aMicroseconds);
  };
  fVfs.xCurrentTime = [](sqlite3_vfs* aVfs, double* aNow) {
    return RealOf(aVfs)->xCurrentTime(RealOf(aVfs), aNow);
  };
  fVfs.xGetLastError = [](sqlite3_vfs* aVfs, int aSize, char* aOut) {
    return RealOf(aVfs)->xGetLastError(RealOf(aVfs), aSize, aOut);
  };
  // The fields below exist only from the given version on, so they are forwarded only when the
  // real VFS has them.
  if (fVfs.iVersion >= 2) {
    fVfs.xCurrentTimeInt64 = [](sqlite3_vfs* aVfs, sqlite3_int64* aNow) {
      return RealOf(aVfs)->xCurrentTimeInt64(RealOf(aVfs), aNow);
    };
  }
  if (fVfs.iVersion >= 3) {
    fVfs.xSetSystemCall = [](sqlite3_vfs* aVfs, const char* aName, sqlite3_syscall_ptr aCall) {
      return RealOf(aVfs)->xSetSystemCall(RealOf(aVfs), aName, aCall);
    };
    fVfs.xGetSystemCall = [](sqlite3_vfs* aVfs, const char* aName) {
      return RealOf(aVfs)->xGetSystemCall(RealOf(aVfs), aName);
    };
    fVfs.xNextSystemCall = [](sqlite3_vfs* aVfs, const char* aName) {
      return RealOf(aVfs)->xNextSystemCall(RealOf(aVfs), aName);
    };
  }
  // The 1 makes this the default VFS, so connections opened without a VFS name go through it.
  if (sqlite3_vfs_register(&fVfs, 1) != SQLITE_OK) {
    throw std::runtime_error("the fault VFS cannot be registered");
  }
}

// Connections opened through this VFS must be closed before, as their files still point to this
// object. Registering fReal again only makes it the default once more.
TFaultVfs::~TFaultVfs() {
  sqlite3_vfs_unregister(&fVfs);
  sqlite3_vfs_register(fReal, 1);
}

int TFaultVfs::Open(sqlite3_vfs* aVfs, const char* aName, sqlite3_file* aFile, int aFlags,
                    int* aOutFlags) {
  sqlite3_vfs* real = RealOf(aVfs);
  TFile* file = TFile::Of(aFile);
  // Cleared before anything can fail: SQLite calls xClose on a file whose methods are set, and the
  // block may hold leftovers.
  file->Base.pMethods = nullptr;
  file->Vfs = static_cast<TFaultVfs*>(aVfs->pAppData);
  file->Path = aName;
  // The wrapped file begins right behind the header, in the space that szOsFile added for it.
  file->Inner = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = real->xOpen(real, aName, file->Inner, aFlags, aOutFlags);
  // SQLite closes a file whose methods are set, also after a failed open.
  if (file->Inner->pMethods) {
    // Clamps the version to 1..3 and picks the matching table: 0 and 1 give index 0, 2 gives 1, 3
    // and above give 2.
    const int version = file->Inner->pMethods->iVersion;
    file->Base.pMethods = &TFile::kMethods[(version < 1 ? 1 : version > 3 ? 3 : version) - 1];
  }
  return rc;
}

// Counts without failing anything; an empty aPathPart counts the calls on all files.
void TFaultVfs::Watch(const std::string& aPathPart) {
  std::lock_guard guard(fLock);
  fPathPart = aPathPart;
  fArmed = false;
  std::fill(std::begin(fCounts), std::end(fCounts), 0);
  fFailures = 0;
}

// The counters restart here, so Nth counts matching calls from this point and not from the opening
// of the file.
void TFaultVfs::Arm(const TFileFault& aFault) {
  std::lock_guard guard(fLock);
  fPathPart = aFault.PathPart;
  fFault = aFault;
  fArmed = true;
  std::fill(std::begin(fCounts), std::end(fCounts), 0);
  fFailures = 0;
}

// Counters and path filter stay, so Count can still be read and goes on counting.
void TFaultVfs::Disarm() {
  std::lock_guard guard(fLock);
  fArmed = false;
}

int TFaultVfs::Count(TFileOp aOp) const {
  std::lock_guard guard(fLock);
  return fCounts[static_cast<int>(aOp)];
}

int TFaultVfs::Intercept(TFileOp aOp, const char* aPath) {
  std::lock_guard guard(fLock);
  // A plain substring test: test.db also matches test.db-journal and test.db-wal. A file without a
  // name matches only when the filter is empty.
  if (!fPathPart.empty() && (!aPath || !std::strstr(aPath, fPathPart.c_str())))
    return SQLITE_OK;
  // Counted before the test for an armed fault, so Watch sees the same numbers that Nth refers to
  // later.
  const int count = ++fCounts[static_cast<int>(aOp)];
  if (!fArmed || aOp != fFault.Op)
    return SQLITE_OK;
  // With Nth = 3, calls 1 and 2 pass and call 3 fails; call 4 fails only if the fault is
  // persistent.
  if (count != fFault.Nth && !(fFault.Persistent && count > fFault.Nth))
    return SQLITE_OK;
  ++fFailures;
  return fFault.Failure == TFailure::DiskFull ? SQLITE_FULL : IOErrorOf(aOp);
}

// ---------------------------------------------------------------------------
// The allocator

namespace {

// SQLite's allocation hooks carry no user pointer, so the static functions find their object here.
// That allows one TFailingAllocator at a time.
TFailingAllocator* gAllocator = nullptr;

}  // namespace

TFailingAllocator::TFailingAllocator() {
  // A VFS registered as the default stays the default across the restart.
  sqlite3_vfs* defaultVfs = sqlite3_vfs_find(nullptr);
  // SQLite accepts a new allocator only while it is shut down, so all connections must be closed
  // before this object is made, and again before it is destroyed.
  sqlite3_shutdown();
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &fReal) != SQLITE_OK) {
    throw std::runtime_error("SQLite's allocator cannot be read");
  }
  // The remaining methods stay the real ones; xFree can release the memory because Malloc and
  // Realloc get it from the same allocator.
  sqlite3_mem_methods methods = fReal;
  methods.xMalloc = &TFailingAllocator::Malloc;
  methods.xRealloc = &TFailingAllocator::Realloc;
  // Set before sqlite3_initialize, which already allocates through Malloc.
  gAllocator = this;
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK ||
      sqlite3_initialize() != SQLITE_OK) {
    gAllocator = nullptr;
    throw std::runtime_error("the failing allocator cannot be installed");
  }
  // sqlite3_initialize makes the platform's own VFS the default, so the earlier choice is
  // registered again.
  if (defaultVfs)
    sqlite3_vfs_register(defaultVfs, 1);
}

TFailingAllocator::~TFailingAllocator() {
  sqlite3_vfs* defaultVfs = sqlite3_vfs_find(nullptr);
  sqlite3_shutdown();
  sqlite3_config(SQLITE_CONFIG_MALLOC, &fReal);
  // Cleared only after the real methods are back, when SQLite no longer calls Malloc or Realloc of
  // this class.
  gAllocator = nullptr;
  sqlite3_initialize();
  if (defaultVfs)
    sqlite3_vfs_register(defaultVfs, 1);
}

void TFailingAllocator::Watch() {
  fNth = 0;
  fCount = 0;
  fFailures = 0;
}

// fNth is zeroed first and set last, so the counters and fPersistent are in place before Fail can
// act on them. An aNth of 0 or less makes nothing fail.
void TFailingAllocator::Arm(int aNth, bool aPersistent) {
  fNth = 0;
  fCount = 0;
  fFailures = 0;
  fPersistent = aPersistent;
  fNth = aNth;
}

void TFailingAllocator::Disarm() {
  fNth = 0;
}

// Counts every call, also when nothing is armed. With fNth = 2 the first call passes, the second
// fails, and later ones fail only if fPersistent is set.
bool TFailingAllocator::Fail() {
  const int count = ++fCount;
  const int nth = fNth;
  if (nth <= 0 || count < nth || (count > nth && !fPersistent))
    return false;
  ++fFailures;
  return true;
}

// A null pointer is how SQLite learns that memory ran out; it normally reports this as
// SQLITE_NOMEM.
void* TFailingAllocator::Malloc(int aSize) {
  return gAllocator->Fail() ? nullptr : gAllocator->fReal.xMalloc(aSize);
}

// On an injected failure aOld is neither freed nor moved, so it still belongs to the caller, as
// with C's realloc.
void* TFailingAllocator::Realloc(void* aOld, int aSize) {
  return gAllocator->Fail() ? nullptr : gAllocator->fReal.xRealloc(aOld, aSize);
}

}  // namespace zorb::test
