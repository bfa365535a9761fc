// The monitor window under Qt's offscreen platform, over the in-memory service
// manager, with a recording launcher, scripted dialogs and a clock the test moves.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/ZORBServerMonitor/MonitorStyle.h"
#include "Client/ZORBServerMonitor/ServerMonitor_MainForm.h"
#include "Client/ZORBServerMonitor/ServiceTestSupport.h"
#include "Client/ZORBServerMonitor/TaskItem.h"
#include "support/InMemoryServiceControl.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

constexpr double kSecond = 1.0 / 86400.0;

// Records the runs; a test ends one with End, as the launcher's thread would.
class TRecordingLauncher : public IProgramLauncher {
 public:
  // Both lists grow together, so the callback of Runs[n] is Ends[n]. Nothing is started, and the
  // run stays open until a test calls End.
  void RunElevated(const std::string& aFile, const std::vector<std::string>& aParameters,
                   TElevatedRunCallback aOnEnd) override {
    Runs.emplace_back(aFile, aParameters);
    Ends.push_back(std::move(aOnEnd));
  }
  // The callback runs on a thread of its own, which is joined before returning, so whatever it
  // posts is already queued when the test goes on. The index must belong to a recorded run,
  // otherwise at() throws.
  void End(std::size_t aRun, const TElevatedRunEnd& aEnd) {
    std::thread(Ends.at(aRun), aEnd).join();
  }
  std::vector<std::pair<std::string, std::vector<std::string>>> Runs;
  std::vector<TElevatedRunCallback> Ends;
};

class TScriptedDialogs : public IMonitorDialogs {
 public:
  // Answers are used up from the front. Once they run out the answer is no, so a question that the
  // test did not plan for cannot set off a stop or an uninstall.
  bool Confirm(QWidget* /*aParent*/, const std::string& aQuestion) override {
    Questions.push_back(aQuestion);
    const bool yes = !Answers.empty() && Answers.front();
    if (!Answers.empty()) {
      Answers.pop_front();
    }
    return yes;
  }
  // The count lets a test see that the file dialog was opened even when no program was run
  // afterwards.
  std::string OpenServiceExecutable(QWidget* /*aParent*/) override {
    ++FileDialogs;
    return FileToPick;
  }
  void ShowError(QWidget* /*aParent*/, const std::string& aMessage) override {
    Errors.push_back(aMessage);
  }

  std::deque<bool> Answers;
  std::vector<std::string> Questions;
  std::string FileToPick;
  int FileDialogs = 0;
  std::vector<std::string> Errors;
};

// Gives the short words that fShown collects. The final return is reached only by a value outside
// the four listed.
const char* DisplayName(TMonitorDisplay aDisplay) {
  switch (aDisplay) {
    case TMonitorDisplay::mdRunning:
      return "running";
    case TMonitorDisplay::mdStopped:
      return "stopped";
    case TMonitorDisplay::mdNotInstalled:
      return "not installed";
    case TMonitorDisplay::mdCheckingStatus:
      return "checking";
  }
  return "?";
}

class MainFormTest : public testing::Test {
 protected:
  // The window gets references to the fixture's members, and its clock reads fNow anew at each
  // call, so a later Advance takes effect. Tests keep the window in a local variable, so it goes
  // before the fixture does.
  std::unique_ptr<TMainForm> Create() {
    auto form = std::make_unique<TMainForm>(
        TMainFormContext{fScm, fLauncher, fDialogs, [this] { return fNow; }, IniFile()});
    // Connected after construction, so fShown holds only changes made after the window was built.
    QObject::connect(form.get(), &TMainForm::DisplayChanged, [this](TMonitorDisplay aDisplay) {
      fShown.push_back(DisplayName(aDisplay));
      // The entry with the same index as in fShown: how many start and control calls had been made
      // when that display came up. It shows whether a display came before or after the command.
      fControlsWhenShown.push_back(fScm.CallCount(TScCall::ControlService) +
                                   fScm.CallCount(TScCall::StartService));
    });
    return form;
  }
  std::string IniFile() const { return fDir.File("ZORBServerMonitor.ini"); }

