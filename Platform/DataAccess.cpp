/*
 * Gives queries, cursors, commands and transactions one interface over two databases, SQLite and
 * PostgreSQL. A connection looks its definition up by name when opened and then holds either an
 * SQLite handle or a TPgConnection, and the other classes branch on which. On the SQLite side a
 * query or parameterised command gets the handle from ReadyHandle, which first finishes a rollback
 * that failed earlier, then leases a prepared statement, binds and steps. TDBQuery copies the
 * whole result, TDBCursor moves through it row by row, and both hand cells to TDBField for
 * conversion. The connection must outlive its users, whose calls must not overlap.
 */
#include "Platform/DataAccess.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "Platform/AsciiText.h"
#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/PgConnection.h"
#include "Platform/PgResult.h"
#include "Platform/TextConversions.h"

namespace zorb {

namespace {

// How long SQLite keeps retrying a lock held by another connection before the call fails with
// SQLITE_BUSY: ten seconds.
constexpr int kBusyTimeoutMs = 10000;

// Refuses a database path that SQLite would open and then fail on at every
// write, or fail on with nothing but "unable to open database file": one
// longer than SQLite takes, one that is no regular file (a device, a FIFO, a
// folder), and, when aWriting, one in a folder where SQLite cannot create
// its journal.
void CheckDatabasePath(const std::string& aPath, bool aWriting) {
  namespace fs = std::filesystem;
  std::error_code error;
  // The length is taken from the absolute, normalised path, because a short relative name inside a
  // deep folder can still exceed the limit. If the path cannot be made absolute, full is empty and
  // both checks built on it are skipped.
  const fs::path full = fs::absolute(aPath, error).lexically_normal();
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (!error && vfs && full.native().size() > static_cast<std::size_t>(vfs->mxPathname)) {
    throw EDatabaseError(SQLITE_CANTOPEN, "The database path is " +
                                              std::to_string(full.native().size()) +
                                              " characters long; SQLite takes at most " +
                                              std::to_string(vfs->mxPathname));
  }
  // A path that does not exist passes here: whether the file may be created depends on the open
  // mode, and SQLite answers that. Symbolic links are followed, so a link to a regular file is
  // accepted.
  const fs::file_status status = fs::status(aPath, error);
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    throw EDatabaseError(SQLITE_CANTOPEN, "'" + aPath + "' is not a regular file");
  }
  const fs::path folder = full.parent_path();
  // errno is compared right after access, before another call can change it. A failure for any
  // other reason is left for SQLite to report.
  if (aWriting && fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) != 0 &&
      (errno == EACCES || errno == EROFS || errno == EPERM)) {
    throw EDatabaseError(SQLITE_READONLY, "The folder '" + folder.string() +
                                              "' of the database cannot be written; SQLite "
                                              "keeps the database's journal there");
  }
}

// Reads the code and message of the connection's latest failure, so it must run before another
// call on aHandle replaces them.
[[noreturn]] void RaiseSQLiteError(sqlite3* aHandle) {
  throw EDatabaseError(sqlite3_extended_errcode(aHandle), sqlite3_errmsg(aHandle));
}

// ROW and DONE are how sqlite3_step reports success, so the result of a step can be passed in as
// it is.
void Check(sqlite3* aHandle, int aResult) {
  if (aResult != SQLITE_OK && aResult != SQLITE_ROW && aResult != SQLITE_DONE) {
    RaiseSQLiteError(aHandle);
  }
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* aStmt) const { sqlite3_finalize(aStmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Prepares the first statement at aText; aTail receives the rest. Null for
// text holding only blanks or comments.
Statement Prepare(sqlite3* aHandle, const char* aText, const char** aTail) {
  sqlite3_stmt* stmt = nullptr;
  // When preparing fails SQLite sets stmt to null, so the exception leaves nothing to finalize.
  Check(aHandle, sqlite3_prepare_v2(aHandle, aText, -1, &stmt, aTail));
  return Statement(stmt);
}

bool IsBlank(const char* aText) {
  for (; *aText; ++aText) {
    if (*aText != ' ' && *aText != '\t' && *aText != '\r' && *aText != '\n' && *aText != ';') {
      return false;
    }
  }
  return true;
}

// Prepares aText, which must hold exactly one statement.
Statement PrepareOne(sqlite3* aHandle, const std::string& aText, const char* aWhat) {
  const char* tail = nullptr;
  Statement stmt = Prepare(aHandle, aText.c_str(), &tail);
  if (!stmt) {
    throw Exception(std::string(aWhat) + " holds no statement");
  }
  // SQLite compiles the first statement and leaves tail just behind it: "select 1; " leaves a
  // blank and passes, while "select 1; select 2" is refused instead of silently losing its second
  // half.
  if (tail && !IsBlank(tail)) {
    throw Exception(std::string(aWhat) + " runs one statement, not several");
  }
  return stmt;
}

// A number in text, after leading blanks; false when the text holds anything
// else or the number does not fit T.
template <typename T>
bool TryParseNumber(std::string_view aText, T& aValue) {
  // from_chars ignores the locale and takes no leading plus: "  42" gives 42, while "42 ", "+42",
  // "4x" and the empty text fail.
  const char* first = aText.data();
  const char* last = first + aText.size();
  while (first < last && *first == ' ')
    ++first;
  const auto [end, error] = std::from_chars(first, last, aValue);
  return error == std::errc() && end == last;
}

// Whether a double's whole part is a 64-bit integer; never for NaN. 2^63 is
// exactly representable, and the next double below -2^63 is far below it.
bool FitsInt64(double aValue) {
  return aValue >= -9223372036854775808.0 && aValue < 9223372036854775808.0;
}

// Gives the shortest text that reads back as the same double, whatever the locale: 0.1 gives
// "0.1". The longest such text has 24 characters, so the buffer is large enough.
std::string FloatToText(double aValue) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, aValue);
  return error == std::errc() ? std::string(text, end) : std::string();
}

}  // namespace

