// The service installer against a real systemd: systemd-sandbox.sh --inside
// runs this program inside the sandbox, where it installs, starts, stops and
// uninstalls HelpdeskDBService as on a machine of its own. Outside the sandbox
// every test is skipped: they write into /etc/systemd/system.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client/ZORBServerMonitor/ServiceManager.h"
#include "Client/ZORBServerMonitor/ServiceTestSupport.h"
#include "Platform/Exceptions.h"
#include "Platform/SystemdServiceControl.h"
#include "Server/appserver/ServiceInstaller.h"
#include "Server/appserver/ServiceUnit.h"
#include "support/HttpTestClient.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

namespace fs = std::filesystem;

// InSandbox looks for nothing but this path, so creating it on an ordinary machine would let these
// tests change that machine's services.
const char* const kSandboxMark = "/etc/zorb-systemd-sandbox";
const std::string kUnit = std::string(kAdminUnitFolder) + "/" + kServiceUnitName;
// The link systemd makes when the unit is enabled for multi-user.target; its presence is how the
// tests tell enabled from merely installed.
const std::string kWants =
    std::string(kAdminUnitFolder) + "/multi-user.target.wants/" + kServiceUnitName;
// Where a package puts its unit. systemd prefers a unit of the same name in /etc/systemd/system,
// so the tests check that the installer adds none over this one.
const std::string kPackagedUnit = std::string("/lib/systemd/system/") + kServiceUnitName;

// A stand-in for the service program that needs no notification: the test's
// own drop-in runs it as Type=exec.
const std::string kStandInDropIn = ServiceDropInFolder() + "/stand-in.conf";

bool InSandbox() {
  return access(kSandboxMark, F_OK) == 0;
}

const std::string kApiSocket = "/run/zorb/zorbdb.sock";

ProcessResult Systemctl(const std::vector<std::string>& aArguments) {
  return RunProgram("/bin/systemctl", aArguments, "/");
}

// Goes by the printed word and ignores the exit code, because "systemctl is-active" exits non-zero
// for any state but active. The trailing newline is cut so that callers can compare with plain
// "active" or "inactive".
std::string ActiveState() {
  std::string state = Systemctl({"is-active", kServiceName}).StdOut;
  while (!state.empty() && state.back() == '\n') {
    state.pop_back();
  }
  return state;
}

// GET /v1/health over the service's API socket.
THttpAnswer Health() {
  return THttpTestClient::Unix(kApiSocket).Request("GET", "/v1/health");
}

// Gives each test an installer on the real systemd and afterwards removes whatever unit, drop-ins
// and packaged unit file it left, so that the next test starts with no service installed. Files in
// the state folder and the service account are not cleaned up; tests that depend on a missing
// database remove it themselves.
class ServiceSandboxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!InSandbox()) {
      GTEST_SKIP() << "not in the sandbox: run through systemd-sandbox.sh --inside";
    }
    // Reached only inside the sandbox, since GTEST_SKIP returns from SetUp. A null fInstaller
    // therefore marks a skipped test.
    fControl = std::make_unique<TSystemdServiceControl>();
    fInstaller = std::make_unique<TServiceInstaller>(*fControl);
  }
  void TearDown() override {
    // TearDown runs even after SetUp has skipped the test; without this return it would delete
    // files on the real machine.
    if (fInstaller == nullptr) {
      return;
    }
    // Uninstall throws when only a packaged unit exists, so it is called just for a unit in the
    // administrator's folder.
    if (fs::exists(kUnit)) {
      fInstaller->Uninstall();
    }
    fs::remove_all(ServiceDropInFolder());
    fs::remove(kPackagedUnit);
    fControl->Reload();
  }

  // The service as the monitor's backend sees it, or null.
  TServiceInfo* Find(TServiceManager& aManager) {
    // The tests keep aManager alive for as long as they use the returned pointer, and make a new
    // manager whenever they want the state read afresh.
    aManager.SetActive(true);
    for (int i = 0; i < aManager.ServiceCount(); ++i) {
      if (aManager.Services(i)->ServiceName() == kServiceName) {
        return aManager.Services(i);
      }
    }
    return nullptr;
  }

  // Installs the stand-in: a shell that runs aScript and then sleeps.
  void InstallStandIn(const std::string& aScript, const std::vector<std::string>& aFolders) {
    // The semicolon lets the sleep start even if aScript fails, and exec puts it in the shell's
    // place, so the service's main process is the sleep itself and stays running until it is
    // stopped.
    fInstaller->Install({"/bin/sh", {"-c", aScript + "; exec sleep infinity"}, aFolders});
    fs::create_directories(ServiceDropInFolder());
    // The shell never reports readiness, so under the unit's Type=notify a start would wait until
    // it timed out. Type=exec counts the service as started once the shell has been executed.
    WriteFile(kStandInDropIn, "[Service]\nType=exec\n");
    // The drop-in is written after Install, so systemd has to read its files again before the
    // service is started.
    ASSERT_TRUE(fControl->Reload());
  }

  // The installer is built on *fControl, so the control is declared first and destroyed last.
  std::unique_ptr<TSystemdServiceControl> fControl;
  std::unique_ptr<TServiceInstaller> fInstaller;
};