  void Install(std::uint32_t aState, const std::string& aBinaryPath = "/opt/zorb/zorbdb") {
    // 0x3 joins the bits for accepting stop (1) and pause and continue (2); MakeService alone
    // would give only stop.
    TInMemoryService service = MakeService("HelpdeskDBService", "Helpdesk", aState, 0x3);
    service.BinaryPath = aBinaryPath;
    fScm.AddService(service);
  }
  // TDateTime counts days, so 120 seconds add 120 / 86400, about 0.00139. A negative value sets
  // the clock back.
  void Advance(double aSeconds) { fNow += aSeconds * kSecond; }
  // One look at the service list makes two enumeration calls, so four calls are two checks. Looks
  // made by a click are counted too.
  std::uint32_t Checks() const { return fScm.CallCount(TScCall::EnumServicesStatus) / 2; }

  static std::vector<std::string> VisibleItems(const TMainForm& aForm) {
    std::vector<std::string> visible;
    for (const TTaskItem* item : {aForm.btnServiceStarted, aForm.btnServiceStatus,
                                  aForm.btnServiceStopped, aForm.btnServiceNotInstalled}) {
      // isVisibleTo asks whether the item would be visible if the window were, so this also works
      // in tests that never show the window.
      if (item->isVisibleTo(&aForm)) {
        visible.push_back(item->Caption().toStdString());
      }
    }
    return visible;
  }

  TempDir fDir;
  TInMemoryServiceControl fScm;
  TRecordingLauncher fLauncher;
  TScriptedDialogs fDialogs;
  TDateTime fNow = 45000.5;  // mid-day, 2023-03-15
  std::vector<std::string> fShown;
  std::vector<std::uint32_t> fControlsWhenShown;
};

TEST_F(MainFormTest, ShowsCheckingStatusAtStartAndTheRealStateOnTheFirstTick) {
  Install(SERVICE_RUNNING);
  auto form = Create();
  EXPECT_EQ(form->windowTitle().toStdString(), "Zorbant DB Server Monitor");
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdCheckingStatus);
  EXPECT_EQ(VisibleItems(*form), std::vector<std::string>{"Checking Status"});
  EXPECT_FALSE(form->btnServiceStatus->isEnabled());
  // Only one item is visible at a time, so the window is one item high plus 16 pixels.
  EXPECT_EQ(form->height(), TTaskItem::kHeight + 16);
  EXPECT_TRUE(form->tmrStatus->isActive());
  EXPECT_EQ(form->tmrStatus->interval(), 1000);
  // Zero stands for no check yet, which is why the first tick checks without any waiting time.
  EXPECT_EQ(form->LastCheck(), 0.0);
  EXPECT_EQ(Checks(), 0u);

  form->tmrStatusTimer();
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdRunning);
  EXPECT_EQ(VisibleItems(*form), std::vector<std::string>{"Service Running"});
  EXPECT_EQ(form->ServiceExe(), "/opt/zorb/zorbdb");
  EXPECT_EQ(form->LastCheck(), fNow);
  EXPECT_TRUE(form->tmrStatus->isActive());
  // A check must close each handle it opened, since it is repeated for as long as the window is
  // open.
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
}

struct TStateCase {
  const char* Name;
  std::uint32_t State;  // 0: not installed
  bool NoAccess;
  const char* Shown;
  const char* NotInstalledTip;  // how the tooltip of "Service Not Installed" begins
};

