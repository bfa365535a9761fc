// ZORBDBINIT -database <path> [-verbose]: opens a helpdesk database with the
// engine and closes it again. Exit codes: 0 done, 1 no database switch,
// 2 the database could not be opened. ZORBDBINIT --version prints the version.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "Platform/CommandLine.h"
#include "Platform/Logger.h"
#include "Platform/ProjectVersion.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/u_ServerModel.h"

using namespace zorb;

namespace {

constexpr int kExitNoDatabaseSwitch = 1;
constexpr int kExitFailed = 2;

void Shutdown() {
  TDBOServer::FreeSingleton();
  TServerModel::FreeSingleton();
  Log().Flush();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "ZORBDBINIT " << kProjectVersion << '\n';
    return 0;
  }
  const auto database =
      FindCmdLineSwitch(args, "database", ProgramSwitches({"database", "verbose"}));
  if (!database) {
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
    TDBOServer::GetSingleton().FDConnection1.Open();
  } catch (const std::exception& e) {
    Shutdown();
    std::cerr << "ZORBDBINIT: " << e.what() << '\n';
    return kExitFailed;
  }
  Shutdown();
  return 0;
}
