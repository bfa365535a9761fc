// One connection to PostgreSQL through libpq, as the data-access layer uses
// it: statements with `:NAME` parameters prepared once per text and kept,
// scripts of several statements, transactions with savepoints for nesting,
// and a bounded reconnect when the connection was lost.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/DataAccess.h"
#include "Platform/PgResult.h"

struct pg_conn;

namespace zorb {

// A statement's text with `:NAME` parameters written as PostgreSQL's `$n`:
// the first name is $1, the next new one $2, and a name used again takes its
// first number (names compared without case). Nothing inside quoted text
// ('...', E'...', $tag$...$tag$), quoted identifiers, comments (-- and
// /* */) or a `::` cast is taken for a parameter.
struct TPgStatementText {
  std::string Text;
  std::vector<std::string> Names;  // Names[n - 1] is $n
};
TPgStatementText TranslateNamedParameters(std::string_view aSql);

// The SQLite result code of an SQLSTATE: SQLITE_CONSTRAINT for class 23,
// SQLITE_BUSY for 40001, 40P01 and 55P03, SQLITE_INTERRUPT for 57014,
// SQLITE_IOERR for class 08, SQLITE_ERROR otherwise.
int SQLiteCodeOfSqlState(std::string_view aSqlState);

// Not safe for use by several threads at once: its owner serialises every
// call, as for the SQLite connection. Every failure raises EPgError.
class TPgConnection {
 public:
  struct TSettings {
    // What libpq connects to: a URI or a "key=value" text, multi-host
    // allowed (target_session_attrs=read-write finds the primary).
    std::string Database;
    // The session's statement_timeout: a statement running longer is
    // cancelled (SQLITE_INTERRUPT). 0 waits for ever.
    int StatementTimeoutMs = 30000;
    // How often a lost connection is tried again before a statement fails.
    int ReconnectAttempts = 6;
  };

  // How many prepared statements the connection keeps at most.
  static constexpr std::size_t kKeptStatements = 32;

  // Connects (once, no retries: a wrong URI or a server that is not there
  // fails at once) and sets the session's statement timeout and time zone.
  explicit TPgConnection(TSettings aSettings);
  ~TPgConnection();
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;

  // Runs one statement of aSql with the parameters its `:NAME`s name
  // (missing ones raise "Parameter 'X' not found"). The text is translated
  // and prepared on its first run and kept by its exact text (the last
  // kKeptStatements texts); parameters go as text with no type, so the
  // server reads them as the context wants. The whole result is returned.
  TPgResult Run(const std::string& aSql, const TDBParams& aParams);
  // Runs aSql, any number of statements without parameters, in one round
  // trip (the simple protocol; outside a transaction they take effect
  // together). The rows the last one changed.
  int RunScript(const std::string& aSql);

  // BEGIN, or a savepoint inside an open transaction.
  void Begin();
  // COMMIT, or the savepoint's release. When it fails the transaction level
  // is still open and must be rolled back.
  void Commit();
  // Undoes the innermost open level; nothing is raised. On a lost
  // connection the server has undone it already.
  void Rollback() noexcept;
  // Open levels (Begin without Commit or Rollback).
  int TransactionDepth() const { return fDepth; }

  std::size_t KeptStatementCount() const { return fKept.size(); }
  // Forgets every kept statement; the server's copies are deallocated with
  // the next statement.
  void ForgetKeptStatements() noexcept;

  // Before a statement: a lost connection is made again through the same
  // settings (up to ReconnectAttempts tries, 100 ms apart and doubling up
  // to 2 s), unless a transaction is open, where it raises; kept statements
  // are forgotten then. A statement that failed because the connection
  // dropped is never run again by this layer.
  void EnsureConnected();

 private:
  struct TKept {
    std::string Sql;
    std::string Name;  // of the server's prepared statement
    std::vector<std::string> Names;
  };

  TPgResult Run(const std::string& aSql, const TDBParams& aParams, bool aRetried);
  void Connect();
  bool Reconnect();
  // A new session's settings: the statement timeout and the process's local
  // time zone (one PostgreSQL does not know is logged and left).
  void PrepareSession();
  // The kept statement of aSql, prepared now when new; the most recently
  // used goes last.
  const TKept& Prepared(const std::string& aSql);
  // libpq's notice receiver: notes a FATAL error the server sent while no
  // statement ran.
  static void ReceiveNotice(void* aConnection, const pg_result* aNotice);
  // Runs a statement without parameters or rows.
  void RunSimple(const char* aSql);
  // EPgError from a failed result (or a failed call when aResult is null).
  [[noreturn]] void Raise(const pg_result* aResult) const;

  TSettings fSettings;
  pg_conn* fConnection = nullptr;
  int fDepth = 0;
  bool fRollbackPending = false;
  bool fServerEnded = false;  // the server said it closes the session
  std::vector<TKept> fKept;
  std::vector<std::string> fToDeallocate;
  unsigned fNextStatement = 0;
};

}  // namespace zorb