// GoogleTest finds this function by its name and argument type; without it a failure would print
// the bytes of the structure.
void PrintTo(const TStateCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

// The parameter comes through WithParamInterface because MainFormTest already derives from
// testing::Test, and TestWithParam would bring in that base a second time.
class MainFormStateTest : public MainFormTest, public testing::WithParamInterface<TStateCase> {};

TEST_P(MainFormStateTest, ACheckShowsExactlyOneItemForTheState) {
  if (GetParam().State != 0) {
    Install(GetParam().State);
  }
  if (GetParam().NoAccess) {
    // The service stays installed and running; only the way to it is closed, and the tooltip has
    // to tell this case from a missing service.
    fScm.FailCall(TScCall::OpenSCManager, ERROR_ACCESS_DENIED);
  }
  auto form = Create();
  form->tmrStatusTimer();
  EXPECT_EQ(VisibleItems(*form), std::vector<std::string>{GetParam().Shown});
  // The tooltip is cut to the length of the expected beginning, so text that follows it is not
  // compared.
  EXPECT_EQ(form->btnServiceNotInstalled->toolTip().toStdString().substr(
                0, std::string(GetParam().NotInstalledTip).size()),
            GetParam().NotInstalledTip);
  EXPECT_TRUE(fDialogs.Errors.empty());
}

// Of the service states listed, only SERVICE_RUNNING is shown as running; paused and both pending
// states share the stopped item.
INSTANTIATE_TEST_SUITE_P(
    States, MainFormStateTest,
    testing::Values(TStateCase{"Running", SERVICE_RUNNING, false, "Service Running", ""},
                    TStateCase{"Stopped", SERVICE_STOPPED, false, "Service Stopped", ""},
                    TStateCase{"Paused", SERVICE_PAUSED, false, "Service Stopped", ""},
                    TStateCase{"StartPending", SERVICE_START_PENDING, false, "Service Stopped", ""},
                    TStateCase{"StopPending", SERVICE_STOP_PENDING, false, "Service Stopped", ""},
                    TStateCase{"Absent", 0, false, "Service Not Installed",
                               "The service is not installed on this machine."},
                    TStateCase{
                        "NoAccessToTheManager", SERVICE_RUNNING, true, "Service Not Installed",
                        "systemd cannot be reached:\nSystem Error.  Code: 5.\nAccess is denied."}),
    [](const testing::TestParamInfo<TStateCase>& aInfo) { return std::string(aInfo.param.Name); });

TEST_F(MainFormTest, PeriodicChecksFollowAtLeast120SecondsApart) {
  Install(SERVICE_RUNNING);
  auto form = Create();
  form->tmrStatusTimer();
  ASSERT_EQ(Checks(), 1u);
  const TDateTime first = fNow;
  Advance(119.999);
  form->tmrStatusTimer();
  EXPECT_EQ(Checks(), 1u);
  EXPECT_EQ(form->LastCheck(), first);
  // The two steps add up to 120 seconds, the limit itself, so a check is due on reaching the limit
  // and not only after it.
  Advance(0.001);
  form->tmrStatusTimer();
  EXPECT_EQ(Checks(), 2u);
  EXPECT_EQ(form->LastCheck(), fNow);
  // A clock set back by more than two minutes counts the same way.
  Advance(-130);
  // The idle handler keeps to the same interval as the timer. The distance from the last check
  // counts in either direction, so 130 seconds back is as good as 130 forward.
  form->TApplicationEventsIdle();
  EXPECT_EQ(Checks(), 3u);
}

TEST_F(MainFormTest, TheEventLoopGoingIdleRunsTheCheck) {
  Install(SERVICE_STOPPED);
  auto form = Create();
  // With the timer off, only the idle handling is left to make the check.
  form->tmrStatus->stop();
  QEventLoop loop;
  QObject::connect(form.get(), &TMainForm::DisplayChanged, &loop, [&](TMonitorDisplay aDisplay) {
    // Checking is not a result, so the loop goes on until a real state is shown.
    if (aDisplay != TMonitorDisplay::mdCheckingStatus) {
      loop.quit();
    }
  });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // a guard, not a wait
  QTimer::singleShot(0, &loop, [] {});                  // wake the loop once
  loop.exec();
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdStopped);
  EXPECT_EQ(Checks(), 1u);
}

