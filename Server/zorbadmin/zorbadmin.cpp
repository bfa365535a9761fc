// zorbadmin: the engine's administration from the command line. See
// "zorbadmin --help" and AdminCommands.h.
#include <iostream>
#include <string>
#include <vector>

#include "Server/zorbadmin/AdminCommands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int exitCode = zorb::admin::RunZorbadmin(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout.good() ? exitCode : zorb::admin::kExitRefused;
}