TEST_F(ServiceSandboxTest, InstallWritesTheUnitMakesTheAccountAndEnablesTheService) {
  const std::string answer =
      fInstaller->Install({"/usr/bin/zorbdb", {"-config:/etc/zorb/zorbdb.conf"}, {}});
  EXPECT_EQ(answer, "HelpdeskDBService is installed (" + kUnit +
                        ") and enabled; start it with ZORBServerMonitor or \"systemctl start "
                        "HelpdeskDBService\".");
  EXPECT_EQ(ReadFile(kUnit), ServiceUnitText("/usr/bin/zorbdb", {"-config:/etc/zorb/zorbdb.conf"}));
  EXPECT_NE(getpwnam(kServiceAccount), nullptr);
  EXPECT_TRUE(fs::is_symlink(kWants));
  // No folders were passed to Install, so there is nothing to make writable and no drop-in.
  EXPECT_FALSE(fs::exists(ServiceDropInFolder()));

  TServiceManager manager(*fControl);
  TServiceInfo* service = Find(manager);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->State(), TServiceState::ssStopped);  // installed, not started
  EXPECT_EQ(service->StartType(), TServiceStartup::ssAutomatic);
  EXPECT_EQ(service->BinaryPath(), "/usr/bin/zorbdb -config:/etc/zorb/zorbdb.conf");
  EXPECT_EQ(service->UserName(), kServiceAccount);

  // A second install changes nothing.
  EXPECT_EQ(fInstaller->Install({"/opt/other/zorbdb", {}, {}}),
            "HelpdeskDBService is installed already (it runs /usr/bin/zorbdb "
            "-config:/etc/zorb/zorbdb.conf); nothing was changed.");
  EXPECT_EQ(ReadFile(kUnit), ServiceUnitText("/usr/bin/zorbdb", {"-config:/etc/zorb/zorbdb.conf"}));
}

