// The engine as the server holds it: the first administrator from the
// password file, the pepper from its file, and the lock of the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Server/appserver/DatabaseLock.h"
#include "Server/appserver/EngineHost.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Shared/unUserUtils.h"
#include "support/TestSupport.h"

namespace zorb::server {
namespace {

namespace fs = std::filesystem;

// Starts real engines on a database in a temporary folder and reads back the users and the log
// lines they leave. Each test gets a fresh folder and log.
class EngineHostTest : public testing::Test {
 protected:
  // The pepper is static state of the whole process. Without this reset, a test that sets a site
  // pepper would change how passwords are checked in the tests after it.
  void TearDown() override { TUserUtils::SetPasswordPepper(TUserUtils::kDefaultPasswordPepper); }
  TEngineOptions Options() const {
    return {fDir.File("helpdesk.db3"), fDir.File("backups"), "", ""};
  }
  std::vector<TomDBUser*> Users(TomObjectSet& aSet) {
    // The pointers returned come out of aSet, so a caller keeps the set alive for as long as it
    // uses them.
    TDBOServer::GetSingleton().Query(&aSet, nullptr, {}, -1);
    std::vector<TomDBUser*> users;
    for (int i = 0; i < aSet.Count(); ++i)
      users.push_back(static_cast<TomDBUser*>(aSet.GetObject(i)));
    return users;
  }
  bool Logged(const std::string& aText) const {
    const auto lines = fLog.Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& aLine) {
      return aLine.find(aText) != std::string::npos;
    });
  }

  test::TempDir fDir;
  test::LogCapture fLog;
};

TEST_F(EngineHostTest, MakesTheFirstAdministratorWithThePasswordFileAndThePepper) {
  // Both files end in a line break, as an editor leaves them. The check below uses the password
  // without it, so the break must not become part of the password.
  test::WriteFile(fDir.File("admin.pw"), "Initial#Secret\n");
  test::WriteFile(fDir.File("pepper"), "site pepper\n");
  TEngineOptions options = Options();
  options.AdminPasswordFile = fDir.File("admin.pw");
  options.PepperFile = fDir.File("pepper");
  {
    const TEngineHost host(options);
    EXPECT_EQ(host.Facts().SchemaVersion, 1);
    TomObjectSet set(TomDBUser::ClassInfo());
    const std::vector<TomDBUser*> users = Users(set);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]->OperId()->Value(), "admin");
    EXPECT_TRUE(users[0]->ValidPassword("Initial#Secret"));
    // The stored hash stays the same and only the pepper changes. That the right password now
    // fails proves that the hash was made with the pepper from the file.
    TUserUtils::SetPasswordPepper(TUserUtils::kDefaultPasswordPepper);
    EXPECT_FALSE(users[0]->ValidPassword("Initial#Secret")) << "hashed with the site's pepper";
  }
  EXPECT_TRUE(Logged("Created the first administrator \"admin\" with the password of " +
                     fDir.File("admin.pw")));
  // The log names the file the password came from, but must not contain the password.
  EXPECT_FALSE(Logged("Initial#Secret"));
}

TEST_F(EngineHostTest, WithoutAPasswordFileItSaysHowToMakeTheFirstAdministrator) {
  {
    const TEngineHost host(Options());
    TomObjectSet set(TomDBUser::ClassInfo());
    EXPECT_TRUE(Users(set).empty());
  }
  EXPECT_TRUE(
      Logged("The database has no user yet; create the first administrator with: "
             "zorbadmin -database " +
             fDir.File("helpdesk.db3") + " init"));
}

TEST_F(EngineHostTest, AnUnreadablePasswordFileRefusesAndRemovesTheNewDatabase) {
  TEngineOptions options = Options();
  options.AdminPasswordFile = fDir.File("missing.pw");
  try {
    const TEngineHost host(options);
    // FAIL records the failure and returns from the test; it throws nothing that the handler below
    // could catch.
    FAIL();
  } catch (const EStartRefused& e) {
    EXPECT_NE(std::string(e.what()).find(fDir.File("missing.pw")), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(fDir.File("helpdesk.db3")));
  // A start on the same path has to work right after the refusal, so neither a half-made database
  // nor a held lock may stay behind. An exception here fails the test.
  const TEngineHost again(Options());
}

TEST_F(EngineHostTest, BacksUpIntoTheBackupsFolder) {
  TEngineHost host(Options());
  const std::string written = host.Backup();
  EXPECT_EQ(fs::path(written).parent_path(), fs::path(fDir.File("backups")));
  EXPECT_TRUE(fs::exists(written));
}

TEST_F(EngineHostTest, ASecondBackupInTheSameMinuteIsRefusedAsSuch) {
  TEngineHost host(Options());
  // Unless the minute turns between the first two; then the third falls
  // into the second's minute.
  std::string taken = host.Backup();
  // Two more tries are enough: if the first backup falls at 12:00:59 and the second at 12:01:00,
  // the third meets the second's name. Taking over each new path keeps the expected name right.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      taken = TakeEngineBackup();
    } catch (const EBackupExists& e) {
      EXPECT_NE(std::string(e.what()).find(taken), std::string::npos) << e.what();
      // The refusal is the only way to pass; falling out of the loop means that no backup was
      // refused.
      return;
    }
  }
  FAIL() << "three backups in two minutes";
}

TEST(DatabaseLockTest, ASecondLockOfTheSameFileByAnyNameIsRefused) {
  test::TempDir dir;
  test::WriteFile(dir.File("helpdesk.db3"), "");
  // The link gives one file a second name, so comparing the paths as text would miss that both
  // mean the same database.
  fs::create_symlink(dir.File("helpdesk.db3"), dir.File("link.db3"));
  {
    const TDatabaseLock first(dir.File("helpdesk.db3"));
    try {
      const TDatabaseLock second(dir.File("link.db3"));
      FAIL();
    } catch (const EDatabaseInUse& e) {
      // The message names the path the second caller gave, not the file the link leads to.
      EXPECT_EQ(std::string(e.what()), "The database " + dir.File("link.db3") +
                                           " is served by another zorbdb already; this one does "
                                           "not start");
    }
  }
  // The first lock went with its block, so the same file can be locked again. A lock that was not
  // released would throw here.
  const TDatabaseLock afterwards(dir.File("link.db3"));
}

}  // namespace
}  // namespace zorb::server