// ---------------------------------------------------------------------------
// Kept statements

class TDBConnection::TStatementLease {
 public:
  // The statement of aText: the kept one, taken out of the connection's
  // keeping while on loan, or a new one. aWhat names the caller in errors.
  TStatementLease(TDBConnection& aConnection, sqlite3* aHandle, const std::string& aText,
                  const char* aWhat)
      : fConnection(aConnection) {
    std::vector<TKeptStatement>& kept = fConnection.fKept;
    // Searched from the back, where the statements returned last are.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      if (it->Text == aText) {
        fText = std::move(it->Text);
        fStatement = it->Statement;
        // A reverse iterator's base lies one past its element, so next(it).base() points at the
        // element itself. With the statement out of the list, a nested run of the same text
        // prepares its own instead of disturbing one that is halfway through its rows.
        kept.erase(std::next(it).base());
        return;
      }
    }
    fStatement = PrepareOne(aHandle, aText, aWhat).release();
    fText = aText;
  }
  TStatementLease(const TStatementLease&) = delete;
  TStatementLease& operator=(const TStatementLease&) = delete;

  // Reset and cleared, so that the statement holds no read transaction and
  // no values; kept unless the connection closed meanwhile or holds the same
  // text again (a run nested in this one kept it), the least recently used
  // statement making room.
  ~TStatementLease() {
    sqlite3_reset(fStatement);
    sqlite3_clear_bindings(fStatement);
    std::vector<TKeptStatement>& kept = fConnection.fKept;
    // After a Close the connection's handle is null or a newer one. The old one, closed with
    // sqlite3_close_v2, lives on until its last statement is finalized, so its address cannot have
    // been reused and the comparison holds.
    const bool same = fConnection.fHandle == sqlite3_db_handle(fStatement);
    bool twice = false;
    for (const TKeptStatement& other : kept)
      twice = twice || other.Text == fText;
    if (!same || twice) {
      sqlite3_finalize(fStatement);
      return;
    }
    try {
      if (kept.size() >= kKeptStatements) {
        // Statements come back at the end of the list, which makes the front the one unused
        // longest.
        sqlite3_finalize(kept.front().Statement);
        kept.erase(kept.begin());
      }
      kept.push_back({std::move(fText), fStatement});
    } catch (...) {
      sqlite3_finalize(fStatement);  // out of memory: not kept
    }
  }

  sqlite3_stmt* get() const { return fStatement; }

 private:
  TDBConnection& fConnection;
  std::string fText;
  sqlite3_stmt* fStatement = nullptr;
};

// Statements on loan are not in fKept. When Close calls this, their leases finalize them later, on
// finding that the handle no longer matches.
void TDBConnection::FinalizeKeptStatements() noexcept {
  if (fPg)
    fPg->ForgetKeptStatements();
  for (const TKeptStatement& kept : fKept)
    sqlite3_finalize(kept.Statement);
  fKept.clear();
}

// Runs one statement without parameters through the kept ones, so that repeated begins and commits
// are not prepared anew. Rows are stepped over; what ends the loop is DONE or an error, which
// Check raises.
void TDBConnection::RunKept(sqlite3* aHandle, const std::string& aText) {
  const TStatementLease stmt(*this, aHandle, aText, "A transaction statement");
  int step;
  while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  Check(aHandle, step);
}