TEST_F(ServiceSandboxTest, TheServiceMayWriteInTheConfiguredFoldersOutsideItsStateFolder) {
  // With the folder gone, the owner and mode checked below must come from Install and not from an
  // earlier run.
  fs::remove_all("/srv/helpdesk");
  InstallStandIn("touch /srv/helpdesk/written /var/lib/zorb/written",
                 {"/srv/helpdesk", "/var/lib/zorb/backups"});
  const passwd* account = getpwnam(kServiceAccount);
  ASSERT_NE(account, nullptr);
  struct stat folder {};
  ASSERT_EQ(stat("/srv/helpdesk", &folder), 0);
  EXPECT_EQ(folder.st_uid, account->pw_uid);
  // The mask drops the file type and keeps the permission bits: a directory's mode 040750 becomes
  // 0750.
  EXPECT_EQ(folder.st_mode & 07777, 0750u);
  // Only /srv/helpdesk is listed. The backups folder lies below /var/lib/zorb, the service's state
  // folder, and needs no entry of its own.
  EXPECT_EQ(ReadFile(ServiceDropInFolder() + "/" + kWritableFoldersDropIn),
            WritableFoldersDropInText({"/srv/helpdesk"}));
  {
    TServiceManager manager(*fControl);
    Find(manager)->ServiceStart(true);
  }
  TServiceManager manager(*fControl);
  EXPECT_EQ(Find(manager)->State(), TServiceState::ssRunning);
  // The stand-in wrote in both folders before it went to sleep.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // A Type=exec start may return before the shell has run touch, so poll every 20 ms for up to 30
  // seconds. The checks after the loop then tell which file is missing.
  while (!(fs::exists("/srv/helpdesk/written") && fs::exists("/var/lib/zorb/written")) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(fs::exists("/srv/helpdesk/written"));
  EXPECT_TRUE(fs::exists("/var/lib/zorb/written"));
}

TEST_F(ServiceSandboxTest, AFolderTheServiceCannotSeeIsRefusedBeforeAnythingIsWritten) {
  EXPECT_EQ(FailureOf([&] {
              fInstaller->Install({"/usr/bin/zorbdb", {}, {"/home/admin/db"}});
            }),
            "Cannot install HelpdeskDBService: /home/admin/db: the service cannot see it "
            "(ProtectHome).");
  // Neither the unit nor the refused folder may exist, which shows that the folders are checked
  // before the first write.
  EXPECT_FALSE(fs::exists(kUnit));
  EXPECT_FALSE(fs::exists("/home/admin/db"));
}

TEST_F(ServiceSandboxTest, UninstallStopsDisablesAndRemovesTheServiceAndKeepsTheDatabase) {
  InstallStandIn("true", {"/srv/helpdesk"});
  // One file in the state folder and one in a configured folder outside it, so that both kinds of
  // place are seen to survive the uninstall.
  WriteFile("/var/lib/zorb/helpdesk.db3", "the database");
  WriteFile("/srv/helpdesk/HelpdeskBackup_20240101_0200.db3", "a backup");
  {
    TServiceManager manager(*fControl);
    Find(manager)->ServiceStart(true);
  }
  fs::remove(kStandInDropIn);  // the installer's drop-in is the only one left

  EXPECT_EQ(fInstaller->Uninstall(),
            "HelpdeskDBService is uninstalled; the database, its backups and the account zorb "
            "are kept.");
  EXPECT_FALSE(fs::exists(kUnit));
  EXPECT_FALSE(fs::exists(kWants));
  EXPECT_FALSE(fs::exists(ServiceDropInFolder()));
  TServiceManager manager(*fControl);
  EXPECT_EQ(Find(manager), nullptr);
  EXPECT_EQ(ReadFile("/var/lib/zorb/helpdesk.db3"), "the database");
  EXPECT_EQ(ReadFile("/srv/helpdesk/HelpdeskBackup_20240101_0200.db3"), "a backup");
  EXPECT_NE(getpwnam(kServiceAccount), nullptr);

  // Uninstalling twice gives a plain answer, not an exception, unlike the packaged unit in the
  // next test.
  EXPECT_EQ(fInstaller->Uninstall(), "HelpdeskDBService is not installed; nothing was changed.");
}

TEST_F(ServiceSandboxTest, APackagedUnitIsInstalledAlreadyAndNotRemovedByUninstall) {
  // Plays the part of a package by writing the unit file directly; the reload makes systemd aware
  // of it.
  WriteFile(kPackagedUnit, ServiceUnitText("/usr/bin/zorbdb", {}));
  ASSERT_TRUE(fControl->Reload());
  EXPECT_EQ(fInstaller->Install({"/opt/zorb/zorbdb", {}, {}}),
            "HelpdeskDBService is installed already (it runs /usr/bin/zorbdb); nothing was "
            "changed.");
  EXPECT_FALSE(fs::exists(kUnit));
  EXPECT_EQ(FailureOf([&] { fInstaller->Uninstall(); }),
            "HelpdeskDBService was not installed by \"zorbdb /install\" (" + kUnit +
                " does not exist): remove the package that brought it.");
  EXPECT_TRUE(fs::exists(kPackagedUnit));
}

// The real program: "zorbdb /install", the service started by systemctl and
// ready (Type=notify), its API answering, the monitor's backend reading it as
// running, a stop within 10 s, and "zorbdb /uninstall".
TEST_F(ServiceSandboxTest, ZorbdbInstallsItselfServesAsTheServiceAndUninstalls) {
  const std::string zorbdb = std::string(ZORB_BIN_DIR) + "/zorbdb";
  fs::remove("/var/lib/zorb/helpdesk.db3");  // the server makes its own
  const ProcessResult installed = RunProgram(zorbdb, {"/install"}, "/");
  ASSERT_EQ(installed.ExitCode, 0) << installed.StdOut << installed.StdErr;
  EXPECT_EQ(installed.StdOut, "zorbdb: HelpdeskDBService is installed (" + kUnit +
                                  ") and enabled; start it with ZORBServerMonitor or \"systemctl "
                                  "start HelpdeskDBService\".\n");
  // The unit must name the program by its canonical path, with links and relative parts resolved,
  // however ZORB_BIN_DIR is spelled.
  EXPECT_EQ(ReadFile(kUnit), ServiceUnitText(fs::canonical(zorbdb).string(), {}));
  EXPECT_EQ(RunProgram(zorbdb, {"--install"}, "/").ExitCode, 0);  // installed already

  // With Type=notify, systemctl returns only after the server has reported that it is ready, so
  // the health request can follow at once without polling.
  const ProcessResult started = Systemctl({"start", kServiceName});
  ASSERT_EQ(started.ExitCode, 0) << started.StdErr;
  EXPECT_EQ(ActiveState(), "active");
  const THttpAnswer health = Health();
  EXPECT_EQ(health.Status, 200);
  EXPECT_NE(health.Body.find("\"status\":\"ok\""), std::string::npos) << health.Body;
  {
    TServiceManager manager(*fControl);
    TServiceInfo* service = Find(manager);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->State(), TServiceState::ssRunning);
    // The order of these three checks matters: the user name is empty until BinaryPath has been
    // read, and filled in afterwards. Reading BinaryPath first would make this check fail.
    EXPECT_EQ(service->UserName(), "");
    EXPECT_EQ(service->BinaryPath(), fs::canonical(zorbdb).string());
    EXPECT_EQ(service->UserName(), kServiceAccount);
  }

  const auto stopping = std::chrono::steady_clock::now();
  // systemctl waits for the stop to finish, so the measured time covers the server's whole
  // shutdown.
  EXPECT_EQ(Systemctl({"stop", kServiceName}).ExitCode, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(10));
  EXPECT_EQ(ActiveState(), "inactive");

  const ProcessResult uninstalled = RunProgram(zorbdb, {"/uninstall"}, "/");
  EXPECT_EQ(uninstalled.ExitCode, 0) << uninstalled.StdErr;
  EXPECT_FALSE(fs::exists(kUnit));
  EXPECT_TRUE(fs::exists("/var/lib/zorb/helpdesk.db3"));  // made by the server's start
  EXPECT_EQ(RunProgram(zorbdb, {"--uninstall"}, "/").StdOut,
            "zorbdb: HelpdeskDBService is not installed; nothing was changed.\n");
}

