// POST /v1/backups: a copy in the backups folder for an administrator, the
// engine's refusal of a second copy in the same minute, 403 for anyone else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RouteTestSupport.h"
#include "Server/appserver/BackupRoutes.h"

namespace zorb::server::test {
namespace {

namespace fs = std::filesystem;
using enum TUserSecurityFlag;

// Calls the route handler directly, with no socket or running server in between. RouteTest
// supplies the requests, the callers, the JSON helpers and the backups folder; this class adds the
// call and a count of what the folder holds.
class BackupRoutesTest : public RouteTest {
 protected:
  THttpResponse Post(const TApiCaller& aCaller) {
    return PostBackup(Request("POST", "/v1/backups"), aCaller);
  }
  std::size_t BackupCount() const {
    // A folder that was never made counts as empty. directory_iterator throws on a missing path,
    // and a refused request may leave no folder behind.
    if (!fs::exists(BackupsFolder()))
      return 0;
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(BackupsFolder()), fs::directory_iterator()));
  }
};

TEST_F(BackupRoutesTest, WritesACopyAndAnswersItsAbsolutePath) {
  const THttpResponse response = Post(Supervisor());
  ASSERT_EQ(response.Status, 201) << response.Body;
  const std::string path = Json(response)["path"].get<std::string>();
  EXPECT_TRUE(fs::path(path).is_absolute()) << path;
  EXPECT_EQ(fs::path(path).parent_path(), fs::path(BackupsFolder()));
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("HelpdeskBackup_")) << path;
  // This has to be an ASSERT, because file_size below throws when the file is missing.
  ASSERT_TRUE(fs::exists(path));
  EXPECT_GT(fs::file_size(path), 0u);
}

TEST_F(BackupRoutesTest, ASecondInTheSameMinuteIsAConflictWithTheEnginesMessage) {
  // Two backups taken one after the other fall into one minute unless the
  // minute turns between them; then a third does.
  std::string taken = Json(Post(SuperUser()))["path"].get<std::string>();
  THttpResponse second = Post(SuperUser());
  // Suppose the first copy is taken at 10:00:59 and the second at 10:01:00. The second then
  // succeeds with 201, its path becomes the one the refusal must name, and the third request
  // collides with it.
  if (second.Status == 201) {
    taken = Json(second)["path"].get<std::string>();
    second = Post(SuperUser());
  }
  ASSERT_EQ(second.Status, 409) << second.Body;
  EXPECT_EQ(Detail(second), "The backup file " + taken +
                                " exists already: one backup per minute is kept under that "
                                "name, so the next one can be taken in the next minute");
  EXPECT_TRUE(fs::exists(taken));
}

TEST_F(BackupRoutesTest, NeedsAnAdministrator) {
  // Four ordinary rights together still do not make an administrator.
  const THttpResponse response =
      Post(CallerWith({SEC_TAB_CONTACTS, SEC_VIEW_INQSTATS, SEC_VIEW_ALL, SEC_REPORT_CONFIG}));
  EXPECT_EQ(response.Status, 403);
  EXPECT_EQ(Detail(response), "This needs a supervisor or a super user");
  // The count shows that the refusal came before a copy was written, not after.
  EXPECT_EQ(BackupCount(), 0u);
}

TEST_F(BackupRoutesTest, OnlyPostIsAllowed) {
  const THttpResponse response = PostBackup(Request("GET", "/v1/backups"), Supervisor());
  EXPECT_EQ(response.Status, 405);
  EXPECT_EQ(response.Headers, (THttpHeaders{{"Allow", "POST"}}));
  EXPECT_EQ(BackupCount(), 0u);
}

TEST_F(BackupRoutesTest, AFolderThatCannotBeMadeIsAnErrorOfTheServer) {
  // The parent has to exist before a plain file can be put at the folder's own path. That file
  // blocks the making of the folder whatever rights the test runs with, which a folder without
  // write permission would not do for root.
  fs::create_directories(fs::path(BackupsFolder()).parent_path());
  zorb::test::WriteFile(BackupsFolder(), "a file where the folder should be");
  const THttpResponse response = Post(Supervisor());
  EXPECT_EQ(response.Status, 500);
  EXPECT_TRUE(Detail(response).starts_with("The backup failed: ")) << response.Body;
}

}  // namespace
}  // namespace zorb::server::test