namespace {

// Binds every parameter of aStmt from aParams; raises for one that is missing.
void BindParams(sqlite3* aHandle, sqlite3_stmt* aStmt, const TDBParams& aParams) {
  const int count = sqlite3_bind_parameter_count(aStmt);
  // SQLite numbers parameters from 1 and gives a repeated name one number, so ":Id" used twice is
  // bound once. Number 1 is looked for first at position 0 of aParams.
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(aStmt, i);
    // SQLite reports the name with its prefix, as in ":Id"; the first character is dropped to
    // compare it with the caller's "Id". A plain "?" has no name.
    const std::string_view bare = name ? std::string_view(name + 1) : std::string_view();
    const TDBParam* param = aParams.Find(bare, static_cast<std::size_t>(i - 1));
    if (!param) {
      throw Exception("Parameter '" + std::string(bare) + "' not found");
    }
    const TDBValue& value = param->StoredValue();
    int result = SQLITE_OK;
    if (const auto* v = std::get_if<std::int64_t>(&value)) {
      result = sqlite3_bind_int64(aStmt, i, *v);
    } else if (const auto* d = std::get_if<double>(&value)) {
      result = sqlite3_bind_double(aStmt, i, *d);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
      // The parameter outlives the run: the statement's bindings are cleared
      // before the lease ends.
      result = sqlite3_bind_text(aStmt, i, s->data(), static_cast<int>(s->size()), SQLITE_STATIC);
    } else {
      result = sqlite3_bind_null(aStmt, i);
    }
    Check(aHandle, result);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection definitions

std::optional<std::string> TConnectionDef::Param(const std::string& aName) const {
  // Each entry is split at its first "=", so a value may hold more of them: "database=/data/a=b"
  // gives "/data/a=b". The first entry with the name wins, and one without "=" is passed over.
  for (const std::string& param : Params) {
    const auto eq = param.find('=');
    if (eq != std::string::npos && SameTextAscii(param.substr(0, eq), aName)) {
      return param.substr(eq + 1);
    }
  }
  return std::nullopt;
}

// Returns a copy, since another thread may replace or delete the entry once the lock is released.
std::optional<TConnectionDef> TConnectionManager::FindConnectionDef(
    const std::string& aName) const {
  std::lock_guard guard(fLock);
  const auto it = fDefs.find(LowerCaseAscii(aName));
  if (it == fDefs.end())
    return std::nullopt;
  return it->second;
}

void TConnectionManager::AddConnectionDef(const std::string& aName, const std::string& aDriverID,
                                          const std::vector<std::string>& aParams) {
  std::lock_guard guard(fLock);
  // The lower-case key lets names match in any ASCII case, and adding a known name replaces its
  // definition. The caller's spelling is kept inside the definition.
  fDefs[LowerCaseAscii(aName)] = TConnectionDef{aName, aDriverID, aParams};
}

void TConnectionManager::DeleteConnectionDef(const std::string& aName) {
  std::lock_guard guard(fLock);
  fDefs.erase(LowerCaseAscii(aName));
}

TConnectionManager& ConnectionManager() {
  // Created by the first call; the language lets several threads make that call at once.
  static TConnectionManager manager;
  return manager;
}

bool IsPostgreSQLUri(std::string_view aDatabase) {
  for (const std::string_view scheme : {"postgresql://", "postgres://"}) {
    if (aDatabase.size() >= scheme.size() &&
        SameTextAscii(aDatabase.substr(0, scheme.size()), scheme))
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Connection

TDBConnection::TDBConnection() = default;

TDBConnection::~TDBConnection() {
  Close();
}

void TDBConnection::Open() {
  // An open connection stays as it is, even if its definition has been replaced since.
  if (Connected())
    return;
  const auto def = ConnectionManager().FindConnectionDef(fConnectionDefName);
  if (!def) {
    throw Exception("Connection definition [" + fConnectionDefName + "] is not found");
  }
  // A PostgreSQL URI as the database outranks the driver name SQLite, so it goes to OpenPg and is
  // not treated as a file path below.
  if (SameTextAscii(def->DriverID, "PG") ||
      (SameTextAscii(def->DriverID, "SQLite") &&
       IsPostgreSQLUri(def->Param("database").value_or("")))) {
    OpenPg(*def);
    return;
  }
  if (!SameTextAscii(def->DriverID, "SQLite")) {
    throw Exception("Driver [" + def->DriverID + "] is not supported");
  }
  const std::string path = def->Param("database").value_or("");
  // SQLite would open a throw-away temporary database for an empty name.
  if (path.empty()) {
    throw Exception("Connection definition [" + fConnectionDefName + "] names no database file");
  }
  const std::string openMode = LowerCaseAscii(def->Param("OpenMode").value_or("CreateUTF8"));
  int flags = 0;
  if (openMode == "createutf8") {
    flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  } else if (openMode == "readwrite") {
    flags = SQLITE_OPEN_READWRITE;
  } else if (openMode == "readonly") {
    flags = SQLITE_OPEN_READONLY;
  } else {
    throw Exception("Connection definition [" + fConnectionDefName + "] has an unknown OpenMode");
  }
  CheckDatabasePath(path, openMode != "readonly");
  // The owner serialises every use of the connection, so SQLite's own
  // per-call mutex would only cost time.
  flags |= SQLITE_OPEN_NOMUTEX;
  const auto sharedCache = def->Param("SharedCache");
  // The private cache is requested outright, so a process-wide shared-cache setting does not
  // change what this connection gets.
  flags |= (sharedCache && SameTextAscii(*sharedCache, "True")) ? SQLITE_OPEN_SHAREDCACHE
                                                                : SQLITE_OPEN_PRIVATECACHE;
  sqlite3* handle = nullptr;
  const int result = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // sqlite3_open_v2 usually hands back a handle even when it fails, and that handle must be
  // closed. The guard does so on each throw below until release passes it to fHandle, so a failed
  // Open leaves the connection closed.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(handle, sqlite3_close_v2);
  if (result != SQLITE_OK) {
    if (!handle)
      throw EDatabaseError(result, sqlite3_errstr(result));
    RaiseSQLiteError(handle);
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  // A file opened read-only would fail every later write: refuse it now.
  if (openMode != "readonly" && sqlite3_db_readonly(handle, "main") == 1) {
    throw EDatabaseError(SQLITE_READONLY, "attempt to write a readonly database");
  }
  // Reading the schema proves the file is an SQLite database; nothing is written.
  Check(handle,
        sqlite3_exec(handle, "select count(*) from sqlite_master", nullptr, nullptr, nullptr));
  if (const auto sync = def->Param("Synchronous")) {
    const std::string mode = LowerCaseAscii(*sync);
    if (mode == "off" || mode == "normal" || mode == "full" || mode == "extra") {
      Check(handle, sqlite3_exec(handle, ("PRAGMA synchronous = " + mode).c_str(), nullptr, nullptr,
                                 nullptr));
    }
  }
  fDatabasePath = path;
  fHandle = guard.release();
}

namespace {

// An absent parameter gives the default. One that is present must be a whole number from 0 up that
// fits an int, so "-1", "5s" and an empty value raise.
int IntegerParam(const TConnectionDef& aDef, const std::string& aName, int aDefault) {
  const auto text = aDef.Param(aName);
  if (!text)
    return aDefault;
  int value = 0;
  if (!TryParseNumber(*text, value) || value < 0) {
    throw Exception("Connection definition [" + aDef.Name + "] has an invalid " + aName + " '" +
                    *text + "'");
  }
  return value;
}

}  // namespace

void TDBConnection::OpenPg(const TConnectionDef& aDef) {
  TPgConnection::TSettings settings;
  settings.Database = aDef.Param("database").value_or("");
  if (settings.Database.empty()) {
    throw Exception("Connection definition [" + fConnectionDefName + "] names no database");
  }
  settings.StatementTimeoutMs = IntegerParam(aDef, "StatementTimeout", settings.StatementTimeoutMs);
  // A configured 0 becomes 1.
  settings.ReconnectAttempts =
      std::max(1, IntegerParam(aDef, "ReconnectAttempts", settings.ReconnectAttempts));
  fPg = std::make_unique<TPgConnection>(settings);
  fDatabasePath = settings.Database;
}

// On the SQLite side a statement on loan to a running query or an open cursor is not counted.
std::size_t TDBConnection::KeptStatementCount() const {
  return fPg ? fPg->KeptStatementCount() : fKept.size();
}

// Kept statements go first, while their connection still exists. sqlite3_close_v2 accepts
// statements still on loan to a cursor and frees the connection with the last of them, where
// sqlite3_close would refuse. A pending rollback belongs to the old handle and is forgotten with
// it.
void TDBConnection::Close() {
  FinalizeKeptStatements();
  fPg.reset();
  if (fHandle) {
    sqlite3_close_v2(fHandle);
    fHandle = nullptr;
  }
  fRollbackPending = false;
}

// New work on SQLite starts here. A rollback that failed in TDBTransaction::Rollback is tried
// again first, so that nothing joins a transaction that was to be undone; if it fails again this
// raises and the flag stays set. With autocommit on, the transaction has ended already and the
// flag is just cleared.
sqlite3* TDBConnection::ReadyHandle() {
  sqlite3* handle = Handle();
  if (fRollbackPending) {
    if (!sqlite3_get_autocommit(handle)) {
      Check(handle, sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr));
    }
    fRollbackPending = false;
  }
  return handle;
}

sqlite3* TDBConnection::Handle() const {
  if (!fHandle) {
    throw Exception("Connection [" + fConnectionDefName +
                    (fPg ? "] is not an SQLite connection" : "] is not open"));
  }
  return fHandle;
}

// ---------------------------------------------------------------------------
// Rows and fields

namespace {

// Column aColumn of aStmt's current row, its text pointing into the statement.
// The column's value is looked up once and read directly: the connection is
// opened without SQLite's mutex and serialised by its owner, which is what
// reading a statement's value outside the sqlite3_column_* calls needs, and
// it spares their checks on every call (a third of a row's reading time).
TDBCell ReadCell(sqlite3_stmt* aStmt, int aColumn) {
  // Text is not copied: the view holds until the statement is stepped again or reset.
  TDBCell cell;
  sqlite3_value* value = sqlite3_column_value(aStmt, aColumn);
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      cell.Type = TDBCell::TType::Integer;
      cell.Integer = sqlite3_value_int64(value);
      break;
    case SQLITE_FLOAT:
      cell.Type = TDBCell::TType::Float;
      cell.Float = sqlite3_value_double(value);
      break;
    case SQLITE_NULL:
      break;
    default: {
      // Text and blobs alike, as their bytes.
      const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
      const auto length = static_cast<std::size_t>(sqlite3_value_bytes(value));
      cell.Type = TDBCell::TType::Text;
      cell.Text = bytes ? std::string_view(bytes, length) : std::string_view();
    }
  }
  return cell;
}

// The column names of aStmt, read after its first step: a kept statement that
// SQLite prepared again for a changed schema may have other columns now.
void ReadFieldNames(sqlite3_stmt* aStmt, std::vector<std::string>& aNames) {
  const int columns = sqlite3_column_count(aStmt);
  aNames.clear();
  aNames.reserve(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    aNames.emplace_back(sqlite3_column_name(aStmt, c));
  }
}

[[noreturn]] void RaiseNoCurrentRow() {
  throw Exception("Query has no current row");
}

}  // namespace

// The field holds the row source and a column number, not a value. It reads whichever row is
// current when asked, so it can be kept across Next but must not outlive the source.
TDBField IDBRowSource::Fields(int aIndex) const {
  if (aIndex < 0 || aIndex >= FieldCount()) {
    throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
  }
  return TDBField(*this, aIndex);
}

int IDBRowSource::FindField(const std::string& aName) const {
  const int count = FieldCount();
  // With duplicate names, as a join can produce, the leftmost column is found.
  for (int i = 0; i < count; ++i) {
    if (SameTextAscii(FieldName(i), aName))
      return i;
  }
  return -1;
}

TDBField IDBRowSource::FieldByName(const std::string& aName) const {
  const int index = FindField(aName);
  if (index < 0) {
    throw EDatabaseError(SQLITE_ERROR, "Field '" + aName + "' not found");
  }
  return TDBField(*this, index);
}

void TDBField::RaiseConversion(const TDBCell& aCell, const std::string& aProblem) const {
  // AsString converts each cell type without coming back here, so there is no recursion. It reads
  // the cell again, so the row must still be current.
  const std::string value = aCell.Type == TDBCell::TType::Text   ? "'" + AsString() + "'"
                            : aCell.Type == TDBCell::TType::Null ? std::string("NULL")
                                                                 : AsString();
  throw EConvertError(value + " in column " + FieldName() + " " + aProblem);
}

// Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2. Text must be a whole number, so
// the text "2.9" raises, and NULL gives 0.
std::int64_t TDBField::AsLargeInt() const {
  const TDBCell cell = fRow->Cell(fIndex);
  switch (cell.Type) {
    case TDBCell::TType::Integer:
      return cell.Integer;
    case TDBCell::TType::Float:
      // Tested before the cast, which is undefined for NaN or a double outside the range.
      if (!FitsInt64(cell.Float))
        RaiseConversion(cell, "is out of the 64-bit integer range");
      return static_cast<std::int64_t>(cell.Float);
    case TDBCell::TType::Text: {
      std::int64_t value = 0;
      if (!TryParseNumber(cell.Text, value))
        RaiseConversion(cell, "is not a valid integer value");
      return value;
    }
    case TDBCell::TType::Null:
      break;
  }
  return 0;
}

// AsLargeInt converts and this narrows: 3000000000 passes there and raises here, being above
// 2147483647.
std::int32_t TDBField::AsInteger() const {
  const std::int64_t value = AsLargeInt();
  if (value < INT32_MIN || value > INT32_MAX)
    RaiseConversion(fRow->Cell(fIndex), "is out of the integer range");
  return static_cast<std::int32_t>(value);
}

double TDBField::AsFloat() const {
  const TDBCell cell = fRow->Cell(fIndex);
  switch (cell.Type) {
    case TDBCell::TType::Integer:
      return static_cast<double>(cell.Integer);
    case TDBCell::TType::Float:
      return cell.Float;
    case TDBCell::TType::Text: {
      double value = 0.0;
      if (!TryParseNumber(cell.Text, value))
        RaiseConversion(cell, "is not a valid floating point value");
      return value;
    }
    case TDBCell::TType::Null:
      break;
  }
  return 0.0;
}

Currency TDBField::AsCurrency() const {
  const TDBCell cell = fRow->Cell(fIndex);
  // Currency counts ten-thousandths, so 12 becomes raw 120000. Whole numbers are scaled as
  // integers because doubles stop being exact for all of them above 2^53. kLimit, 922337203685477,
  // is the largest that can be multiplied by 10000 without overflow.
  if (cell.Type == TDBCell::TType::Integer) {
    constexpr std::int64_t kLimit = INT64_MAX / 10000;
    if (cell.Integer > kLimit || cell.Integer < -kLimit)
      RaiseConversion(cell, "is out of the currency range");
    return Currency::FromRaw(cell.Integer * 10000);
  }
  // Floats, text and NULL follow AsFloat's rules. A failure in FromDouble is raised anew so that
  // the message names the column and its value.
  const double value = AsFloat();
  try {
    return Currency::FromDouble(value);
  } catch (const EConvertError&) {
    RaiseConversion(cell, "is out of the currency range");
  }
}

TDateTime TDBField::AsDateTime() const {
  const TDBCell cell = fRow->Cell(fIndex);
  // Text is read as an ISO date and time. A number is taken as the TDateTime itself, and NULL
  // gives 0.0.
  if (cell.Type == TDBCell::TType::Text) {
    TDateTime result = 0.0;
    if (!TryISOTextToDateTime(cell.Text, result))
      RaiseConversion(cell, "is not a valid date and time");
    return result;
  }
  return AsFloat();
}

std::string TDBField::AsString() const {
  const TDBCell cell = fRow->Cell(fIndex);
  switch (cell.Type) {
    case TDBCell::TType::Integer:
      return std::to_string(cell.Integer);
    case TDBCell::TType::Float:
      return FloatToText(cell.Float);
    case TDBCell::TType::Text:
      return std::string(cell.Text);
    case TDBCell::TType::Null:
      break;
  }
  return std::string();
}

bool TDBField::AsBoolean() const {
  const TDBCell cell = fRow->Cell(fIndex);
  if (cell.Type == TDBCell::TType::Integer)
    return cell.Integer != 0;  // what its decimal text reads as, without the text
  static const TFormatSettings kStoredForm;
  bool value = false;
  // Text that TryStrToBool cannot read gives false instead of an error, unlike the numeric
  // conversions.
  return TryStrToBool(AsString(), value, kStoredForm) && value;
}

void TDBField::ReadString(std::string& aTarget) const {
  const TDBCell cell = fRow->Cell(fIndex);
  if (cell.Type == TDBCell::TType::Text) {
    // Assigning from the view can reuse aTarget's buffer and spares the temporary string AsString
    // would build, which counts when many rows are read into one string.
    aTarget.assign(cell.Text);
  } else {
    aTarget = AsString();
  }
}

// ---------------------------------------------------------------------------
// Queries

void TDBQuery::Open(const std::string& aSQL) {
  SetSQL(aSQL);
  Open();
}

// Appends one cell. Open calls this row by row and, within a row, column by column, which is the
// order Cell relies on to find a cell again.
void TDBQuery::StoreCell(const TDBCell& aCell) {
  TStoredCell& stored = fCells.emplace_back();
  stored.Type = aCell.Type;
  switch (aCell.Type) {
    case TDBCell::TType::Integer:
      stored.Integer = aCell.Integer;
      break;
    case TDBCell::TType::Float:
      stored.Float = aCell.Float;
      break;
    case TDBCell::TType::Text:
      // Into the result's text store.
      stored.Length = static_cast<std::uint32_t>(aCell.Text.size());
      // An offset and not a pointer, since fText may move when it grows.
      stored.Offset = fText.size();
      fText.append(aCell.Text);
      break;
    case TDBCell::TType::Null:
      break;
  }
}

void TDBQuery::Open() {
  // The old rows are dropped first, so a statement that cannot be prepared or bound leaves the
  // query closed and empty.
  Close();
  if (fConnection->fPg) {
    TPgResult result = fConnection->fPg->Run(fSQL, fParams);
    fFieldNames.clear();
    for (int c = 0; c < result.FieldCount(); ++c)
      fFieldNames.push_back(result.FieldName(c));
    fCells.reserve(result.RowCount() * fFieldNames.size());
    for (std::size_t row = 0; row < result.RowCount(); ++row) {
      result.SetRow(row);
      for (int c = 0; c < result.FieldCount(); ++c)
        StoreCell(result.Cell(c));
    }
    fRowCount = result.RowCount();
    fActive = true;
    return;
  }
  sqlite3* handle = fConnection->ReadyHandle();
  const TDBConnection::TStatementLease stmt(*fConnection, handle, fSQL, "A query");
  BindParams(handle, stmt.get(), fParams);
  int step = sqlite3_step(stmt.get());
  // Done even when the first step gave no row, so an empty result still has its columns.
  ReadFieldNames(stmt.get(), fFieldNames);
  const int columns = FieldCount();
  for (; step == SQLITE_ROW; step = sqlite3_step(stmt.get())) {
    for (int c = 0; c < columns; ++c) {
      StoreCell(ReadCell(stmt.get(), c));
    }
    ++fRowCount;
  }
  if (step != SQLITE_ROW && step != SQLITE_DONE) {
    // The error is copied before the connection is used again. Close then discards the rows read
    // so far, so the caller does not mistake a partial result for a whole one.
    const EDatabaseError error(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle));
    Close();
    throw error;
  }
  fActive = true;
}

void TDBQuery::Close() {
  fActive = false;
  fFieldNames.clear();
  fCells.clear();
  fText.clear();
  fRowCount = 0;
  fRow = 0;
}

// Stops one past the last row: fRow equal to fRowCount means the end, where Cell raises.
void TDBQuery::Next() {
  if (fRow < fRowCount)
    ++fRow;
}

const std::string& TDBQuery::FieldName(int aIndex) const {
  return fFieldNames[static_cast<std::size_t>(aIndex)];
}

TDBCell TDBQuery::Cell(int aIndex) const {
  if (fRow >= fRowCount) {
    RaiseNoCurrentRow();
  }
  // Cells lie row after row: with 3 columns, column 1 of row 2 is cell 2 * 3 + 1 = 7. aIndex is
  // not checked here; Fields and FieldByName of IDBRowSource hand out valid ones.
  const TStoredCell& stored = fCells[fRow * fFieldNames.size() + static_cast<std::size_t>(aIndex)];
  TDBCell cell;
  cell.Type = stored.Type;
  switch (stored.Type) {
    case TDBCell::TType::Integer:
      cell.Integer = stored.Integer;
      break;
    case TDBCell::TType::Float:
      cell.Float = stored.Float;
      break;
    case TDBCell::TType::Text:
      // A view into fText, valid until the query is closed or opened again.
      cell.Text = std::string_view(fText).substr(stored.Offset, stored.Length);
      break;
    case TDBCell::TType::Null:
      break;
  }
  return cell;
}

// ---------------------------------------------------------------------------
// Cursors

TDBCursor::TDBCursor(TDBConnection& aConnection) : fConnection(aConnection) {}

// Closing in the destructor's body ends the lease while fParams, whose texts the statement has
// bound, still exists.
TDBCursor::~TDBCursor() {
  Close();
}

void TDBCursor::Open(const std::string& aSQL) {
  Close();
  if (fConnection.fPg) {
    auto result = std::make_unique<TPgResult>(fConnection.fPg->Run(aSQL, fParams));
    fFieldNames.clear();
    for (int c = 0; c < result->FieldCount(); ++c)
      fFieldNames.push_back(result->FieldName(c));
    fPgResult = std::move(result);
    fOnRow = false;
    return;
  }
  sqlite3* handle = fConnection.ReadyHandle();
  auto stmt =
      std::make_unique<TDBConnection::TStatementLease>(fConnection, handle, aSQL, "A query");
  // Bound texts point into fParams, which must stay unchanged until the cursor closes. The lease
  // moves into fStatement after binding, so a missing parameter leaves the cursor closed and the
  // statement returned.
  BindParams(handle, stmt->get(), fParams);
  fStatement = std::move(stmt);
  fStepped = false;
}

bool TDBCursor::Next() {
  if (fPgResult) {
    // The first Next() stays on row 0.
    if (fOnRow)
      fPgResult->SetRow(fPgResult->Row() + 1);
    // With no rows at all, or past the last one, the result is released at once; later calls find
    // neither result nor statement and return false.
    fOnRow = fPgResult->Row() < fPgResult->RowCount();
    if (!fOnRow)
      Close();
    return fOnRow;
  }
  if (!fStatement)
    return false;
  const int step = sqlite3_step(fStatement->get());
  fOnRow = step == SQLITE_ROW;
  if (step != SQLITE_ROW && step != SQLITE_DONE) {
    sqlite3* handle = sqlite3_db_handle(fStatement->get());
    // The error is copied before Close, because resetting the statement there may replace it.
    const EDatabaseError error(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle));
    Close();
    throw error;
  }
  // Here the names are known from the first Next on, with PostgreSQL already after Open. Close
  // leaves them in place.
  if (!fStepped) {
    ReadFieldNames(fStatement->get(), fFieldNames);
    fStepped = true;
  }
  // Closing at the end gives the statement back and ends its read transaction without waiting for
  // the caller.
  if (!fOnRow)
    Close();
  return fOnRow;
}

void TDBCursor::Close() noexcept {
  fStatement.reset();
  fPgResult.reset();
  fOnRow = false;
}

const std::string& TDBCursor::FieldName(int aIndex) const {
  return fFieldNames[static_cast<std::size_t>(aIndex)];
}

TDBCell TDBCursor::Cell(int aIndex) const {
  if (!fOnRow) {
    RaiseNoCurrentRow();
  }
  // Text points into the statement, so it must be copied if it is needed after the following Next
  // or Close.
  if (fStatement)
    return ReadCell(fStatement->get(), aIndex);
  return fPgResult->Cell(aIndex);
}

// ---------------------------------------------------------------------------
// Parameters

void TDBParam::SetInteger(std::int32_t aValue) {
  // The setters reduce their values to a 64-bit integer, a double or a string, the forms
  // BindParams tells apart, while fDataType keeps the finer kind.
  fDataType = TFieldType::ftInteger;
  fValue = static_cast<std::int64_t>(aValue);
}

void TDBParam::SetLargeInt(std::int64_t aValue) {
  fDataType = TFieldType::ftLargeint;
  fValue = aValue;
}

void TDBParam::SetFloat(double aValue) {
  fDataType = TFieldType::ftFloat;
  fValue = aValue;
}

void TDBParam::SetCurrency(Currency aValue) {
  fDataType = TFieldType::ftCurrency;
  // The value travels as a double; ftCurrency alone still tells that it was a currency.
  fValue = aValue.ToDouble();
}

void TDBParam::SetBoolean(bool aValue) {
  fDataType = TFieldType::ftBoolean;
  fValue = static_cast<std::int64_t>(aValue ? 1 : 0);
}

void TDBParam::SetDateTime(TDateTime aValue) {
  fDataType = TFieldType::ftDateTime;
  // ISO text is the form TDBField::AsDateTime reads back.
  fValue = DateTimeToISOText(aValue);
}

void TDBParam::SetString(const std::string& aValue) {
  fDataType = TFieldType::ftString;
  fValue = aValue;
}

void TDBParam::SetGuid(const TGUID& aValue) {
  fDataType = TFieldType::ftGuid;
  fValue = GUIDToString(aValue);
}

void TDBParam::Clear(TFieldType aDataType) {
  fDataType = aDataType;
  // The value becomes null, which BindParams binds as NULL, but the parameter keeps a type.
  fValue = std::monostate();
}

// ---------------------------------------------------------------------------
// Commands

void TDBCommand::Execute(const std::string& aSQL) {
  if (fConnection.fPg) {
    // Zeroed first, so a script that raises does not leave the count of an earlier one behind.
    fRowsAffected = 0;
    fRowsAffected = fConnection.fPg->RunScript(aSQL);
    return;
  }
  sqlite3* handle = fConnection.ReadyHandle();
  fRowsAffected = 0;
  const char* next = aSQL.c_str();
  while (next && *next) {
    // Each statement is prepared after the one before it has run, so a script may create a table
    // and then fill it. No transaction is opened here: when one statement fails, the work of
    // earlier ones stays unless a transaction around them is rolled back.
    Statement stmt = Prepare(handle, next, &next);
    if (!stmt)
      continue;  // blanks or a comment between statements
    int step;
    while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    Check(handle, step);
    // Overwritten after each statement, so the script ends with SQLite's count for its latest
    // insert, update or delete, not with a sum.
    fRowsAffected = sqlite3_changes(handle);
  }
}

void TDBCommand::SetCommandText(const std::string& aSQL) {
  fCommandText = aSQL;
}

// Adds the parameter when the name is new, so a misspelt name raises nothing here. BindParams
// raises later, for the name the statement asks for and does not find.
TDBParam& TDBParams::ParamByName(const std::string& aName) {
  for (TDBParam& param : fParams) {
    if (SameTextAscii(param.Name(), aName))
      return param;
  }
  return fParams.emplace_back(aName);
}

// aLikely is a guess at the position, and the name there is still compared. Parameters added in
// the order the statement uses them are found at the first try; otherwise the list is searched
// from its start.
const TDBParam* TDBParams::Find(std::string_view aName, std::size_t aLikely) const {
  if (aLikely < fParams.size() && SameTextAscii(fParams[aLikely].Name(), aName))
    return &fParams[aLikely];
  for (const TDBParam& param : fParams) {
    if (SameTextAscii(param.Name(), aName))
      return &param;
  }
  return nullptr;
}

void TDBCommand::Execute() {
  if (fConnection.fPg) {
    fRowsAffected = fConnection.fPg->Run(fCommandText, fParams).RowsAffected();
    return;
  }
  sqlite3* handle = fConnection.ReadyHandle();
  const TDBConnection::TStatementLease stmt(fConnection, handle, fCommandText,
                                            "A command with parameters");
  BindParams(handle, stmt.get(), fParams);
  int step;
  // Stepped to the end even if the command returns rows, since it is complete only then.
  while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
  }
  Check(handle, step);
  fRowsAffected = sqlite3_changes(handle);
}

