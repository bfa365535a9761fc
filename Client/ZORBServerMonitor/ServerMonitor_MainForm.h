// The monitor window: watches the service "HelpdeskDBService" and shows one of
// four task items (running, checking, stopped, not installed); from them the
// administrator stops, starts, installs, uninstalls and configures the service.
//
// Everything runs on the window's thread. A check runs on the first timer tick
// or idle moment after creation and then at least 120 seconds after the
// previous one; starting or stopping blocks the window until the service has
// got there (or the wait failed), with "Checking Status" painted first.
// The programs it starts elevated (install, uninstall, configure) run on their
// own; when one fails, the window says so in an error box once it has ended.
// The window's position is kept in an INI file (section "MainFormFormState"):
// Left and Top are the top-left corner of its frame in the normal state, and
// the window is put there before it is first shown (centred at the first
// start, when nothing is saved).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ProgramLauncher.h"
#include "Platform/ServiceControl.h"
#include "Platform/SysTypes.h"

class QMenu;
class QTimer;

namespace zorb {

class TIniFile;
class TServiceInfo;
class TServiceManager;
class TTaskItem;

// The dialogs the window opens; tests stand in for them.
class IMonitorDialogs {
 public:
  virtual ~IMonitorDialogs() = default;
  // A confirmation with the buttons Yes and No; true only for Yes.
  virtual bool Confirm(QWidget* aParent, const std::string& aQuestion) = 0;
  // dlgOpenFile: the service executable the administrator picks; empty when cancelled.
  virtual std::string OpenServiceExecutable(QWidget* aParent) = 0;
  // The application's standard error box.
  virtual void ShowError(QWidget* aParent, const std::string& aMessage) = 0;
};

// The real dialogs: QMessageBox and QFileDialog.
class TQtMonitorDialogs : public IMonitorDialogs {
 public:
  bool Confirm(QWidget* aParent, const std::string& aQuestion) override;
  std::string OpenServiceExecutable(QWidget* aParent) override;
  void ShowError(QWidget* aParent, const std::string& aMessage) override;
};

// The one file type dlgOpenFile offers. A Linux build accepts the service
// executable with and without the Windows extension.
inline constexpr const char* kServiceExecutableFilter =
    "HelpDesk Database Application Server (zorbdb zorbdb.exe)";
// The configuration tool, next to the service executable.
inline constexpr const char* kServerConfigTool = "ZORBServerConfig";
inline constexpr const char* kMonitoredService = "HelpdeskDBService";
inline constexpr const char* kIniFileName = "ZORBServerMonitor.ini";
inline constexpr const char* kFormStateSection = "MainFormFormState";

// The tooltips of "Service Not Installed": the service is not there, or the
// service manager (systemd, the system bus) could not be asked; the reason follows.
inline constexpr const char* kNotInstalledTip = "The service is not installed on this machine.";
inline constexpr const char* kManagerUnreachableTip = "systemd cannot be reached:";

// Which task item is visible.
enum class TMonitorDisplay { mdRunning, mdStopped, mdNotInstalled, mdCheckingStatus };

// What the window works with; none of it is owned and all of it must outlive the window.
struct TMainFormContext {
  IServiceControl& ServiceControl;
  IProgramLauncher& Launcher;
  IMonitorDialogs& Dialogs;
  // The clock of the periodic check.
  std::function<TDateTime()> Now;
  // The INI file that keeps the window's position.
  std::string IniFileName;
};

// The folder the INI file lies in: the user's local data folder (created when
// missing), or the program's own folder when there is none.
std::string DefaultIniFileName();

// The program part of a service's command line: its first word, quotes removed.
std::string ProgramOfCommandLine(const std::string& aCommandLine);

class TMainForm : public QWidget {
  Q_OBJECT

 public:
  explicit TMainForm(const TMainFormContext& aContext, QWidget* aParent = nullptr);
  ~TMainForm() override;

  TMonitorDisplay Display() const { return fDisplay; }
  TDateTime LastCheck() const { return fLastCheck; }
  const std::string& ServiceExe() const { return fServiceExe; }

  // The components, for the program's tests.
  TTaskItem* btnServiceStarted;
  TTaskItem* btnServiceStatus;
  TTaskItem* btnServiceStopped;
  TTaskItem* btnServiceNotInstalled;
  QMenu* pmServiceStopped;
  QTimer* tmrStatus;

 signals:
  // Every switch of the display, also to the item already shown.
  void DisplayChanged(TMonitorDisplay aDisplay);

 public slots:
  void tmrStatusTimer();
  // The application's idle event: the same as a timer tick.
  void TApplicationEventsIdle();
  void btnServiceStartedClick();
  void btnServiceStoppedClick();
  void btnServiceNotInstalledClick();
  void UninstallService1Click();
  void ConfigureServer1Click();

 protected:
  void moveEvent(QMoveEvent* aEvent) override;
  void closeEvent(QCloseEvent* aEvent) override;

 private:
  void FormCreate();
  void CheckServiceStatus();
  // Activates aManager and finds the service; on any failure shows "Service
  // Not Installed" and answers null.
  TServiceInfo* FindService(TServiceManager& aManager);
  bool CheckDue(TDateTime aNow) const;
  void ShowRunning();
  void ShowStopped();
  void ShowNotInstalled();
  void ShowCheckingStatus();
  void ShowOnly(TMonitorDisplay aDisplay);
  // Runs aAction; an error it raises goes to the standard error box.
  void Guarded(const std::function<void()>& aAction);
  // The two task-item clicks: starts (stops) the service with waiting when it is
  // stopped (running), otherwise shows it as running (stopped); then re-checks.
  void StartOrStop(bool aStart);
  void BringCheckForward();
  // Starts aFile elevated; when the run has failed, its end is shown in an error
  // box that begins with aWhatFailed. aCheckAfter: check the state once it ended.
  void RunElevated(const std::string& aFile, const std::vector<std::string>& aParameters,
                   const std::string& aWhatFailed, bool aCheckAfter);
  void ElevatedRunEnded(const std::string& aWhatFailed, bool aCheckAfter,
                        const TElevatedRunEnd& aEnd);
  void RestorePosition();
  void SavePosition();

  TMainFormContext fContext;
  std::unique_ptr<TIniFile> fIni;
  TDateTime fLastCheck = 0;
  std::string fServiceExe;
  TMonitorDisplay fDisplay = TMonitorDisplay::mdCheckingStatus;
  // True while a check, an action or its error box is under way, so that timer
  // ticks and idle moments in between do not start another.
  bool fBusy = false;
  // The frame's top-left corner the last time the window was in the normal
  // state, which is what a maximized window saves.
  QPoint fNormalPosition;
  // Where the launcher's threads hand the ends of elevated runs in; it forgets
  // the window when the window goes, so a late end is dropped.
  struct TRunInbox;
  std::shared_ptr<TRunInbox> fRunInbox;
};

}  // namespace zorb
