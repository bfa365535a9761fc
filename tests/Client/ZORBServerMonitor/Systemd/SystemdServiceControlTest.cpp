// The systemd backend, through the service-manager wrapper, against a real
// systemd: systemd-sandbox.sh starts one in namespaces of its own and tells its
// bus in ZORB_SYSTEMD_BUS. Without it every test here is skipped.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Client/ZORBServerMonitor/ServerMonitor_MainForm.h"
#include "Client/ZORBServerMonitor/ServiceManager.h"
#include "Client/ZORBServerMonitor/ServiceTestSupport.h"
#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/SystemdServiceControl.h"
#include "support/TestSupport.h"

// These tests run TSystemdServiceControl through TServiceManager against a live systemd whose bus
// address and root folder come from the environment. The fixture makes one backend per test, and
// the tests put short-lived managers over it, because a manager answers from what it last read
// while a new one enumerates again. The units are real and shared by the tests, so TearDown brings
// the test unit back to stopped and disabled. Some tests also call the backend directly to see its
// handles, error codes and raw status. One test starts this same program as a child, and main then
// branches into StartAsNobody instead of running tests.
extern char** environ;

namespace zorb::test {
namespace {

const char* const kTestService = "HelpdeskDBService";

// An unset variable and an empty one give the same result, so callers only test for empty. The
// null check is needed because a std::string must not be built from a null pointer.
std::string Env(const char* aName) {
  const char* value = std::getenv(aName);
  return value == nullptr ? std::string() : std::string(value);
}

// The managers of a test are locals of its body, so they are gone before fControl, which they
// refer to, is destroyed.
class SystemdTest : public testing::Test {
 protected:
  // A skip here keeps the test body from running, but TearDown is still called, with fControl left
  // null.
  void SetUp() override {
    if (Env("ZORB_SYSTEMD_BUS").empty()) {
      GTEST_SKIP() << "no systemd to test against: run through systemd-sandbox.sh";
    }
    fControl = std::make_unique<TSystemdServiceControl>(
        TSystemdEndpoint{Env("ZORB_SYSTEMD_BUS"), Env("ZORB_SYSTEMD_ROOT")});
  }
  void TearDown() override {
    // Null means that SetUp skipped the test, so there is no systemd to tidy up.
    if (fControl == nullptr) {
      return;
    }
    // Leave the test unit stopped and disabled for the next test.
    TServiceManager manager(*fControl);
    // SetStartType below raises an exception on a manager that does not allow locking.
    manager.SetAllowLocking(true);
    manager.SetActive(true);
    TServiceInfo* service = manager.ServiceByName(kTestService);
    service->SetLive(true);
    if (service->State() != TServiceState::ssStopped) {
      // A test may end with the unit frozen, as the pause test does, so the unit is continued,
      // with waiting, before it is stopped.
      if (service->State() == TServiceState::ssPaused) {
        service->ServiceContinue(true);
      }
      service->ServiceStop(true);
    }
    // This runs whether or not the test enabled the unit, because the first test expects to find
    // it disabled.
    service->SetStartType(TServiceStartup::ssDisabled);
  }

  // A manager of its own, so that every look is a fresh enumeration.
  std::unique_ptr<TServiceManager> Activate(bool aAllowLocking = false) {
    auto manager = std::make_unique<TServiceManager>(*fControl);
    manager->SetAllowLocking(aAllowLocking);
    manager->SetActive(true);
    return manager;
  }
  // The test unit's state as a fresh enumeration reports it.
  TServiceState EnumeratedState() { return Activate()->ServiceByName(kTestService)->State(); }

  // Every value but the exact word, an unset variable included, counts as the legacy hierarchy and
  // sends the pause test into its refusal branch.
  static bool Unified() { return Env("ZORB_SYSTEMD_CGROUP") == "unified"; }