TEST_F(MainFormTest, ClickingRunningAsksThenStopsWithWaitingAndChecksAgain) {
  Install(SERVICE_RUNNING);
  auto form = Create();
  form->show();
  form->tmrStatusTimer();
  const TDateTime checked = form->LastCheck();
  // The first tick has already filled both lists; after this they hold only what the click causes.
  fShown.clear();
  fControlsWhenShown.clear();
  fDialogs.Answers = {true};
  // The clock moves on so that a LastCheck changed by the click would differ from the one noted
  // above.
  Advance(30);
  // A real mouse click also covers the connection from the item to its handler, which most tests
  // call directly.
  QTest::mouseClick(form->btnServiceStarted, Qt::LeftButton);
  EXPECT_EQ(fDialogs.Questions,
            std::vector<std::string>{"Are you sure you wish to stop the service?"});
  EXPECT_EQ(fShown, (std::vector<std::string>{"checking", "stopped"}));
  // "Checking Status" was shown before the stop was sent and waited for.
  EXPECT_EQ(fControlsWhenShown.front(), 0u);
  EXPECT_EQ(fScm.CallCount(TScCall::ControlService), 1u);
  // The simulated manager counts the time slept, so a value above zero proves that the stop was
  // waited for.
  EXPECT_GT(fScm.SleptMilliseconds(), 0u);
  // The re-check after an action leaves the periodic schedule alone.
  EXPECT_EQ(form->LastCheck(), checked);
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
}

TEST_F(MainFormTest, AnsweringNoToTheStopChangesNothing) {
  Install(SERVICE_RUNNING);
  auto form = Create();
  form->tmrStatusTimer();
  fShown.clear();
  // With the journal emptied, finding it still empty below shows that a refused stop does not even
  // look at the service.
  fScm.ClearJournal();
  fDialogs.Answers = {false};
  form->btnServiceStartedClick();
  EXPECT_EQ(fDialogs.Questions.size(), 1u);
  EXPECT_TRUE(fShown.empty());
  EXPECT_TRUE(fScm.Journal().empty());
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdRunning);
}

TEST_F(MainFormTest, ClickingStoppedStartsWithWaitingWithoutAsking) {
  Install(SERVICE_STOPPED);
  auto form = Create();
  form->tmrStatusTimer();
  fShown.clear();
  form->btnServiceStoppedClick();
  // Starting needs no confirmation; only stopping and uninstalling ask.
  EXPECT_TRUE(fDialogs.Questions.empty());
  EXPECT_EQ(fShown, (std::vector<std::string>{"checking", "running"}));
  EXPECT_EQ(fScm.CallCount(TScCall::StartService), 1u);
}

TEST_F(MainFormTest, APausedServiceShowsStoppedAndItsClickStartsNothing) {
  Install(SERVICE_PAUSED);
  auto form = Create();
  form->tmrStatusTimer();
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdStopped);
  fShown.clear();
  form->btnServiceStoppedClick();
  // The display passes through running and is back at stopped after the check that follows, and
  // neither a start nor a control call is sent.
  EXPECT_EQ(fShown, (std::vector<std::string>{"running", "stopped"}));
  EXPECT_EQ(fScm.CallCount(TScCall::StartService), 0u);
  EXPECT_EQ(fScm.CallCount(TScCall::ControlService), 0u);
}

TEST_F(MainFormTest, AServiceThatVanishedBeforeTheClickShowsNotInstalled) {
  Install(SERVICE_STOPPED);
  auto form = Create();
  form->tmrStatusTimer();
  // The service goes after the tick, so the window still shows it as stopped when the click comes.
  // The click has to find out for itself, and a missing service is a state to show, not an error.
  fScm.RemoveService("HelpdeskDBService");
  form->btnServiceStoppedClick();
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdNotInstalled);
  EXPECT_TRUE(fDialogs.Errors.empty());
}