void TDBCommand::Close() {
  fCommandText.clear();
  fParams.Clear();
  fRowsAffected = 0;
}

// ---------------------------------------------------------------------------
// Transactions

// The savepoint that nests a transaction inside an open one.
constexpr const char* kBeginNested = "SAVEPOINT TRANSACTION_STEP";
// SQLite takes a repeated savepoint name to mean the innermost one, so nested levels can share it
// as long as they end in reverse order.
constexpr const char* kCommitNested = "RELEASE TRANSACTION_STEP";
// ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow. Being two
// statements, this goes through sqlite3_exec and not through RunKept, which takes one.
constexpr const char* kRollbackNested = "ROLLBACK TO TRANSACTION_STEP; RELEASE TRANSACTION_STEP";

TDBTransaction::TDBTransaction(TDBConnection& aConnection) : fConnection(aConnection) {
  if (fConnection.fPg) {
    fOutermost = fConnection.fPg->TransactionDepth() == 0;
    fConnection.fPg->Begin();
    return;
  }
  sqlite3* handle = fConnection.ReadyHandle();
  // Autocommit is off while a transaction is open, so this finds one whether or not a
  // TDBTransaction began it.
  fOutermost = sqlite3_get_autocommit(handle) != 0;
  // IMMEDIATE takes the write lock at the start, where the busy timeout can wait for it. A
  // deferred transaction that has already read may be refused at its first write without any wait.
  fConnection.RunKept(handle, fOutermost ? "BEGIN IMMEDIATE" : kBeginNested);
}

