// GenerateHelpdesk -database:<path> [-seed:<n>]: writes a new helpdesk
// database of benchmark size and a real helpdesk's shape (100,000 inquiries,
// 50,000 tasks, 20,000 known issues, 5,000 e-mails, 200 users in 10
// departments; see tests/support/HelpdeskGenerator.h) with the views
// installed. The same seed gives the same database. Exit codes: 0 written, 1 no database switch,
// 2 failed (message on standard error; an existing file is left alone).
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "Platform/CommandLine.h"
#include "Platform/TextConversions.h"
#include "tests/support/HelpdeskGenerator.h"

using namespace zorb;

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const TIsProgramSwitch isSwitch = ProgramSwitches({"database", "seed"});
  const auto database = FindCmdLineSwitch(args, "database", isSwitch);
  if (!database) {
    std::cerr << "usage: GenerateHelpdesk -database:<path> [-seed:<n>]\n";
    return 1;
  }
  try {
    std::uint64_t seed = test::kDefaultSeed;
    if (const auto text = FindCmdLineSwitch(args, "seed", isSwitch)) {
      std::int64_t value = 0;
      if (!TryStrToInt64(*text, value) || value < 0) {
        std::cerr << "GenerateHelpdesk: the seed must be a whole number of 0 or more\n";
        return 2;
      }
      seed = static_cast<std::uint64_t>(value);
    }
    if (database->empty() || std::filesystem::exists(*database)) {
      std::cerr << "GenerateHelpdesk: give the path of a file that does not exist yet\n";
      return 2;
    }
    test::GenerateHelpdeskDatabase(*database, seed);
  } catch (const std::exception& e) {
    std::cerr << "GenerateHelpdesk: " << e.what() << '\n';
    return 2;
  }
  return 0;
}