TEST_F(MainFormTest, AFailedStopIsShownAndLeavesCheckingStatusUntilTheNextCheck) {
  TInMemoryService service = MakeService("HelpdeskDBService", "Helpdesk", SERVICE_RUNNING);
  // The check point stops moving at 2, so the waiting stop sees no progress and gives up. The
  // service is made by hand because Install cannot set this.
  service.Pending.FreezeAtCheckPoint = 2;  // hangs while stopping
  fScm.AddService(service);
  auto form = Create();
  form->tmrStatusTimer();
  const std::uint32_t checks = Checks();
  fDialogs.Answers = {true};
  form->btnServiceStartedClick();
  EXPECT_EQ(fDialogs.Errors,
            std::vector<std::string>{"Service did not react within timeframe given"});
  // A failed action skips the check that follows a successful one, so the display stays at
  // checking until the periodic check is due.
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdCheckingStatus);
  EXPECT_EQ(Checks(), checks + 1);  // the action's own look, no re-check
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
  Advance(120);
  form->tmrStatusTimer();
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdStopped);  // still stop pending
}

TEST_F(MainFormTest, AnErrorReadingTheFoundServiceIsShownAndTriedAgainNextTick) {
  Install(SERVICE_RUNNING);
  // The first two configuration queries fail and the third succeeds, so two ticks show an error
  // and the third reads the service.
  fScm.FailCall(TScCall::QueryServiceConfig, ERROR_ACCESS_DENIED, {.Skip = 0, .Times = 2});
  auto form = Create();
  form->tmrStatusTimer();
  EXPECT_EQ(fDialogs.Errors,
            std::vector<std::string>{"System Error.  Code: 5.\nAccess is denied."});
  // A failed check is not entered as made, so the next tick tries again at once, without the clock
  // being moved.
  EXPECT_EQ(form->LastCheck(), 0.0);
  EXPECT_TRUE(form->tmrStatus->isActive());
  form->tmrStatusTimer();
  EXPECT_EQ(fDialogs.Errors.size(), 2u);
  form->tmrStatusTimer();
  EXPECT_EQ(fDialogs.Errors.size(), 2u);
  EXPECT_EQ(form->LastCheck(), fNow);
  EXPECT_EQ(form->ServiceExe(), "/opt/zorb/zorbdb");
}

TEST_F(MainFormTest, NotInstalledOffersTheServiceExecutableAndInstallsIt) {
  EXPECT_STREQ(kServiceExecutableFilter,
               "HelpDesk Database Application Server (zorbdb zorbdb.exe)");
  auto form = Create();
  form->tmrStatusTimer();
  ASSERT_EQ(form->Display(), TMonitorDisplay::mdNotInstalled);

  // No file has been set yet, so the dialog is opened but no program is run.
  form->btnServiceNotInstalledClick();  // cancelled
  EXPECT_EQ(fDialogs.FileDialogs, 1);
  EXPECT_TRUE(fLauncher.Runs.empty());
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdNotInstalled);

  fDialogs.FileToPick = "/opt/zorb/zorbdb";
  form->btnServiceNotInstalledClick();
  ASSERT_EQ(fLauncher.Runs.size(), 1u);
  EXPECT_EQ(fLauncher.Runs[0].first, "/opt/zorb/zorbdb");
  EXPECT_EQ(fLauncher.Runs[0].second, std::vector<std::string>{"/install"});
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdCheckingStatus);
  // The next check comes about 10 seconds later, not 2 minutes.
  const std::uint32_t checks = Checks();
  // 9.9 seconds is still too early, and the further 0.1 below reaches the ten seconds after which
  // the check is made.
  Advance(9.9);
  form->tmrStatusTimer();
  EXPECT_EQ(Checks(), checks);
  // The launcher only records the run, so the test puts in the service that an installer would
  // have created.
  Install(SERVICE_STOPPED);
  Advance(0.1);
  form->tmrStatusTimer();
  EXPECT_EQ(Checks(), checks + 1);
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdStopped);
}

