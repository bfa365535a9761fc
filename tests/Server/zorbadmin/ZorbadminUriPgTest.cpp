// zorbadmin's commands on a PostgreSQL database named by its URI.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "AdminTestSupport.h"
#include "support/PgCluster.h"

namespace zorb::test {
namespace {

// HelpdeskBackup_<yyyymmdd>_<hhnn>.dump
bool IsDumpName(const std::string& aName) {
  // Each # stands for one decimal digit and the other characters must match exactly. The sizes are
  // compared first because std::equal reads as many characters of aName as kShape has. The digits
  // are not checked as a calendar date, so 99999999_9999 would pass.
  constexpr std::string_view kShape = "HelpdeskBackup_########_####.dump";
  return aName.size() == kShape.size() &&
         std::equal(kShape.begin(), kShape.end(), aName.begin(), [](char aShape, char aChar) {
           return aShape == '#' ? aChar >= '0' && aChar <= '9' : aShape == aChar;
         });
}

constexpr const char* kPgDatabase = "admin_on_uri";
constexpr const char* kPassword = "first admin on pg";

// The shared cluster's URI of the test database, with a password trust
// authentication ignores, so that a test can see it is never shown.
std::string UriWithPassword() {
  std::string uri = PgCluster::Shared().Uri(kPgDatabase);
  // The 9 is the length of "postgres@". The shared URI must contain that text, since replace
  // throws std::out_of_range when find returns npos.
  uri.replace(uri.find("postgres@"), 9, "postgres:Never-Shown-9@");
  return uri;
}

TEST(ZorbadminUriPgTest, CreateInitCheckViewsAndBackupOnAUri) {
  TempDir dir;
  PgCluster::Shared().CreateDatabase(kPgDatabase);
  const std::string uri = UriWithPassword();
  // Keeps the result of each command so that the loop at the end can search all their output for
  // the password.
  std::vector<ProcessResult> runs;

  const ProcessResult created = RunAdmin(dir, {"-database", uri, "create"});
  runs.push_back(created);
  ASSERT_EQ(created.ExitCode, 0) << created.StdErr;
  EXPECT_NE(created.StdErr.find("Created the helpdesk database postgresql://postgres:***@"),
            std::string::npos)
      << created.StdErr;
  EXPECT_NE(created.StdErr.find("(schema version 1)"), std::string::npos);

  const ProcessResult init =
      RunAdmin(dir, {"-database", uri, "init"}, std::string(kPassword) + "\n");
  runs.push_back(init);
  ASSERT_EQ(init.ExitCode, 0) << init.StdErr;
  // The same init again must be refused, because the first one has already made a user.
  runs.push_back(RunAdmin(dir, {"-database", uri, "init"}, std::string(kPassword) + "\n"));
  EXPECT_EQ(runs.back().ExitCode, 1);
  // The login is given in capitals although the account is "admin", so the match must ignore case
  // on PostgreSQL too.
  runs.push_back(
      RunAdmin(dir, {"-database", uri, "check-password", "ADMIN"}, std::string(kPassword) + "\n"));
  EXPECT_EQ(runs.back().ExitCode, 0) << runs.back().StdErr;
  runs.push_back(RunAdmin(dir, {"-database", uri, "check-password", "admin"}, "wrong one\n"));
  EXPECT_EQ(runs.back().ExitCode, 1);

  runs.push_back(RunAdmin(dir, {"-database", uri, "views", "list", "--format", "csv"}));
  const TRows views = ParseCsv(runs.back().StdOut);
  // Row 0 is the CSV header, so 15 rows mean 14 views, and the loop starts at 1.
  ASSERT_EQ(views.size(), 15u) << runs.back().StdErr;
  for (std::size_t i = 1; i < views.size(); ++i)
    EXPECT_EQ(views[i][1], "present") << views[i][0];

  runs.push_back(RunAdmin(dir, {"-database", uri, "table-info", "USERS", "--format", "csv"}));
  const TRows columns = ParseCsv(runs.back().StdOut);
  ASSERT_GT(columns.size(), 10u);
  EXPECT_EQ(columns[1][1], "USER_INT");

  const ProcessResult backup = RunAdmin(dir, {"-database", uri, "backup"});
  runs.push_back(backup);
  ASSERT_EQ(backup.ExitCode, 0) << backup.StdErr;
  std::string path = backup.StdOut;
  // Cuts the line end after the printed path. If the output were only newlines, npos + 1 wraps to
  // 0 and the whole text is erased.
  path.erase(path.find_last_not_of('\n') + 1);
  EXPECT_TRUE(IsDumpName(std::filesystem::path(path).filename().string())) << path;
  EXPECT_NE(backup.StdErr.find("pg_restore reads the copy"), std::string::npos) << backup.StdErr;

  for (const ProcessResult& run : runs) {
    EXPECT_EQ(run.StdOut.find("Never-Shown-9"), std::string::npos) << run.StdOut;
    EXPECT_EQ(run.StdErr.find("Never-Shown-9"), std::string::npos) << run.StdErr;
  }
}

}  // namespace
}  // namespace zorb::test
