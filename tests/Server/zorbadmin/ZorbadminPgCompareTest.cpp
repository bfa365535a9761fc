// The engine's statistics, guarded deletes and contact-field commands give
// the same answers on SQLite and on PostgreSQL over the same data: a
// generated helpdesk, and its copy made by zorbadmin migrate.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "AdminTestSupport.h"
#include "support/HelpdeskGenerator.h"
#include "support/PgCluster.h"

namespace zorb::test {
namespace {

constexpr const char* kPgDatabase = "compare_engines";

using Args = std::vector<std::string>;

THelpdeskVolume CompareVolume() {
  THelpdeskVolume volume;
  volume.Departments = 4;
  volume.Users = 20;
  volume.Inquiries = 1500;
  volume.Tasks = 600;
  volume.KnownIssues = 300;
  volume.HotTips = 30;
  volume.Returns = 40;
  volume.EmailMessages = 40;
  volume.Contacts = 200;
  return volume;
}

class ZorbadminPgCompareTest : public testing::Test {
 protected:
  // A fresh pair for every test: the file and its migrated copy.
  void SetUp() override {
    GenerateHelpdeskDatabase(fDir.File("helpdesk.db3"), kDefaultSeed, CompareVolume());
    PgCluster::Shared().CreateDatabase(kPgDatabase);
    const ProcessResult migrated = RunAdmin(fDir, {"-database", "@db", "migrate", Uri()});
    ASSERT_EQ(migrated.ExitCode, 0) << migrated.StdErr;
  }

  static std::string Uri() { return PgCluster::Shared().Uri(kPgDatabase); }

  // Runs aArgs on both databases and expects the same exit code, output and
  // messages (the database's own name aside; with aDatabaseWords, only the
  // messages' text before the database's own words, which each database
  // words its own way); returns the SQLite run.
  ProcessResult Same(const Args& aArgs, bool aDatabaseWords = false) {
    Args onFile = {"-database", "@db"};
    Args onServer = {"-database", Uri()};
    onFile.insert(onFile.end(), aArgs.begin(), aArgs.end());
    onServer.insert(onServer.end(), aArgs.begin(), aArgs.end());
    const ProcessResult file = RunAdmin(fDir, onFile);
    const ProcessResult server = RunAdmin(fDir, onServer);
    std::string command;
    for (const std::string& arg : aArgs)
      command += arg + " ";
    EXPECT_EQ(server.ExitCode, file.ExitCode) << command << server.StdErr;
    EXPECT_EQ(server.StdOut, file.StdOut) << command;
    std::string serverErr = Named(server.StdErr, Uri());
    std::string fileErr = Named(file.StdErr, fDir.File("helpdesk.db3"));
    if (aDatabaseWords) {
      constexpr std::string_view kOurs = "changed nothing: ";
      EXPECT_NE(fileErr.find(kOurs), std::string::npos) << fileErr;
      fileErr.resize(std::min(fileErr.size(), fileErr.find(kOurs) + kOurs.size()));
      serverErr.resize(std::min(serverErr.size(), serverErr.find(kOurs) + kOurs.size()));
    }
    EXPECT_EQ(serverErr, fileErr) << command;
    return file;
  }

  // aText with the database's name written "<db>".
  static std::string Named(std::string aText, const std::string& aDatabase) {
    for (std::size_t at = aText.find(aDatabase); at != std::string::npos;
         at = aText.find(aDatabase, at))
      aText.replace(at, aDatabase.size(), "<db>");
    return aText;
  }

  TempDir fDir;
};

TEST_F(ZorbadminPgCompareTest, StatisticsAreEqualOnBothEngines) {
  const std::vector<Args> cases = {
      {"stats", "alerts", "1"},
      {"stats", "alerts", "3"},
      {"stats", "alerts", "999"},
      {"stats", "helpdesk", "2", "1", "2020-05-01"},
      {"stats", "helpdesk", "5", "2", "2021-12-15"},
      {"stats", "helpdesk", "7", "3", "2016-03-09"},
      {"stats", "calendar", "0", "0", "2020-05-01", "2020-05-31"},
      {"stats", "calendar", "4", "0", "2019-01-01", "2019-03-01"},
      {"stats", "calendar", "0", "2", "2021-11-01", "2021-12-31"},
      {"stats", "calendar", "6", "1", "2012-01-01", "2021-12-31"},
      {"pragma", "main_alert_counts", "0"},
      {"pragma", "helpdesk_stats", "5,2"},
      {"pragma", "calendar_counts", "1,1,2020-05-01,2020-05-15"},
  };
  int rows = 0;
  for (const Args& command : cases) {
    Args json = command;
    json.insert(json.end(), {"--format", "json"});
    const ProcessResult file = Same(json);
    if (file.ExitCode == 0)
      rows += static_cast<int>(ParseJson(file.StdOut).size());
  }
  EXPECT_GT(rows, 50);
}

TEST_F(ZorbadminPgCompareTest, GuardedDeletesAnswerAlikeOnBothEngines) {
  int refused = 0;
  for (int user = 1; user <= 20; ++user)
    refused += Same({"can-delete-user", std::to_string(user)}).ExitCode;
  EXPECT_GT(refused, 0);
  // A user nothing refers to.
  Same({"pragma", "delete_user", "999"});
  int deleted = 0;
  for (int priority = 1; priority <= 6; ++priority)
    deleted += Same({"delete-priority", std::to_string(priority)}).ExitCode == 0 ? 1 : 0;
  EXPECT_LT(deleted, 6);
  Same({"pragma", "delete_priority", "abc"});
  Same({"table-info", "PRIORITIES", "--format", "json"});
}

TEST_F(ZorbadminPgCompareTest, FieldCommandsGiveTheSameResultsOnBothEngines) {
  const std::vector<Args> steps = {
      {"add-field", "SUPPORT_PLAN", "TEXT", "20", "--prompt", "Support plan"},
      {"add-field", "ORDER", "NUMBER", "--prompt", "Order"},
      {"add-field", "SINCE", "DATE", "--prompt", "Since"},
      {"add-field", "SUPPORT_PLAN", "TEXT", "--prompt", "Twice"},
      {"alter-field", "SUPPORT_PLAN", "TEXT", "80"},
      {"alter-field", "ORDER", "TEXT", "10"},
      {"alter-field", "CONTACT_NAME", "TEXT", "10"},
      {"remove-field", "SINCE"},
      {"remove-field", "CONTACT_INT"},
      {"remove-field", "NO_SUCH_FIELD"},
      {"pragma", "add_field", "contacts.BAD-NAME.TEXT"},
      {"pragma", "add_field", "contacts.WEIGHT.KILOGRAM"},
  };
  for (const Args& step : steps) {
    // A column that is not there: the database's own words say so.
    Same(step, step == Args{"remove-field", "NO_SUCH_FIELD"});
    Same({"table-info", "CONTACTS", "--format", "json"});
    Same({"table-info", "CONTACTFIELDS", "--format", "csv"});
  }
}

}  // namespace
}  // namespace zorb::test
