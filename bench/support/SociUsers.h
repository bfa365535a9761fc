// Users read through SOCI (rowset with a type_conversion into UserRow), the
// generic row mapper the engine benchmark compares with. SOCI's SQLite header
// wraps sqlite3.h in a namespace of its own, so it stays in this unit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bench/support/UserRow.h"

namespace zorb::bench {

class TSociUsers {
 public:
  // Opens a SOCI session on the database file aPath.
  explicit TSociUsers(const std::string& aPath);
  ~TSociUsers();
  TSociUsers(const TSociUsers&) = delete;
  TSociUsers& operator=(const TSociUsers&) = delete;

  // Every row of USERS.
  std::vector<UserRow> Load();

 private:
  struct TSession;
  std::unique_ptr<TSession> fSession;
};

}  // namespace zorb::bench
