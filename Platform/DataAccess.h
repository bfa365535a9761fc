// A small data-access layer over the sqlite3 C API, and over libpq for
// PostgreSQL (PgConnection.h): named connection definitions, one connection,
// fetch-all queries and commands with typed named parameters. SQLite's errors
// surface as EDatabaseError with its code and text, PostgreSQL's as EPgError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/SysTypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zorb {

class TPgConnection;
class TPgResult;

// A named set of connection parameters ("database=<file>", "Synchronous=Full", ...).
struct TConnectionDef {
  std::string Name;
  std::string DriverID;
  std::vector<std::string> Params;

  // The value of parameter aName (compared without case), or nothing.
  std::optional<std::string> Param(const std::string& aName) const;
};

// The process-wide register of connection definitions; kept in memory only.
class TConnectionManager {
 public:
  // Nothing when aName is not registered.
  std::optional<TConnectionDef> FindConnectionDef(const std::string& aName) const;
  void AddConnectionDef(const std::string& aName, const std::string& aDriverID,
                        const std::vector<std::string>& aParams);
  void DeleteConnectionDef(const std::string& aName);

 private:
  mutable std::mutex fLock;
  std::map<std::string, TConnectionDef> fDefs;  // key: lower-case name
};

TConnectionManager& ConnectionManager();

// The database a connection talks to; callers that write SQL of their own
// pick the dialect's text by it.
enum class TDBDialect { SQLite, PostgreSQL };

// Whether aDatabase is a PostgreSQL connection URI as libpq reads it: the
// scheme postgresql:// or postgres://, compared without case.
bool IsPostgreSQLUri(std::string_view aDatabase);

// One connection opened from a connection definition: SQLite's, or
// PostgreSQL's for a definition with DriverID "PG" (or one whose database=
// value is a PostgreSQL URI, see IsPostgreSQLUri). Queries, cursors,
// commands and transactions work the same on both; what differs on
// PostgreSQL is said below and at PgConnection.h.
//
// On SQLite: a TDBQuery on it
// fetches every row when it opens, so reading its rows never touches the
// connection; a TDBCursor reads its rows from the running statement. Not safe
// for use by several threads at once: its owner serialises opening and
// executing, and a cursor's whole run.
//
// The connection keeps the prepared statements of the last
// kKeptStatements single-statement texts that queries and parameterised
// commands ran, keyed by their exact text, and runs the next use of the same
// text on the kept statement instead of preparing it again. A kept statement
// is reset and its bindings are cleared when its run ends (also a failed
// one); a statement that is running is never handed out a second time (a
// query run from inside it gets a statement of its own). SQLite prepares a
// kept statement again by itself when the schema changed in between. Close()
// finalizes every kept statement.
//
// On PostgreSQL (TPgConnection): the definition's database= is the libpq URI
// (multi-host with target_session_attrs=read-write allowed),
// StatementTimeout=<ms> (default 30000) the session's statement_timeout,
// ReconnectAttempts=<n> (default 6) how often a lost connection is made
// again before a statement outside a transaction. `:NAME` parameters become
// `$n`; the last kKeptStatements texts stay prepared on the server. A
// failure is an EPgError whose ErrorCode() is the SQLite code of the same
// condition.
class TDBConnection {
 public:
  TDBConnection();
  TDBConnection(const TDBConnection&) = delete;
  TDBConnection& operator=(const TDBConnection&) = delete;
  ~TDBConnection();

  void SetConnectionDefName(const std::string& aName) { fConnectionDefName = aName; }
  const std::string& ConnectionDefName() const { return fConnectionDefName; }

  // Opens the database of the definition. On PostgreSQL: connects (no
  // retries) and raises EPgError when the URI is wrong or the server cannot
  // be reached. On SQLite: checks that it is a readable and
  // writable SQLite database. Raises EDatabaseError, touching nothing, for a
  // path longer than SQLite takes, one that is no regular file (a device, a
  // FIFO, a folder), a file or a folder that cannot be written (SQLite keeps
  // the journal beside the file) and a file that is no SQLite database. A hot
  // journal left by a writer that crashed is rolled back on opening, as
  // SQLite must before anything can be read. Opening an open connection does
  // nothing.
  // The definition's OpenMode says what may be opened: CreateUTF8 (the
  // default) creates a missing file, ReadWrite opens only a file that exists,
  // ReadOnly opens an existing file for reading (writes then fail; its folder
  // is not checked).
  void Open();
  bool Connected() const { return fHandle != nullptr || fPg != nullptr; }
  void Close();

