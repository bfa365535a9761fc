#include "Platform/PgConnection.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <variant>

#include "Platform/AsciiText.h"
#include "Platform/Exceptions.h"
#include "Platform/LocalTimeZone.h"
#include "Platform/Logger.h"

namespace zorb {

namespace {

bool IsNameStart(char aChar) {
  return (aChar >= 'A' && aChar <= 'Z') || (aChar >= 'a' && aChar <= 'z') || aChar == '_' ||
         static_cast<unsigned char>(aChar) >= 0x80;
}

bool IsNameChar(char aChar) {
  return IsNameStart(aChar) || (aChar >= '0' && aChar <= '9');
}

// The end of the quoted text starting at aStart (a quote character): one
// past its closing quote, a doubled quote standing for itself; with
// aBackslashes a backslash escapes the next character (E'...').
std::size_t QuotedEnd(std::string_view aSql, std::size_t aStart, bool aBackslashes) {
  const char quote = aSql[aStart];
  std::size_t i = aStart + 1;
  while (i < aSql.size()) {
    if (aBackslashes && aSql[i] == '\\') {
      i += 2;
    } else if (aSql[i] == quote) {
      if (i + 1 < aSql.size() && aSql[i + 1] == quote) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return aSql.size();
}

// The end of the comment or dollar-quoted text starting at aStart, or aStart
// when none starts there.
std::size_t SkippedEnd(std::string_view aSql, std::size_t aStart) {
  const std::string_view rest = aSql.substr(aStart);
  if (rest.starts_with("--")) {
    const std::size_t end = aSql.find('\n', aStart);
    return end == std::string_view::npos ? aSql.size() : end;
  }
  if (rest.starts_with("/*")) {
    int depth = 0;  // PostgreSQL's block comments nest
    std::size_t i = aStart;
    while (i < aSql.size()) {
      if (aSql.substr(i, 2) == "/*") {
        ++depth;
        i += 2;
      } else if (aSql.substr(i, 2) == "*/") {
        i += 2;
        if (--depth == 0)
          return i;
      } else {
        ++i;
      }
    }
    return aSql.size();
  }
  if (rest.starts_with("$") && (aStart == 0 || !IsNameChar(aSql[aStart - 1]))) {
    std::size_t tagEnd = aStart + 1;
    while (tagEnd < aSql.size() && IsNameChar(aSql[tagEnd]) &&
           !(tagEnd == aStart + 1 && aSql[tagEnd] >= '0' && aSql[tagEnd] <= '9'))
      ++tagEnd;
    if (tagEnd < aSql.size() && aSql[tagEnd] == '$') {
      const std::string_view tag = aSql.substr(aStart, tagEnd + 1 - aStart);
      const std::size_t close = aSql.find(tag, tagEnd + 1);
      return close == std::string_view::npos ? aSql.size() : close + tag.size();
    }
  }
  return aStart;
}

std::string TrimmedMessage(const char* aMessage) {
  return std::string(TrimmedAscii(aMessage ? aMessage : ""));
}

struct ResultDeleter {
  void operator()(PGresult* aResult) const { PQclear(aResult); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool Succeeded(const PGresult* aResult) {
  const ExecStatusType status = PQresultStatus(aResult);
  return aResult &&
         (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY);
}

// The stored forms of the SQLite layer, as text: integers and doubles
// exactly, NULL as no value.
void ParameterText(const TDBValue& aValue, std::string& aText) {
  if (const auto* integer = std::get_if<std::int64_t>(&aValue)) {
    aText = std::to_string(*integer);
  } else if (const auto* real = std::get_if<double>(&aValue)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", *real);
    aText = text;
  } else if (const auto* string = std::get_if<std::string>(&aValue)) {
    aText = *string;
  }
}

constexpr const char* kBeginNested = "SAVEPOINT TRANSACTION_STEP";
constexpr const char* kCommitNested = "RELEASE SAVEPOINT TRANSACTION_STEP";
constexpr const char* kRollbackNested =
    "ROLLBACK TO SAVEPOINT TRANSACTION_STEP; RELEASE SAVEPOINT TRANSACTION_STEP";

}  // namespace

TPgStatementText TranslateNamedParameters(std::string_view aSql) {
  TPgStatementText result;
  result.Text.reserve(aSql.size());
  std::size_t i = 0;
  while (i < aSql.size()) {
    const char c = aSql[i];
    std::size_t end = i;
    if (c == '\'') {
      const bool escapes = i > 0 && (aSql[i - 1] == 'E' || aSql[i - 1] == 'e') &&
                           (i < 2 || !IsNameChar(aSql[i - 2]));
      end = QuotedEnd(aSql, i, escapes);
    } else if (c == '"') {
      end = QuotedEnd(aSql, i, false);
    } else if (c == ':' && i + 1 < aSql.size() && aSql[i + 1] == ':') {
      end = i + 2;
    } else if (c == ':' && i + 1 < aSql.size() && IsNameStart(aSql[i + 1])) {
      std::size_t nameEnd = i + 1;
      while (nameEnd < aSql.size() && IsNameChar(aSql[nameEnd]))
        ++nameEnd;
      const std::string_view name = aSql.substr(i + 1, nameEnd - i - 1);
      const auto known = std::find_if(result.Names.begin(), result.Names.end(),
                                      [&](const std::string& n) { return SameTextAscii(n, name); });
      const std::size_t number = static_cast<std::size_t>(known - result.Names.begin()) + 1;
      if (known == result.Names.end())
        result.Names.emplace_back(name);
      result.Text += '$';
      result.Text += std::to_string(number);
      i = nameEnd;
      continue;
    } else {
      end = SkippedEnd(aSql, i);
    }
    if (end == i)
      end = i + 1;
    result.Text.append(aSql.substr(i, end - i));
    i = end;
  }
  return result;
}

int SQLiteCodeOfSqlState(std::string_view aSqlState) {
  if (aSqlState.starts_with("23"))
    return SQLITE_CONSTRAINT;
  if (aSqlState == "40001" || aSqlState == "40P01" || aSqlState == "55P03")
    return SQLITE_BUSY;
  if (aSqlState == "57014")
    return SQLITE_INTERRUPT;
  if (aSqlState.starts_with("08"))
    return SQLITE_IOERR;
  return SQLITE_ERROR;
}

// ---------------------------------------------------------------------------
// Connecting

TPgConnection::TPgConnection(TSettings aSettings) : fSettings(std::move(aSettings)) {
  try {
    Connect();
  } catch (...) {
    PQfinish(fConnection);  // setting up the session failed
    throw;
  }
}

TPgConnection::~TPgConnection() {
  PQfinish(fConnection);
}

void TPgConnection::Connect() {
  // A URI's own connect_timeout wins over this one (libpq takes the last
  // value given); text always goes as UTF-8.
  const char* keywords[] = {"connect_timeout", "dbname", "client_encoding", nullptr};
  const char* values[] = {"10", fSettings.Database.c_str(), "UTF8", nullptr};
  PGconn* connection = PQconnectdbParams(keywords, values, 1);
  if (!connection)
    throw EPgError(SQLITE_NOMEM, "", "out of memory");
  if (PQstatus(connection) != CONNECTION_OK) {
    const std::string message = TrimmedMessage(PQerrorMessage(connection));
    PQfinish(connection);
    throw EPgError(SQLITE_CANTOPEN, "08001", message);
  }
  PQfinish(fConnection);
  fConnection = connection;
  PQsetNoticeReceiver(fConnection, &TPgConnection::ReceiveNotice, this);
  PrepareSession();
}

void TPgConnection::PrepareSession() {
  RunSimple(("SET statement_timeout = " + std::to_string(fSettings.StatementTimeoutMs)).c_str());
  // "Today" in the views is the session's date: the process's local one, as
  // on SQLite, rather than the server's zone.
  const std::string zone = LocalTimeZoneName();
  if (zone.empty())
    return;
  std::unique_ptr<char, decltype(&PQfreemem)> literal(
      PQescapeLiteral(fConnection, zone.c_str(), zone.size()), &PQfreemem);
  try {
    if (!literal)
      throw EPgError(SQLITE_ERROR, "", TrimmedMessage(PQerrorMessage(fConnection)));
    RunSimple(("SET TimeZone = " + std::string(literal.get())).c_str());
  } catch (const EPgError& e) {
    Log().Error("PostgreSQL does not know the local time zone '" + zone +
                "'; the session keeps the server's: " + e.what());
  }
}

bool TPgConnection::Reconnect() {
  // The server's prepared statements and transaction went with the session.
  fKept.clear();
  fToDeallocate.clear();
  fRollbackPending = false;
  fServerEnded = false;
  PQreset(fConnection);
  if (PQstatus(fConnection) != CONNECTION_OK)
    return false;
  PrepareSession();
  return true;
}

void TPgConnection::ReceiveNotice(void* aConnection, const pg_result* aNotice) {
  // Warnings and notices are of no use here; an error received between
  // statements is the server closing the session.
  const char* severity = PQresultErrorField(aNotice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity && (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC"))
    static_cast<TPgConnection*>(aConnection)->fServerEnded = true;
}

void TPgConnection::EnsureConnected() {
  // Reads what the server sent meanwhile, until nothing is waiting: a
  // session the server ended (terminated, shut down) sent its farewell, a
  // FATAL error, before the end of the stream, so it shows as ended before
  // anything is sent even while the stream is still open. PQisBusy parses
  // what was read, which hands the farewell to ReceiveNotice.
  pollfd socket{PQsocket(fConnection), POLLIN, 0};
  while (PQstatus(fConnection) == CONNECTION_OK && !fServerEnded && poll(&socket, 1, 0) > 0 &&
         PQconsumeInput(fConnection)) {
    PQisBusy(fConnection);
  }
  if (PQstatus(fConnection) != CONNECTION_OK || fServerEnded) {
    if (fDepth > 0)
      throw EPgError(SQLITE_IOERR, "08003",
                     "The connection to PostgreSQL was lost inside a transaction");
    std::chrono::milliseconds delay(100);
    int attempt = 0;
    while (!Reconnect()) {
      if (++attempt >= fSettings.ReconnectAttempts) {
        throw EPgError(SQLITE_IOERR, "08006",
                       "The connection to PostgreSQL was lost and " + std::to_string(attempt) +
                           " attempts to connect again failed: " +
                           TrimmedMessage(PQerrorMessage(fConnection)));
      }
      std::this_thread::sleep_for(delay);
      delay = std::min(delay * 2, std::chrono::milliseconds(2000));
    }
  }
  if (fRollbackPending && fDepth == 0) {
    if (PQtransactionStatus(fConnection) != PQTRANS_IDLE)
      RunSimple("ROLLBACK");
    fRollbackPending = false;
  }
  if (!fToDeallocate.empty() && PQtransactionStatus(fConnection) != PQTRANS_INERROR) {
    std::string script;
    for (const std::string& name : fToDeallocate)
      script += "DEALLOCATE " + name + ";";
    fToDeallocate.clear();
    RunSimple(script.c_str());
  }
}

void TPgConnection::Raise(const pg_result* aResult) const {
  const char* state = aResult ? PQresultErrorField(aResult, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = aResult ? PQresultErrorField(aResult, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const std::string message = primary   ? std::string(primary)
                              : aResult ? TrimmedMessage(PQresultErrorMessage(aResult))
                                        : TrimmedMessage(PQerrorMessage(fConnection));
  // A statement cut off by a lost connection is an I/O error whatever the
  // server said last (a terminated session says 57P01).
  if (PQstatus(fConnection) != CONNECTION_OK)
    throw EPgError(SQLITE_IOERR, state ? state : "08006", message);
  throw EPgError(SQLiteCodeOfSqlState(state ? state : ""), state ? state : "", message);
}

void TPgConnection::RunSimple(const char* aSql) {
  const Result result(PQexec(fConnection, aSql));
  if (!Succeeded(result.get()))
    Raise(result.get());
}

// ---------------------------------------------------------------------------
// Statements

void TPgConnection::ForgetKeptStatements() noexcept {
  for (TKept& kept : fKept)
    fToDeallocate.push_back(std::move(kept.Name));
  fKept.clear();
}

const TPgConnection::TKept& TPgConnection::Prepared(const std::string& aSql) {
  for (auto it = fKept.begin(); it != fKept.end(); ++it) {
    if (it->Sql == aSql) {
      std::rotate(it, it + 1, fKept.end());
      return fKept.back();
    }
  }
  TPgStatementText translated = TranslateNamedParameters(aSql);
  std::string name = "zorb_" + std::to_string(++fNextStatement);
  const Result result(PQprepare(fConnection, name.c_str(), translated.Text.c_str(), 0, nullptr));
  if (!Succeeded(result.get()))
    Raise(result.get());
  if (fKept.size() >= kKeptStatements) {
    fToDeallocate.push_back(std::move(fKept.front().Name));
    fKept.erase(fKept.begin());
  }
  fKept.push_back({aSql, std::move(name), std::move(translated.Names)});
  return fKept.back();
}

TPgResult TPgConnection::Run(const std::string& aSql, const TDBParams& aParams) {
  return Run(aSql, aParams, false);
}

TPgResult TPgConnection::Run(const std::string& aSql, const TDBParams& aParams, bool aRetried) {
  EnsureConnected();
  const TKept& kept = Prepared(aSql);
  const std::size_t count = kept.Names.size();
  std::vector<std::string> texts(count);
  std::vector<const char*> values(count, nullptr);
  for (std::size_t i = 0; i < count; ++i) {
    const TDBParam* param = aParams.Find(kept.Names[i], i);
    if (!param)
      throw Exception("Parameter '" + kept.Names[i] + "' not found");
    if (!param->IsNull()) {
      ParameterText(param->StoredValue(), texts[i]);
      values[i] = texts[i].c_str();
    }
  }
  PGresult* result = PQexecPrepared(fConnection, kept.Name.c_str(), static_cast<int>(count),
                                    values.data(), nullptr, nullptr, 0);
  if (!Succeeded(result)) {
    const Result failed(result);
    // A table changed under a kept "SELECT *" is refused before anything
    // ran: outside a transaction the text is prepared again and run once more.
    const char* state = PQresultErrorField(failed.get(), PG_DIAG_SQLSTATE);
    if (!aRetried && state && std::string_view(state) == "0A000" && fDepth == 0 &&
        PQtransactionStatus(fConnection) == PQTRANS_IDLE) {
      fToDeallocate.push_back(std::move(fKept.back().Name));
      fKept.pop_back();
      return Run(aSql, aParams, true);
    }
    Raise(failed.get());
  }
  return TPgResult(result);
}

int TPgConnection::RunScript(const std::string& aSql) {
  EnsureConnected();
  // PQexec gives the last statement's result, or the first error.
  PGresult* result = PQexec(fConnection, aSql.c_str());
  if (!Succeeded(result)) {
    const Result failed(result);
    Raise(failed.get());
  }
  return TPgResult(result).RowsAffected();
}

// ---------------------------------------------------------------------------
// Transactions

void TPgConnection::Begin() {
  EnsureConnected();
  RunSimple(fDepth == 0 ? "BEGIN" : kBeginNested);
  ++fDepth;
}

void TPgConnection::Commit() {
  if (PQstatus(fConnection) != CONNECTION_OK)
    throw EPgError(SQLITE_IOERR, "08003",
                   "The connection to PostgreSQL was lost inside a transaction");
  // PostgreSQL answers COMMIT of a transaction that a failed statement
  // aborted with a rollback, not an error: the caller must hear of it.
  if (PQtransactionStatus(fConnection) == PQTRANS_INERROR)
    throw EPgError(SQLITE_ERROR, "25P02",
                   "current transaction is aborted, commands ignored until end of transaction "
                   "block");
  RunSimple(fDepth == 1 ? "COMMIT" : kCommitNested);
  --fDepth;
}

void TPgConnection::Rollback() noexcept {
  if (fDepth == 0)
    return;
  const bool outermost = fDepth == 1;
  --fDepth;
  if (PQstatus(fConnection) != CONNECTION_OK || PQtransactionStatus(fConnection) == PQTRANS_IDLE)
    return;
  PGresult* result = PQexec(fConnection, outermost ? "ROLLBACK" : kRollbackNested);
  if (!Succeeded(result))
    fRollbackPending = outermost || fRollbackPending;
  PQclear(result);
}

}  // namespace zorb