// The Debian package the build made (ZORB_DEB), installed and purged with dpkg
// as an administrator would.
TEST_F(ServiceSandboxTest, ThePackageMakesTheAccountEnablesTheUnitAndPurgingKeepsTheDatabase) {
  const char* deb = std::getenv("ZORB_DEB");
  if (deb == nullptr) {
    GTEST_SKIP() << "no package: ZORB_DEB names the .deb";
  }
  fs::remove("/var/lib/zorb/helpdesk.db3");  // the server makes its own
  // A container image's policy-rc.d forbids starting services on installation;
  // the sandbox is to be a machine that runs them.
  fs::remove("/usr/sbin/policy-rc.d");
  // Nothing below starts or enables the service, so the running state and automatic startup
  // checked later must come from the package's installation.
  const ProcessResult installed = RunProgram("/usr/bin/dpkg", {"--install", deb}, "/");
  ASSERT_EQ(installed.ExitCode, 0) << installed.StdOut << installed.StdErr;
  EXPECT_NE(getpwnam(kServiceAccount), nullptr);
  EXPECT_TRUE(fs::is_directory(kServiceStateFolder));
  EXPECT_TRUE(fs::exists("/usr/share/polkit-1/actions/org.zorb.helpdesk.policy"));
  // Keeps the packaged unit file and the text the installer generates identical; changing one
  // without the other fails here.
  EXPECT_EQ(ReadFile(kPackagedUnit), ServiceUnitText("/usr/bin/zorbdb", {}));
  EXPECT_TRUE(fs::exists("/etc/zorb/zorbdb.conf"));
  // Installed, enabled and started: it serves.
  EXPECT_EQ(ActiveState(), "active");
  EXPECT_EQ(Health().Status, 200);
  {
    TServiceManager manager(*fControl);
    TServiceInfo* service = Find(manager);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->State(), TServiceState::ssRunning);
    EXPECT_EQ(service->StartType(), TServiceStartup::ssAutomatic);
    EXPECT_EQ(service->BinaryPath(), "/usr/bin/zorbdb");
  }
  // The package's unit is not the installer's to remove.
  EXPECT_NE(FailureOf([&] { fInstaller->Uninstall(); }), "");

  // Purges while the service is still running. Unit, link and program must go, but the database
  // and the account must stay.
  const ProcessResult purged = RunProgram("/usr/bin/dpkg", {"--purge", "zorb"}, "/");
  ASSERT_EQ(purged.ExitCode, 0) << purged.StdOut << purged.StdErr;
  EXPECT_FALSE(fs::exists(kPackagedUnit));
  EXPECT_FALSE(fs::exists(kWants));
  TServiceManager manager(*fControl);
  EXPECT_EQ(Find(manager), nullptr);
  EXPECT_TRUE(fs::exists("/var/lib/zorb/helpdesk.db3"));  // the server's, kept
  EXPECT_FALSE(fs::exists("/usr/bin/zorbdb"));
  EXPECT_NE(getpwnam(kServiceAccount), nullptr);
}

// The sandbox brings a test unit of the same name for the systemd backend's
// tests; these tests install their own.
class SandboxEnvironment : public testing::Environment {
 public:
  // Runs once before the first test. A leftover unit of the service's name would make Install
  // answer that it is installed already, and the tests would fail.
  void SetUp() override {
    if (!InSandbox()) {
      return;
    }
    for (const char* unit : {"HelpdeskDBService.service", "HelpdeskDBClient.service"}) {
      fs::remove(std::string(kAdminUnitFolder) + "/" + unit);
    }
    // Uses a control of its own, because the fixture's exists only while a test runs.
    TSystemdServiceControl control;
    ASSERT_TRUE(control.Reload()) << control.ErrorText(control.GetLastError());
  }
};

}  // namespace
}  // namespace zorb::test

int main(int argc, char** argv) {
  // Lives on main's stack until the tests have finished. It keeps a reference to argc, which
  // therefore has to outlive it.
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  // GoogleTest takes ownership of the environment and deletes it, so it must come from new and not
  // be deleted here.
  testing::AddGlobalTestEnvironment(new zorb::test::SandboxEnvironment);
  return RUN_ALL_TESTS();
}