  // The definition's database= value: a file, or a PostgreSQL URI.
  const std::string& DatabasePath() const { return fDatabasePath; }
  // The database the connection talks to (SQLite while closed).
  TDBDialect Dialect() const { return fPg ? TDBDialect::PostgreSQL : TDBDialect::SQLite; }
  // The SQLite handle; raises when the connection is closed or PostgreSQL's.
  sqlite3* Handle() const;

  // How many prepared statements the connection keeps at most, and how many
  // it keeps now (none while closed).
  static constexpr std::size_t kKeptStatements = 32;
  std::size_t KeptStatementCount() const;
  // Finalizes every kept statement (statements on loan are finalized when
  // their run ends); the next run of each text prepares it again.
  void FinalizeKeptStatements() noexcept;

 private:
  friend class TDBQuery;
  friend class TDBCursor;
  friend class TDBCommand;
  friend class TDBTransaction;

  // A statement on loan to one run: kept or newly prepared when made, reset,
  // cleared and kept (or finalized) again when destroyed.
  class TStatementLease;
  struct TKeptStatement {
    std::string Text;
    sqlite3_stmt* Statement;
  };

  void OpenPg(const TConnectionDef& aDef);
  // Runs aText, one statement without parameters or rows, on a kept statement.
  void RunKept(sqlite3* aHandle, const std::string& aText);

  // The handle for the next statement. When a transaction could not be rolled
  // back (out of memory, an I/O error), the rollback is retried first, so that
  // nothing later runs inside the abandoned transaction; raises when it fails
  // again.
  sqlite3* ReadyHandle();

  std::string fConnectionDefName;
  std::string fDatabasePath;
  sqlite3* fHandle = nullptr;
  std::unique_ptr<TPgConnection> fPg;  // set instead of fHandle on PostgreSQL
  bool fRollbackPending = false;
  std::vector<TKeptStatement> fKept;  // the most recently used last
};

// A value as SQLite stores it: NULL, integer, floating point or text.
using TDBValue = std::variant<std::monostate, std::int64_t, double, std::string>;

enum class TFieldType {
  ftUnknown,
  ftInteger,
  ftLargeint,
  ftFloat,
  ftCurrency,
  ftBoolean,
  ftDateTime,
  ftString,
  ftGuid
};

// A typed named parameter (":NAME" in the command text).
class TDBParam {
 public:
  explicit TDBParam(std::string aName) : fName(std::move(aName)) {}

  const std::string& Name() const { return fName; }
  TFieldType DataType() const { return fDataType; }
  bool IsNull() const { return std::holds_alternative<std::monostate>(fValue); }

  void SetInteger(std::int32_t aValue);
  void SetLargeInt(std::int64_t aValue);
  void SetFloat(double aValue);
  void SetCurrency(Currency aValue);
  void SetBoolean(bool aValue);
  void SetDateTime(TDateTime aValue);
  void SetString(const std::string& aValue);
  void SetGuid(const TGUID& aValue);
  // NULL of the given type.
  void Clear(TFieldType aDataType);

  // The stored form: integers and booleans as INTEGER, doubles and currency as
  // REAL, date-times as ISO text, GUIDs as braced upper-case text.
  const TDBValue& StoredValue() const { return fValue; }

 private:
  std::string fName;
  TFieldType fDataType = TFieldType::ftUnknown;
  TDBValue fValue;
};

// The named parameters of one statement, compared without case.
class TDBParams {
 public:
  // The parameter of that name, added when new.
  TDBParam& ParamByName(const std::string& aName);
  // The parameter of that name, or null; the one at aLikely is compared
  // first (statements mostly name their parameters in the order they were set).
  const TDBParam* Find(std::string_view aName, std::size_t aLikely = 0) const;
  void Clear() { fParams.clear(); }

 private:
  std::vector<TDBParam> fParams;
};

// One value of a result row as SQLite stores it, read without a copy: Text
// (text and blobs alike) points into the row's source and stays valid until
// that source moves to another row or closes.
struct TDBCell {
  enum class TType : std::uint8_t { Null, Integer, Float, Text };
  TType Type = TType::Null;
  std::int64_t Integer = 0;
  double Float = 0.0;
  std::string_view Text;
};

class TDBField;

