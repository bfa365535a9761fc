// ZORBDBINIT -database:<path> [-verbose]: opens a helpdesk database with the
// engine and closes it again. Exit codes: 0 done (also for --help and
// --version), 1 no database switch (the usage line on standard error), 2 the
// database could not be opened (the path and the cause on standard error).
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Platform/CommandLine.h"
#include "Platform/DataAccess.h"
#include "Platform/DatabaseName.h"
#include "Platform/Exceptions.h"
#include "Platform/Logger.h"
#include "Platform/ProjectVersion.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/u_ServerModel.h"

using namespace zorb;

namespace {

constexpr int kExitNoDatabaseSwitch = 1;
constexpr int kExitFailed = 2;

constexpr const char* kUsage = "Usage: ZORBDBINIT -database:<path> [-verbose]\n";

constexpr const char* kHelp =
    "Usage: ZORBDBINIT -database:<path> [-verbose]\n"
    "       ZORBDBINIT --help | --version\n"
    "\n"
    "Opens the helpdesk database <path> with the engine (an empty file is\n"
    "created when there is none) and closes it again. <path> may also be a\n"
    "PostgreSQL URI (postgresql://user@host/database?...), whose database is\n"
    "opened; a password in it is never shown.\n"
    "\n"
    "The switch may also be written -database=<path>, -database <path>,\n"
    "-database<path> or /DATABASE <path> (any letter case).\n"
    "  -verbose   write the engine's log to standard error\n"
    "\n"
    "Exit codes: 0 done; 1 no database switch; 2 the switch names no file or\n"
    "the database could not be opened (the file and the cause on standard error).\n";

bool AsksForHelp(const std::vector<std::string>& aArgs) {
  for (const std::string& arg : aArgs) {
    if (arg == "--help" || arg == "-h")
      return true;
  }
  return false;
}

// What SQLite's words leave open, said about aPath itself; empty when they
// say enough.
std::string OpenFailureCause(const std::string& aPath, int aErrorCode) {
  namespace fs = std::filesystem;
  switch (aErrorCode & 0xff) {
    case SQLITE_CANTOPEN: {
      std::error_code error;
      const fs::path folder = fs::absolute(aPath, error).lexically_normal().parent_path();
      if (error)
        return "";
      const fs::file_status status = fs::status(folder, error);
      if (!fs::exists(status))
        return "its folder " + folder.string() + " does not exist";
      if (!fs::is_directory(status))
        return folder.string() + " is not a folder";
      return "";
    }
    case SQLITE_NOTADB:
      return "the file is not an SQLite database";
    case SQLITE_READONLY:
      if (::access(aPath.c_str(), F_OK) == 0 && ::access(aPath.c_str(), W_OK) != 0)
        return std::string("the file cannot be written: ") + std::strerror(errno);
      return "";
    default:
      return "";
  }
}

// "cannot open <path>: " and why, SQLite's own words in parentheses after ours.
// A PostgreSQL URI is shown without its password, and the server's words
// say enough.
std::string OpenFailure(const std::string& aPath, const std::exception& aError) {
  std::string message = "cannot open " + ShownDatabaseName(aPath) + ": ";
  const auto* database = dynamic_cast<const EDatabaseError*>(&aError);
  const std::string cause =
      database && !IsPostgreSQLUri(aPath) ? OpenFailureCause(aPath, database->ErrorCode()) : "";
  if (cause.empty())
    return message + aError.what();
  return message + cause + " (" + aError.what() + ")";
}

void Shutdown() {
  TDBOServer::FreeSingleton();
  TServerModel::FreeSingleton();
  Log().Flush();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (AsksForHelp(args)) {
    std::cout << kHelp;
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "ZORBDBINIT " << kProjectVersion << '\n';
    return 0;
  }
  const auto database =
      FindCmdLineSwitch(args, "database", ProgramSwitches({"database", "verbose"}));
  if (!database) {
    std::cerr << kUsage;
    return kExitNoDatabaseSwitch;
  }
  if (HasCmdLineSwitch(args, "verbose")) {
    Log().AddOutput(NewConsoleLogOutput());
  }
  if (database->empty()) {
    std::cerr << "ZORBDBINIT: the database switch names no file (use -database <path>)\n";
    return kExitFailed;
  }
  try {
    TServerModel::GetSingleton().SetDatabaseName(*database);
    TDBOServer::GetSingleton().FDConnection1().Open();
  } catch (const std::exception& e) {
    Shutdown();
    std::cerr << "ZORBDBINIT: " << OpenFailure(*database, e) << '\n';
    return kExitFailed;
  }
  Shutdown();
  return 0;
}
