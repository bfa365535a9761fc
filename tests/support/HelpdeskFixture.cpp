/*
 * Builds a SQLite database from the schema script named at compile time, and runs statements or
 * queries against such a file. Every call opens its own connection and closes it on return or
 * throw, so nothing is shared between calls except the file itself.
 */
#include "support/HelpdeskFixture.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#ifndef ZORB_SCHEMA_FILE
#error "ZORB_SCHEMA_FILE must name the helpdesk schema script"
#endif

namespace zorb::test {
namespace {

std::string ReadSchema() {
  const std::filesystem::path path = ZORB_SCHEMA_FILE;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Unable to read " + path.string());
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using TDb = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

TDb OpenDb(const std::string& aPath, bool aCreate = false) {
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (aCreate ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(aPath.c_str(), &raw, flags, nullptr) != SQLITE_OK) {
    const std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
    sqlite3_close(raw);
    throw std::runtime_error(aPath + ": " + message);
  }
  return TDb(raw, &sqlite3_close);
}

}  // namespace

void CreateHelpdeskDatabase(const std::string& aPath) {
  // Read before the database is opened, so an unreadable script throws without creating a file.
  const std::string script = ReadSchema();
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(aPath.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // Owns the handle before the result is checked, since SQLite usually hands one back even when
  // opening fails, and it must still be closed.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (opened != SQLITE_OK) {
    throw std::runtime_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
  }
  // One transaction, so that a failing script leaves no table behind.
  const std::string text = "BEGIN;\n" + script + "\nCOMMIT;";
  char* error = nullptr;
  if (sqlite3_exec(db.get(), text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied before the buffer is freed and before ROLLBACK, which would replace the connection's
    // own message.
    const std::string message = error ? error : sqlite3_errmsg(db.get());
    sqlite3_free(error);
    // Some errors make SQLite roll back by itself. Autocommit is then on again and there is no
    // transaction left to end.
    if (!sqlite3_get_autocommit(db.get())) {
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    throw std::runtime_error(message);
  }
}

void Sql(const std::string& aPath, const std::string& aSQL) {
  const TDb db = OpenDb(aPath, true);
  char* error = nullptr;
  // Execution stops at the first failing statement. Without a BEGIN in aSQL, the statements before
  // it stay committed.
  if (sqlite3_exec(db.get(), aSQL.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "error";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

std::vector<std::string> Column(const std::string& aPath, const std::string& aSQL) {
  const TDb db = OpenDb(aPath);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), aSQL.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db.get()));
  std::vector<std::string> values;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    // SQLite's text pointer lasts only until the next step, so the value is copied now.
    values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  // Must precede the closing of db, because sqlite3_close refuses a connection that still has an
  // open statement.
  sqlite3_finalize(stmt);
  return values;
}

std::string Scalar(const std::string& aPath, const std::string& aSQL) {
  const std::vector<std::string> values = Column(aPath, aSQL);
  return values.empty() ? std::string("(no row)") : values[0];
}

}  // namespace zorb::test