// The current row of a result, read column by column: the row a TDBQuery
// stands on, or the one a TDBCursor stepped to. The conversions of TDBField
// and the object row loader read every source through this, so another
// database's result joins them by answering these three.
class IDBRowSource {
 public:
  virtual int FieldCount() const = 0;
  // aIndex is 0 to FieldCount() - 1.
  virtual const std::string& FieldName(int aIndex) const = 0;
  // The value of column aIndex of the current row; raises "Query has no
  // current row" when there is none.
  virtual TDBCell Cell(int aIndex) const = 0;

  // EListError "List index out of bounds" outside the columns.
  TDBField Fields(int aIndex) const;
  // Raises EDatabaseError when the result has no such column.
  TDBField FieldByName(const std::string& aName) const;
  // The position of column aName (compared without case), or -1.
  int FindField(const std::string& aName) const;

 protected:
  ~IDBRowSource() = default;
};

// A column of a row source's current row, with the layer's conversions. The
// value is read when a conversion asks for it, so a field taken once reads
// each row the source moves to.
class TDBField {
 public:
  TDBField(const IDBRowSource& aRow, int aIndex) : fRow(&aRow), fIndex(aIndex) {}

  const std::string& FieldName() const { return fRow->FieldName(fIndex); }
  bool IsNull() const { return fRow->Cell(fIndex).Type == TDBCell::TType::Null; }
  // NULL reads as 0 or empty text. A value that does not convert, or does
  // not fit the type (99999999999 as a 32-bit integer, 1e300 or NaN as a
  // 64-bit one), raises EConvertError naming the value and the column, for
  // example "99999999999 in column SIZE is out of the integer range". A
  // floating-point value read as an integer loses its fraction.
  std::int32_t AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  // AsString into aTarget, reusing its storage: no heap block per value when
  // one buffer reads a whole column.
  void ReadString(std::string& aTarget) const;
  // An integer is true when non-zero; any other value is read as its text is
  // by TryStrToBool in the stored form (a number, non-zero true, or
  // True/False in any case); text that reads as neither, and NULL, is false.
  bool AsBoolean() const;

 private:
  // Raises EConvertError "<value> in column <name> <aProblem>".
  [[noreturn]] void RaiseConversion(const TDBCell& aCell, const std::string& aProblem) const;

  const IDBRowSource* fRow;
  int fIndex;
};

// A query holding its whole result in memory once opened (fetch-all).
class TDBQuery final : public IDBRowSource {
 public:
  explicit TDBQuery(TDBConnection& aConnection) : fConnection(&aConnection) {}

  // The connection the next Open runs on (a pool's owner picks it late).
  void SetConnection(TDBConnection& aConnection) { fConnection = &aConnection; }

  void SetSQL(const std::string& aSQL) { fSQL = aSQL; }
  const std::string& SQL() const { return fSQL; }
  // The parameter ":NAME" of the text (without case), added when new; kept
  // across Close() like the text.
  TDBParam& ParamByName(const std::string& aName) { return fParams.ParamByName(aName); }
  // Runs the one statement of the text with its parameters, fetching every row.
  void Open(const std::string& aSQL);
  void Open();
  void Close();
  bool Active() const { return fActive; }

  int RecordCount() const { return static_cast<int>(fRowCount); }
  bool Eof() const { return fRow >= fRowCount; }
  void First() { fRow = 0; }
  void Next();

  int FieldCount() const override { return static_cast<int>(fFieldNames.size()); }
  const std::string& FieldName(int aIndex) const override;
  TDBCell Cell(int aIndex) const override;

 private:
  // A fetched cell in 16 bytes; text lives in fText, so a result costs few
  // allocations however many rows it has.
  struct TStoredCell {
    TDBCell::TType Type = TDBCell::TType::Null;
    std::uint32_t Length = 0;  // text bytes
    union {
      std::int64_t Integer = 0;
      double Float;
      std::size_t Offset;  // of the text in fText
    };
  };

  // Appends aCell to the current last row.
  void StoreCell(const TDBCell& aCell);

  TDBConnection* fConnection;
  std::string fSQL;
  TDBParams fParams;
  bool fActive = false;
  std::vector<std::string> fFieldNames;
  std::vector<TStoredCell> fCells;  // row-major
  std::string fText;
  std::size_t fRowCount = 0;
  std::size_t fRow = 0;
};