TEST_F(MainFormTest, TheStoppedItemsMenuStartsConfiguresAndUninstalls) {
  // The path carries an argument, so the menu commands have to separate the program from it: the
  // configuration tool is looked for in /opt/zorb/bin, and the uninstall runs zorbdb without
  // --service.
  Install(SERVICE_STOPPED, "/opt/zorb/bin/zorbdb --service");
  auto form = Create();
  form->tmrStatusTimer();
  const QList<QAction*> actions = form->pmServiceStopped->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text().toStdString(), "Start Service");
  EXPECT_EQ(actions[1]->text().toStdString(), "Configure Server");
  EXPECT_EQ(actions[2]->text().toStdString(), "Uninstall Service");
  EXPECT_EQ(form->pmServiceStopped->defaultAction(), actions[0]);
  EXPECT_EQ(form->btnServiceStopped->contextMenuPolicy(), Qt::CustomContextMenu);

  const TDateTime checked = form->LastCheck();
  actions[1]->trigger();
  ASSERT_EQ(fLauncher.Runs.size(), 1u);
  EXPECT_EQ(fLauncher.Runs[0].first, "/opt/zorb/bin/ZORBServerConfig");
  EXPECT_TRUE(fLauncher.Runs[0].second.empty());
  // Opening the configuration does not change the service, so neither the display nor the schedule
  // moves.
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdStopped);
  EXPECT_EQ(form->LastCheck(), checked);

  // The first uninstall is declined and the second confirmed, so the number of runs stays at 1 and
  // then becomes 2.
  fDialogs.Answers = {false, true};
  actions[2]->trigger();
  EXPECT_EQ(fLauncher.Runs.size(), 1u);
  actions[2]->trigger();
  EXPECT_EQ(fDialogs.Questions,
            std::vector<std::string>(2, "Are you sure you wish to uninstall this service?"));
  ASSERT_EQ(fLauncher.Runs.size(), 2u);
  EXPECT_EQ(fLauncher.Runs[1].first, "/opt/zorb/bin/zorbdb");
  EXPECT_EQ(fLauncher.Runs[1].second, std::vector<std::string>{"/uninstall"});
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdCheckingStatus);
  const std::uint32_t checks = Checks();
  Advance(10);
  form->tmrStatusTimer();
  EXPECT_EQ(Checks(), checks + 1);

  // The service is still there, since the recorded uninstall removed nothing, so the menu can
  // start it.
  actions[0]->trigger();
  EXPECT_EQ(fScm.CallCount(TScCall::StartService), 1u);
}

// Lets the window take what the launcher's thread posted.
void DeliverPostedEnds() {
  // This runs on the test's thread, which is also the window's, so the queued ends are handled
  // here and message boxes never come from the launcher's thread.
  QCoreApplication::processEvents();
}

TEST_F(MainFormTest, AFailedInstallIsShownInAnErrorBoxAndTheStateCheckedAtOnce) {
  auto form = Create();
  form->tmrStatusTimer();
  fDialogs.FileToPick = "/opt/zorb/zorbdb";
  form->btnServiceNotInstalledClick();
  ASSERT_EQ(fLauncher.Ends.size(), 1u);
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdCheckingStatus);
  const std::uint32_t checks = Checks();
  // The end is delivered but not yet handled; the window must take no notice of it before the
  // event loop runs.
  fLauncher.End(0, {false, "pkexec did not run /opt/zorb/zorbdb: not authorized."});
  EXPECT_TRUE(fDialogs.Errors.empty());  // nothing happens on the launcher's thread
  DeliverPostedEnds();
  EXPECT_EQ(fDialogs.Errors,
            std::vector<std::string>{"The service could not be installed.\n\npkexec did not run "
                                     "/opt/zorb/zorbdb: not authorized."});
  // Not ten seconds later: the next tick shows the real state.
  form->tmrStatusTimer();
  // The clock has not moved since the click, so the extra check shows that a reported end cancels
  // the ten-second delay.
  EXPECT_EQ(Checks(), checks + 1);
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdNotInstalled);
}

