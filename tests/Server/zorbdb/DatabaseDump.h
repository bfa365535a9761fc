// A database as text: every schema entry and every row of every table, each
// value with its SQLite type, for comparing a database before and after.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorb::test {

// Every row of aSQL, its columns as "<type letter>:<text>" joined by "|".
inline std::vector<std::string> DumpRows(sqlite3* aDb, const std::string& aSQL) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(aDb, aSQL.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(aDb));
  }
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
  std::vector<std::string> rows;
  int step;
  while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
      const char* types = "?iftbn";  // by SQLite's type codes 1 to 5
      const auto* text = sqlite3_column_text(stmt.get(), c);
      row += (c ? "|" : "") + std::string(1, types[sqlite3_column_type(stmt.get(), c)]) + ":" +
             (text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(row);
  }
  if (step != SQLITE_DONE) {
    throw std::runtime_error(sqlite3_errmsg(aDb));
  }
  return rows;
}

// The schema table, then each table's rows in key order.
inline std::string DatabaseDump(sqlite3* aDb) {
  std::string dump;
  for (const std::string& entry :
       DumpRows(aDb, "select type, name, tbl_name, sql from sqlite_master order by type, name")) {
    dump += entry + "\n";
  }
  for (std::string table :
       DumpRows(aDb, "select name from sqlite_master where type = 'table' order by name")) {
    table = table.substr(2);
    dump += "-- " + table + "\n";
    for (const std::string& row : DumpRows(aDb, "select * from \"" + table + "\" order by rowid")) {
      dump += row + "\n";
    }
  }
  return dump;
}

}  // namespace zorb::test