// A query that reads its rows one at a time from the running statement, for
// a caller that builds its own result from them (the object row loader)
// instead of a copy of every row first.
//
// While open it holds one of the connection's statements and, from the first
// Next() on, a read transaction: the owner serialises the cursor's whole run
// like any other use of the connection, from Open() until Next() answers
// false, Next() raises or Close(). Each value read through Cell() or a field
// is valid until the next Next() or Close(). Destroying the cursor closes it.
//
// On PostgreSQL the whole result arrives when the cursor opens (libpq holds
// it), so the connection is free for other statements meanwhile.
class TDBCursor final : public IDBRowSource {
 public:
  explicit TDBCursor(TDBConnection& aConnection);
  ~TDBCursor();
  TDBCursor(const TDBCursor&) = delete;
  TDBCursor& operator=(const TDBCursor&) = delete;

  // The parameter ":NAME" of the text (without case), added when new.
  TDBParam& ParamByName(const std::string& aName) { return fParams.ParamByName(aName); }
  // Prepares (or takes the kept statement of) the one statement of aSQL and
  // binds the parameters; no row is current until Next(). Raises
  // EDatabaseError for SQL SQLite refuses, leaving the cursor closed.
  void Open(const std::string& aSQL);
  // Steps to the next row: true when there is one, false at the end of the
  // result (the cursor is then closed). A failing step (an I/O error, a
  // busy database, an error of the statement at that row) raises
  // EDatabaseError with SQLite's code and message, the cursor closed.
  bool Next();
  // Gives the statement back to the connection; nothing when closed.
  void Close() noexcept;
  bool Active() const { return fStatement != nullptr || fPgResult != nullptr; }

  // The result's columns are known once Next() has run.
  int FieldCount() const override { return static_cast<int>(fFieldNames.size()); }
  const std::string& FieldName(int aIndex) const override;
  TDBCell Cell(int aIndex) const override;

 private:
  TDBConnection& fConnection;
  TDBParams fParams;
  std::unique_ptr<TDBConnection::TStatementLease> fStatement;
  std::unique_ptr<TPgResult> fPgResult;  // instead of fStatement on PostgreSQL
  bool fStepped = false;                 // the columns of this run are read
  bool fOnRow = false;
  std::vector<std::string> fFieldNames;
};

// Statements that return no rows.
class TDBCommand {
 public:
  explicit TDBCommand(TDBConnection& aConnection) : fConnection(aConnection) {}

  // Runs every statement of aSQL in turn (separated by semicolons). On
  // PostgreSQL they go in one round trip and, outside a transaction, take
  // effect together.
  void Execute(const std::string& aSQL);

  // One statement with named parameters: set the text and the parameters (in
  // either order), then Execute(). Close() forgets both.
  void SetCommandText(const std::string& aSQL);
  const std::string& CommandText() const { return fCommandText; }
  // The parameter of that name (without case), added when new.
  TDBParam& ParamByName(const std::string& aName) { return fParams.ParamByName(aName); }
  void Execute();
  void Close();

  // Rows changed by the last statement executed.
  int RowsAffected() const { return fRowsAffected; }

 private:
  TDBConnection& fConnection;
  std::string fCommandText;
  TDBParams fParams;
  int fRowsAffected = 0;
};

// Statements that must take effect together. Opens a transaction on the
// connection ("BEGIN IMMEDIATE", so that the write lock is taken at once), or a
// savepoint when one is open already; Commit makes the statements run since
// then permanent, and destroying it uncommitted rolls them back, also when
// SQLite already rolled the transaction back after an I/O error or out of
// memory. Like the connection, not for use by several threads at once: the
// owner holds the connection for the transaction's whole life. On PostgreSQL:
// BEGIN, SAVEPOINT inside an open one, COMMIT or RELEASE, ROLLBACK; a
// statement that failed inside aborts the whole transaction there, and
// Commit then raises (SQLSTATE 25P02) instead of committing.
class TDBTransaction {
 public:
  explicit TDBTransaction(TDBConnection& aConnection);
  ~TDBTransaction();
  TDBTransaction(const TDBTransaction&) = delete;
  TDBTransaction& operator=(const TDBTransaction&) = delete;

  // Raises SQLite's error when the commit fails; the statements are then
  // rolled back when the transaction is destroyed.
  void Commit();

 private:
  void Rollback() noexcept;

  TDBConnection& fConnection;
  bool fOutermost;
  bool fFinished = false;
};

}  // namespace zorb