TEST_F(MainFormTest, ASuccessfulUninstallShowsNothingAndTheStateIsCheckedAtOnce) {
  Install(SERVICE_STOPPED);
  auto form = Create();
  form->tmrStatusTimer();
  fDialogs.Answers = {true};
  form->UninstallService1Click();
  // Does what the uninstalling program would have done before its end is reported.
  fScm.RemoveService("HelpdeskDBService");
  fLauncher.End(0, {true, ""});
  DeliverPostedEnds();
  EXPECT_TRUE(fDialogs.Errors.empty());
  // Again no Advance: the end of the run alone makes the check due.
  form->tmrStatusTimer();
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdNotInstalled);
}

TEST_F(MainFormTest, AFailedConfigurationToolIsShownAndTheDisplayStays) {
  Install(SERVICE_STOPPED);
  auto form = Create();
  form->tmrStatusTimer();
  const TDateTime checked = form->LastCheck();
  form->ConfigureServer1Click();
  fLauncher.End(0, {false, "/opt/zorb/ZORBServerConfig failed (exit code 2)."});
  DeliverPostedEnds();
  EXPECT_EQ(fDialogs.Errors,
            std::vector<std::string>{"The server configuration could not be opened.\n\n"
                                     "/opt/zorb/ZORBServerConfig failed (exit code 2)."});
  // Unlike a failed install, a failed configuration tool leaves the display and the time of the
  // last check alone, because the service was not touched.
  EXPECT_EQ(form->Display(), TMonitorDisplay::mdStopped);
  EXPECT_EQ(form->LastCheck(), checked);
}

TEST_F(MainFormTest, AnEndThatComesAfterTheWindowWentIsDropped) {
  auto form = Create();
  form->tmrStatusTimer();
  fDialogs.FileToPick = "/opt/zorb/zorbdb";
  form->btnServiceNotInstalledClick();
  // The launcher still holds the callback when the window is gone, so the callback must not use
  // the window without knowing that it exists.
  form.reset();
  fLauncher.End(0, {false, "pkexec could not be started."});
  DeliverPostedEnds();
  EXPECT_TRUE(fDialogs.Errors.empty());
}

struct TCommandLineCase {
  const char* Name;
  const char* CommandLine;
  const char* Program;
};

class CommandLineTest : public testing::TestWithParam<TCommandLineCase> {};

TEST_P(CommandLineTest, TheProgramIsTheFirstWord) {
  EXPECT_EQ(ProgramOfCommandLine(GetParam().CommandLine), GetParam().Program);
}

// Without quotes the program ends at the first space. Inside quotes a space belongs to the path,
// and a backslash before a quote puts the quote itself into the path.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CommandLineTest,
    testing::Values(TCommandLineCase{"Plain", "/opt/zorb/zorbdb", "/opt/zorb/zorbdb"},
                    TCommandLineCase{"WithArguments", "/opt/zorb/zorbdb -x y", "/opt/zorb/zorbdb"},
                    TCommandLineCase{"Quoted", "\"/opt/zorb db/zorbdb\" -x", "/opt/zorb db/zorbdb"},
                    TCommandLineCase{"QuotedWithEscapes", "\"/opt/a\\\"b/zorbdb\"",
                                     "/opt/a\"b/zorbdb"},
                    TCommandLineCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<TCommandLineCase>& aInfo) {
      return std::string(aInfo.param.Name);
    });

// --- the window's position ---

