// Collects the text of every statement a connection runs, as SQLite traces it
// (with the parameters as written, not their values).
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <vector>

namespace zorb::test {

class SqlTrace {
 public:
  explicit SqlTrace(sqlite3* aHandle) : fHandle(aHandle) {
    sqlite3_trace_v2(fHandle, SQLITE_TRACE_STMT, &SqlTrace::OnStatement, this);
  }
  ~SqlTrace() { sqlite3_trace_v2(fHandle, 0, nullptr, nullptr); }
  SqlTrace(const SqlTrace&) = delete;
  SqlTrace& operator=(const SqlTrace&) = delete;

  std::vector<std::string> Statements() {
    std::lock_guard guard(fLock);
    return fStatements;
  }

 private:
  static int OnStatement(unsigned, void* aContext, void*, void* aText) {
    auto* self = static_cast<SqlTrace*>(aContext);
    std::lock_guard guard(self->fLock);
    self->fStatements.emplace_back(static_cast<const char*>(aText));
    return 0;
  }

  sqlite3* fHandle;
  std::mutex fLock;
  std::vector<std::string> fStatements;
};

}  // namespace zorb::test