TDBTransaction::~TDBTransaction() {
  if (!fFinished)
    Rollback();
}

void TDBTransaction::Commit() {
  if (fConnection.fPg) {
    fConnection.fPg->Commit();
    fFinished = true;
    return;
  }
  // If a nested rollback failed, ReadyHandle now undoes the whole transaction and the COMMIT
  // raises because none is open, so half-undone work is not committed.
  sqlite3* handle = fConnection.ReadyHandle();
  fConnection.RunKept(handle, fOutermost ? "COMMIT" : kCommitNested);
  // Set after the commit has succeeded: when it raises, the destructor still rolls back.
  fFinished = true;
}

void TDBTransaction::Rollback() noexcept {
  fFinished = true;
  if (fConnection.fPg) {
    fConnection.fPg->Rollback();
    return;
  }
  // The bare handle is used because ReadyHandle may raise, which would end the program in a
  // noexcept function.
  sqlite3* handle = fConnection.fHandle;
  // After an I/O error, a full disk or out of memory SQLite may have rolled
  // the whole transaction back already.
  if (!handle || sqlite3_get_autocommit(handle))
    return;
  if (sqlite3_exec(handle, fOutermost ? "ROLLBACK" : kRollbackNested, nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    // Left to ReadyHandle, which then rolls back the whole transaction, even if it was a nested
    // step that could not be undone here.
    fConnection.fRollbackPending = true;
  }
}

}  // namespace zorb