std::string ReadFile(const std::string& aName) {
  std::ifstream in(aName);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(MainFormTest, TheFirstStartIsCentredAndTheNextOpensWhereTheWindowWasLeft) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  {
    auto form = Create();
    form->show();
    // One pixel of difference is allowed, because the centre of a rectangle with an even side
    // falls between two pixels and is rounded.
    EXPECT_LE(std::abs(form->frameGeometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(form->frameGeometry().center().y() - area.center().y()), 1);
    form->move(40, 30);
    // Closing is what saves the position, so the move has to come first.
    EXPECT_TRUE(form->close());
  }
  EXPECT_EQ(ReadFile(IniFile()), "[MainFormFormState]\nMaximized=0\nLeft=40\nTop=30\nSaved=1\n");
  // The second window reads the same INI file, because IniFile gives one path throughout a test.
  auto form = Create();
  form->show();
  EXPECT_EQ(form->pos(), QPoint(40, 30));
}

TEST_F(MainFormTest, APositionOutsideEveryScreenComesUpAtTheTopLeftOfThePrimaryWorkArea) {
  // The file is written before the window is created and puts it far to the right of and above any
  // screen here.
  std::ofstream(IniFile()) << "[MainFormFormState]\nMaximized=0\nLeft=5000\nTop=-4000\nSaved=1\n";
  auto form = Create();
  form->show();
  EXPECT_EQ(form->pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());
}

TEST_F(MainFormTest, AStorageErrorWhileSavingIsShownAndTheWindowStillCloses) {
  const std::string folder = fDir.File("missing");
  // Built without Create, because the INI file has to lie in a folder that does not exist, which
  // makes the save fail.
  auto form = std::make_unique<TMainForm>(TMainFormContext{
      fScm, fLauncher, fDialogs, [this] { return fNow; }, folder + "/ZORBServerMonitor.ini"});
  form->show();
  // The error is shown but does not hold the window open: close still reports success.
  EXPECT_TRUE(form->close());
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(fDialogs.Errors.size(), 1u);
  EXPECT_NE(fDialogs.Errors[0].find("ZORBServerMonitor.ini"), std::string::npos);
}

// --- screenshots of the four states, for the README ---

TEST_F(MainFormTest, ScreenshotsOfTheFourStates) {
  const char* dir = std::getenv("ZORB_SCREENSHOT_DIR");
  // The pictures go to the folder the caller named, or else to the test's temporary folder.
  const std::filesystem::path folder = dir != nullptr ? dir : fDir.Path();
  std::filesystem::create_directories(folder);
  auto form = Create();
  form->show();
  std::vector<QImage> images;
  // An ASSERT leaves only the function it stands in and needs one that returns nothing, so a
  // failed picture ends this lambda and not the test.
  auto shoot = [&](const char* aName) {
    QImage image = form->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QString::fromStdString((folder / aName).string())));
    images.push_back(std::move(image));
  };
  shoot("monitor-checking.png");
  form->tmrStatusTimer();
  shoot("monitor-not-installed.png");
  Install(SERVICE_STOPPED);
  // Without moving the clock the next tick would make no check, and the picture would still show
  // the old state.
  Advance(120);
  form->tmrStatusTimer();
  shoot("monitor-stopped.png");
  fScm.SetState("HelpdeskDBService", SERVICE_RUNNING);
  Advance(120);
  form->tmrStatusTimer();
  shoot("monitor-running.png");
  // Four different pictures, each with an icon and texts on the background.
  for (std::size_t i = 0; i < images.size(); ++i) {
    int drawn = 0;
    for (int y = 0; y < images[i].height(); ++y) {
      for (int x = 0; x < images[i].width(); ++x) {
        // The corner pixel serves as the background colour, and each pixel that differs from it
        // counts as drawn.
        drawn += images[i].pixel(x, y) != images[i].pixel(0, 0) ? 1 : 0;
      }
    }
    EXPECT_GT(drawn, 1000) << i;
    // Starting at i + 1 compares each pair once, so four pictures take six comparisons.
    for (std::size_t k = i + 1; k < images.size(); ++k) {
      EXPECT_NE(images[i], images[k]) << i << " " << k;
    }
  }
}

}  // namespace
}  // namespace zorb::test

int main(int argc, char** argv) {
  // No display needed: Qt's offscreen platform, unless the caller chose one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    // Has to come before QApplication is built, which reads the variable to load its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  zorb::ApplyClearDayStyle();  // as the program does, for the screenshots
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
