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

}  // namespace

void CreateHelpdeskDatabase(const std::string& aPath) {
  const std::string script = ReadSchema();
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(aPath.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (opened != SQLITE_OK) {
    throw std::runtime_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
  }
  // One transaction, so that a failing script leaves no table behind.
  const std::string text = "BEGIN;\n" + script + "\nCOMMIT;";
  char* error = nullptr;
  if (sqlite3_exec(db.get(), text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db.get());
    sqlite3_free(error);
    if (!sqlite3_get_autocommit(db.get())) {
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    throw std::runtime_error(message);
  }
}

}  // namespace zorb::test
