#include "Server/zorbadmin/AdminSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "Platform/DatabaseName.h"
#include "Platform/Exceptions.h"
#include "Platform/Logger.h"
#include "Server/zorbdb/u_ServerModel.h"

namespace zorb::admin {

class TAdminSession::ErrorLines : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> Take() {
    std::lock_guard guard(mutex_);
    return std::exchange(fLines, {});
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& aMsg) override {
    if (aMsg.level >= spdlog::level::err)
      fLines.emplace_back(aMsg.payload.data(), aMsg.payload.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> fLines;
};

namespace {

// Makes the empty file that SQLite then fills as a new database; fails when
// anything exists under the name, so nothing is ever overwritten.
void CreateEmptyFile(const std::string& aPath) {
  const int fd = open(aPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    throw Exception(error == EEXIST ? aPath + " exists already; give the name of a new file"
                                    : aPath + ": " + std::strerror(error));
  }
  close(fd);
}

void RequireExistingFile(const std::string& aPath) {
  struct stat info {};
  if (stat(aPath.c_str(), &info) != 0) {
    throw Exception(errno == ENOENT ? "There is no database " + aPath
                                    : aPath + ": " + std::strerror(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    throw Exception(aPath + " is a folder, not a database file");
  }
}

void RemoveFile(const std::string& aPath) {
  std::error_code ignored;
  std::filesystem::remove(aPath, ignored);
}

void FreeEngine() {
  TDBOServer::FreeSingleton();
  TServerModel::FreeSingleton();
  ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
}

}  // namespace

TAdminSession::TAdminSession(const std::string& aPath, TDatabaseAccess aAccess)
    : fPath(aPath), fErrors(std::make_shared<ErrorLines>()) {
  // A PostgreSQL database is made and kept by its server: there is no file
  // to make or to find, and "init" fills an empty database.
  const bool server = IsPostgreSQLUri(aPath);
  if (server) {
    ConnectionManager().AddConnectionDef(TDBOServer::kConnectionDefName, "PG",
                                         {"database=" + aPath});
  } else {
    if (aAccess == TDatabaseAccess::Create) {
      CreateEmptyFile(aPath);
    } else {
      RequireExistingFile(aPath);
    }
    // The engine takes a definition registered before it as it is; this one
    // differs from its own in never creating a file and, for reading
    // commands, in opening it read-only.
    const char* openMode =
        aAccess == TDatabaseAccess::ReadOnly ? "OpenMode=ReadOnly" : "OpenMode=ReadWrite";
    ConnectionManager().AddConnectionDef(
        TDBOServer::kConnectionDefName, "SQLite",
        {"database=" + aPath, "Pooled=True", "Synchronous=Full", "SharedCache=False", openMode});
  }
  Log().AddOutput(fErrors);
  try {
    TServerModel::GetSingleton().SetDatabaseName(aPath);
    // One command at a time: one connection is enough.
    TServerModel::GetSingleton().SetPoolSize(1);
    fEngine = &TDBOServer::GetSingleton();
    fEngine->ClientsPipeServer.SetActive(false);
    fRemoveOnEnd = aAccess == TDatabaseAccess::Create && !server;
  } catch (const std::exception& e) {
    FreeEngine();
    Log().Flush();
    Log().RemoveOutput(fErrors);
    if (aAccess == TDatabaseAccess::Create && !server)
      RemoveFile(aPath);
    throw Exception(ShownDatabaseName(aPath) + ": " + e.what());
  }
}

TAdminSession::~TAdminSession() {
  FreeEngine();
  Log().Flush();
  Log().RemoveOutput(fErrors);
  if (fRemoveOnEnd)
    RemoveFile(fPath);
}

std::vector<std::string> TAdminSession::TakeLoggedErrors() {
  Log().Flush();
  return fErrors->Take();
}

}  // namespace zorb::admin