  std::unique_ptr<TSystemdServiceControl> fControl;
};

TEST_F(SystemdTest, ListsServiceUnitsAndReadsTheTestUnit) {
  auto manager = Activate();
  // Only a lower bound is possible, since a systemd brings units of its own beside those of the
  // sandbox.
  EXPECT_GT(manager->ServiceCount(), 2);
  // Names are found in any case; units of other kinds and templates are not services.
  TServiceInfo* service = manager->ServiceByName("helpdeskdbservice");
  EXPECT_EQ(service->ServiceName(), kTestService);
  EXPECT_EQ(service->DisplayName(), "Helpdesk Database Application Server (test)");
  EXPECT_EQ(service->State(), TServiceState::ssStopped);
  EXPECT_TRUE(service->Accepts().Empty());
  // The order of the next three checks matters: the user name is empty after enumeration and is
  // filled in once BinaryPath has read the unit's configuration.
  EXPECT_EQ(service->UserName(), "");
  EXPECT_EQ(service->BinaryPath(), "/bin/sleep infinity");
  EXPECT_EQ(service->UserName(), "nobody");
  EXPECT_TRUE(service->OwnProcess());
  EXPECT_FALSE(service->Interactive());
  EXPECT_EQ(service->StartType(), TServiceStartup::ssDisabled);
  EXPECT_EQ(FailureOf([&] { manager->ServiceByName("dbus.socket"); }), "Service not found");
  EXPECT_EQ(FailureOf([&] { manager->ServiceByName("getty@"); }), "Service not found");

  // The bus itself is a running service; a unit without User runs as root.
  TServiceInfo* bus = manager->ServiceByName("dbus");
  EXPECT_EQ(bus->State(), TServiceState::ssRunning);
  EXPECT_TRUE(bus->Accepts().Contains(TServiceAccept::saStop));
  // The result is dropped on purpose; the call is made so that UserName has a value on the next
  // line.
  bus->BinaryPath();
  EXPECT_EQ(bus->UserName(), "root");
}

TEST_F(SystemdTest, StartsAndStopsTheTestUnitWaitingForIt) {
  {
    auto manager = Activate();
    manager->ServiceByName(kTestService)->ServiceStart(true);
  }
  // The state comes from a new manager, so it is what systemd reports and not what the starting
  // manager remembered.
  EXPECT_EQ(EnumeratedState(), TServiceState::ssRunning);
  {
    auto manager = Activate();
    TServiceInfo* service = manager->ServiceByName(kTestService);
    EXPECT_TRUE(service->Accepts().Contains(TServiceAccept::saStop));
    // A second start is refused as on Windows.
    EXPECT_EQ(OSErrorOf([&] { service->ServiceStart(false); }),
              static_cast<int>(ERROR_SERVICE_ALREADY_RUNNING));
    // With true the call returns only after the wait, so the same object can be asked for its
    // state right away.
    service->ServiceStop(true);
    EXPECT_EQ(service->State(), TServiceState::ssStopped);
  }
  EXPECT_EQ(EnumeratedState(), TServiceState::ssStopped);
  // Stopping what is stopped sends nothing: the cached status accepts no stop.
  auto manager = Activate();
  // FailureOf puts "OS error" and the code in front of an EOSError, so this bare text shows that a
  // plain Exception was raised.
  EXPECT_EQ(FailureOf([&] { manager->ServiceByName(kTestService)->ServiceStop(true); }),
            "Service cannot be Stopped");
}

// Which half of this test runs depends on the cgroup hierarchy: refusal on the legacy one, a full
// pause and continue on the unified one.
TEST_F(SystemdTest, PausesAndContinuesOnlyWhereSystemdCanFreeze) {
  {
    auto manager = Activate();
    manager->ServiceByName(kTestService)->ServiceStart(true);
  }
  auto manager = Activate();
  TServiceInfo* service = manager->ServiceByName(kTestService);
  if (!Unified()) {
    // The legacy hierarchy: systemd says CanFreeze but refuses every freeze.
    EXPECT_FALSE(service->Accepts().Contains(TServiceAccept::saPauseContinue));
    EXPECT_EQ(FailureOf([&] { service->ServicePause(true); }), "Service cannot be paused");
    EXPECT_EQ(FailureOf([&] { service->ServiceContinue(true); }), "Service cannot be continued");
    // These calls go past the wrapper, which already refused above, to show that the backend
    // itself turns the pause down with an error code.
    SC_HANDLE scm = fControl->OpenSCManager("", nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE handle = fControl->OpenService(scm, kTestService, SERVICE_PAUSE_CONTINUE);
    SERVICE_STATUS status;
    EXPECT_FALSE(fControl->ControlService(handle, SERVICE_CONTROL_PAUSE, status));
    // The error is read before the handles are closed, so that it belongs to the failed control
    // call.
    EXPECT_EQ(fControl->GetLastError(), ERROR_INVALID_SERVICE_CONTROL);
    fControl->CloseServiceHandle(handle);
    fControl->CloseServiceHandle(scm);
    EXPECT_EQ(EnumeratedState(), TServiceState::ssRunning);
    return;
  }
  // Everything below needs a unit that can be paused, so the test ends here if it cannot.
  ASSERT_TRUE(service->Accepts().Contains(TServiceAccept::saPauseContinue));
  service->ServicePause(true);
  EXPECT_EQ(EnumeratedState(), TServiceState::ssPaused);
  {
    auto paused = Activate();
    TServiceInfo* frozen = paused->ServiceByName(kTestService);
    // A frozen unit still accepts a stop, unlike a stopped one, which accepts nothing.
    EXPECT_TRUE(frozen->Accepts().Contains(TServiceAccept::saStop));
    frozen->ServiceContinue(true);
  }
  EXPECT_EQ(EnumeratedState(), TServiceState::ssRunning);
  // Writing State drives the same requests.
  auto again = Activate();
  again->ServiceByName(kTestService)->SetState(TServiceState::ssPaused);
  // The test ends with the unit paused; TearDown continues it before stopping it.
  EXPECT_EQ(EnumeratedState(), TServiceState::ssPaused);
}

TEST_F(SystemdTest, EnablesAndDisablesTheUnitFile) {
  {
    auto manager = Activate();
    // This manager was activated without locking allowed, so the change is refused and the unit
    // file stays as it was.
    EXPECT_EQ(FailureOf([&] {
                manager->ServiceByName(kTestService)->SetStartType(TServiceStartup::ssAutomatic);
              }),
              "Locking of the service manager not allowed!");
  }
  {
    auto manager = Activate(true);
    manager->ServiceByName(kTestService)->SetStartType(TServiceStartup::ssAutomatic);
  }
  // The temporary manager lives until the end of this statement, long enough for the service it
  // owns to be asked.
  EXPECT_EQ(Activate()->ServiceByName(kTestService)->StartType(), TServiceStartup::ssAutomatic);
  {
    auto manager = Activate(true);
    manager->ServiceByName(kTestService)->SetStartType(TServiceStartup::ssDisabled);
  }
  EXPECT_EQ(Activate()->ServiceByName(kTestService)->StartType(), TServiceStartup::ssDisabled);
}

TEST_F(SystemdTest, DependentsAreTheServicesThatRequireOrWantTheUnit) {
  auto manager = Activate();
  TServiceInfo* service = manager->ServiceByName(kTestService);
  // An assertion, because Dependents(0) on the next line needs an entry to exist.
  ASSERT_EQ(service->DependentCount(), 1);
  EXPECT_EQ(service->Dependents(0)->ServiceName(), "HelpdeskDBClient");
  EXPECT_EQ(manager->ServiceByName("HelpdeskDBClient")->DependentCount(), 0);
}

TEST_F(SystemdTest, AUnitThatDoesNotExistIsNotFound) {
  auto manager = Activate();
  EXPECT_EQ(FailureOf([&] { manager->ServiceByName("NoSuchService"); }), "Service not found");

  SC_HANDLE scm = fControl->OpenSCManager("", nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(scm, nullptr);
  EXPECT_EQ(fControl->OpenService(scm, "NoSuchService", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(fControl->GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  // The text names the full unit, so the backend has added ".service" to the name it was given.
  EXPECT_NE(fControl->ErrorText(ERROR_SERVICE_DOES_NOT_EXIST).find("NoSuchService.service"),
            std::string::npos);
  // A slash cannot occur in a unit name, so the answer is an invalid name and not a missing
  // service.
  EXPECT_EQ(fControl->OpenService(scm, "bad/name", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(fControl->GetLastError(), ERROR_INVALID_NAME);
  EXPECT_TRUE(fControl->CloseServiceHandle(scm));
}

TEST_F(SystemdTest, AStartThatFailsEndsTheWaitAndReportsTheExitStatus) {
  // The broken unit's program does not exist: its start job fails and the unit
  // falls back to failed, so the check point stops and the wait gives up.
  auto manager = Activate();
  EXPECT_EQ(FailureOf([&] { manager->ServiceByName("HelpdeskDBBroken")->ServiceStart(true); }),
            "Service did not react within timeframe given");
  // The raw status is read because the wrapper's exception tells only that the wait ended, not how
  // the program failed.
  SC_HANDLE scm = fControl->OpenSCManager("", nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE broken = fControl->OpenService(scm, "HelpdeskDBBroken", SERVICE_QUERY_STATUS);
  ASSERT_NE(broken, nullptr);
  SERVICE_STATUS status;
  ASSERT_TRUE(fControl->QueryServiceStatus(broken, status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  // This code says that the real reason is in dwServiceSpecificExitCode, which has a meaning only
  // together with it.
  EXPECT_EQ(status.dwWin32ExitCode, ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(status.dwServiceSpecificExitCode, 203u);  // systemd's "exec failed"
  // A check point counts only while a start or stop is pending, so it is zero once the unit has
  // settled.
  EXPECT_EQ(status.dwCheckPoint, 0u);
  fControl->CloseServiceHandle(broken);
  fControl->CloseServiceHandle(scm);
}

// The client requires the test unit, so starting the client brings up both, and stopping the test
// unit takes the client down as well.
TEST_F(SystemdTest, StartingADependentStartsTheUnitWithIt) {
  {
    auto manager = Activate();
    manager->ServiceByName("HelpdeskDBClient")->ServiceStart(true);
  }
  EXPECT_EQ(EnumeratedState(), TServiceState::ssRunning);
  {
    auto manager = Activate();
    manager->ServiceByName(kTestService)->ServiceStop(true);
  }
  // Stopping a requirement stops what requires it, in the same transaction but
  // not necessarily at the same moment: the client is stopped or on its way.
  auto after = Activate();
  TServiceInfo* client = after->ServiceByName("HelpdeskDBClient");
  ASSERT_TRUE(client->State() == TServiceState::ssStopped ||
              client->State() == TServiceState::ssStopPending);
  client->SetState(TServiceState::ssStopped);  // waits for a pending stop to end
  // TearDown looks only at the test unit, so waiting for the client here keeps a stop still under
  // way from reaching into the next test.
  EXPECT_EQ(Activate()->ServiceByName("HelpdeskDBClient")->State(), TServiceState::ssStopped);
}

// The window over the real systemd: it sees the unit stopped, starts it with a
// click, and stops it again after the confirmation.
TEST_F(SystemdTest, TheWindowStartsAndStopsTheService) {
  struct TNoLauncher : IProgramLauncher {
    void RunElevated(const std::string&, const std::vector<std::string>&,
                     TElevatedRunCallback) override {}
  } launcher;
  // Stands in for modal boxes, which would block the test. Each question is answered with yes, and
  // errors are collected for the check at the end.
  struct TYesDialogs : IMonitorDialogs {
    bool Confirm(QWidget*, const std::string&) override { return true; }
    std::string OpenServiceExecutable(QWidget*) override { return {}; }
    void ShowError(QWidget*, const std::string& aMessage) override { Errors.push_back(aMessage); }
    std::vector<std::string> Errors;
  } dialogs;
  TempDir dir;
  // The form keeps using the launcher, the dialogs and the folder, so they are declared before it
  // and destroyed after it.
  TMainForm form({*fControl, launcher, dialogs, [] { return Now(); }, dir.File("monitor.ini")});
  form.tmrStatusTimer();
  EXPECT_EQ(form.Display(), TMonitorDisplay::mdStopped);
  EXPECT_EQ(form.ServiceExe(), "/bin/sleep infinity");
  // Each item is named after the state it shows, so clicking the stopped item starts the service
  // and clicking the started item stops it.
  form.btnServiceStoppedClick();
  EXPECT_EQ(form.Display(), TMonitorDisplay::mdRunning);
  EXPECT_EQ(EnumeratedState(), TServiceState::ssRunning);
  form.btnServiceStartedClick();
  EXPECT_EQ(form.Display(), TMonitorDisplay::mdStopped);
  EXPECT_EQ(EnumeratedState(), TServiceState::ssStopped);
  EXPECT_TRUE(dialogs.Errors.empty());
}

// This test does without the fixture, so it needs no sandbox: the address names a socket that is
// not there.
TEST(SystemdBusTest, AnUnreachableBusIsAnOSErrorThatSaysSo) {
  TSystemdServiceControl control(TSystemdEndpoint{"unix:path=/nonexistent/zorb-bus", "/"});
  TServiceManager manager(control);
  try {
    manager.SetActive(true);
    FAIL() << "activation succeeded";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), static_cast<int>(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_NE(e.Message().find("Bus not reachable"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find("/nonexistent/zorb-bus"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(manager.Active());
}

// Run as a child by the next test: as the user nobody, start the test unit over the
// bus folder inherited as descriptor aFolder, and print the error code and text.
int StartAsNobody(int aFolder) {
  // The order is fixed: groups first and the user last, because a process that has given up root
  // may no longer change its groups. Setting the real, effective and saved ids together leaves no
  // way back.
  if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
      setresuid(65534, 65534, 65534) != 0) {
    std::printf("cannot become nobody: %s\n", std::strerror(errno));
    return 2;
  }
  // The open descriptor stands for the bus folder, so nobody needs no rights on the path leading
  // to it. Descriptor 7 gives /proc/self/fd/7/system_bus_socket.
  TSystemdServiceControl control(TSystemdEndpoint{
      "unix:path=/proc/self/fd/" + std::to_string(aFolder) + "/system_bus_socket", "/"});
  TServiceManager manager(control);
  try {
    manager.SetActive(true);
    manager.ServiceByName(kTestService)->ServiceStart(true);
    std::printf("started\n");
  } catch (const EOSError& e) {
    // The code stands alone on the first line, because the parent compares the output up to the
    // first line break.
    std::printf("%d\n%s\n", e.ErrorCode(), e.Message().c_str());
  } catch (const Exception& e) {
    std::printf("exception\n%s\n", e.Message().c_str());
  }
  // A refused start also ends with 0, since it is an outcome the parent reads from the text; 2 is
  // kept for failing to become nobody.
  return 0;
}

// The path of this program, set by main before any test runs. It is started without a search
// through PATH, so it has to work as a path.
std::string gSelf;

TEST_F(SystemdTest, AnUnauthorizedRequestIsAccessDenied) {
  const std::string folder = Env("ZORB_SYSTEMD_ROOT") + "/run/dbus";
  // Opened without O_CLOEXEC, so the descriptor stays open in the child under the same number,
  // which is passed as an argument.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0) << folder;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string fdText = std::to_string(fd);
  // The list holds pointers only, so gSelf and fdText must live until the spawn has returned; the
  // null ends the list.
  std::vector<char*> argv{gSelf.data(), const_cast<char*>("--start-as-nobody"),
                          const_cast<char*>(fdText.c_str()), nullptr};
  pid_t child = 0;
  // posix_spawn returns the error number itself, and 0 means success.
  ASSERT_EQ(posix_spawn(&child, gSelf.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or the read loop would never see the end of the
  // output.
  close(out[1]);
  close(fd);
  std::string output;
  char buffer[512];
  // Reading to the end comes before waitpid, so a child with much to print cannot block on a full
  // pipe. The loop ends at 0, the end of the output, or at -1, an error.
  for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) {
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_EQ(output.substr(0, output.find('\n')), std::to_string(ERROR_ACCESS_DENIED)) << output;
  EXPECT_NE(output.find("Access is denied."), std::string::npos) << output;
  // The refused start must have left the unit as it was.
  EXPECT_EQ(EnumeratedState(), TServiceState::ssStopped);
}

}  // namespace
}  // namespace zorb::test

int main(int argc, char** argv) {
  zorb::test::gSelf = argv[0];
  // Exactly two arguments, the first being this word, select the child's role; any other command
  // line runs the tests.
  if (argc == 3 && std::strcmp(argv[1], "--start-as-nobody") == 0) {
    QCoreApplication application(argc, argv);
    return zorb::test::StartAsNobody(std::atoi(argv[2]));
  }
  // The platform has to be chosen before QApplication is built, and a value set by the caller is
  // kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
