// zorbdb: the helpdesk database server (see ZorbdbProgram.h).
#include <string>
#include <vector>

#include "Server/appserver/ZorbdbProgram.h"

int main(int argc, char** argv) {
  return zorb::server::RunZorbdb(std::vector<std::string>(argv + 1, argv + argc));
}
