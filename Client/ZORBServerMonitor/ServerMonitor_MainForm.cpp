/*
 * Builds the monitor window and drives it from four sources: timer ticks, idle moments, clicks and
 * the ends of elevated programs. Checks and clicks run inside Guarded, which marks the window busy
 * and turns exceptions into an error box. A check opens a fresh TServiceManager, shows the one
 * task item that fits the service's state and keeps the service's command line for the uninstall
 * and configure actions. fLastCheck decides when the next check is due, so other code schedules a
 * check just by moving that value back. Elevated runs report through a shared, locked inbox that
 * can outlive the window.
 */
#include "Client/ZORBServerMonitor/ServerMonitor_MainForm.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "Client/ZORBServerMonitor/IniFile.h"
#include "Client/ZORBServerMonitor/MonitorStyle.h"
#include "Client/ZORBServerMonitor/ServiceManager.h"
#include "Client/ZORBServerMonitor/TaskItem.h"
#include "Platform/Exceptions.h"

namespace zorb {

namespace {

// A TDateTime counts days, with the time of day as the fraction, so differences are scaled by
// this.
constexpr double kMillisecondsPerDay = 86400000.0;
// An install or uninstall request brings the next check forward to about 10 s
// later: the check runs 120 s after fLastCheck.
constexpr double kCheckForwardMs = 110000.0;
// The margin goes around the task item on all sides: an item is 360 - 2 * 8 = 344 pixels wide.
constexpr int kMargin = 8;
constexpr int kClientWidth = 360;

const QColor kRunningColor{0, 110, 18};
const QColor kStoppedColor{255, 0, 0};

// The absolute difference means that a clock set back by two minutes or more also makes a check
// due, instead of holding checks off until the old time is reached again. Rounding hides the small
// error of the day fraction.
std::int64_t MillisecondsBetween(TDateTime aNow, TDateTime aThen) {
  return std::llround(std::fabs(aNow - aThen) * kMillisecondsPerDay);
}

QString Text(const std::string& aText) {
  return QString::fromStdString(aText);
}

}  // namespace

// --- dialogs ---

bool TQtMonitorDialogs::Confirm(QWidget* aParent, const std::string& aQuestion) {
  // No is the default button, so pressing Enter without reading the question changes nothing.
  return QMessageBox::question(aParent, QCoreApplication::applicationName(), Text(aQuestion),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

std::string TQtMonitorDialogs::OpenServiceExecutable(QWidget* aParent) {
  // A cancelled dialog gives a null QString, which becomes the empty string that callers test for.
  return QFileDialog::getOpenFileName(aParent, QString(), QString(),
                                      QString::fromLatin1(kServiceExecutableFilter))
      .toStdString();
}

void TQtMonitorDialogs::ShowError(QWidget* aParent, const std::string& aMessage) {
  QMessageBox::critical(aParent, QCoreApplication::applicationName(), Text(aMessage));
}

// --- helpers ---

std::string DefaultIniFileName() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // mkpath also succeeds when the folder exists already, so the fallback is taken only when there
  // is no location or it cannot be created.
  if (folder.isEmpty() || !QDir().mkpath(folder)) {
    folder = QCoreApplication::applicationDirPath();
  }
  return QDir(folder).filePath(QString::fromLatin1(kIniFileName)).toStdString();
}

// Examples: /opt/zorbdb /run gives /opt/zorbdb, and "/opt/my db/zorbdb" /run gives /opt/my
// db/zorbdb. A blank command line gives an empty string.
std::string ProgramOfCommandLine(const std::string& aCommandLine) {
  const auto start = aCommandLine.find_first_not_of(" \t");
  if (start == std::string::npos) {
    return {};
  }
  // Without a leading quote the word ends at the first space or tab, and backslashes are kept as
  // they are.
  if (aCommandLine[start] != '"') {
    const auto end = aCommandLine.find_first_of(" \t", start);
    return aCommandLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  // Inside quotes a backslash is dropped and the character after it taken literally, so an escaped
  // quote does not end the word. If the closing quote is missing, the rest of the line is taken.
  std::string program;
  for (std::size_t i = start + 1; i < aCommandLine.size() && aCommandLine[i] != '"'; ++i) {
    if (aCommandLine[i] == '\\' && i + 1 < aCommandLine.size()) {
      ++i;
    }
    program += aCommandLine[i];
  }
  return program;
}

// --- the window ---

struct TMainForm::TRunInbox {
  // Held by the launcher's callback while it posts to the window and by the window's destructor
  // while it withdraws.
  std::mutex Lock;
  TMainForm* Form = nullptr;  // guarded by Lock
};

TMainForm::TMainForm(const TMainFormContext& aContext, QWidget* aParent)
    : QWidget(aParent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint),
      fContext(aContext),
      fIni(std::make_unique<TIniFile>(aContext.IniFileName)),
      fRunInbox(std::make_shared<TRunInbox>()) {
  // Set before any slot is connected, so that no elevated run can start with an empty inbox.
  fRunInbox->Form = this;
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Zorbant DB Server Monitor"));
  setFont(MonitorFontPoints(9));
  setAutoFillBackground(true);

  const qreal ratio = devicePixelRatioF();
  // All four items get the same rectangle, one on top of the other; ShowOnly keeps a single one
  // visible. The window is their parent and deletes them.
  auto makeItem = [this, ratio](const char* aName, const char* aCaption, const char* aDescription,
                                TMonitorImage aImage, const QColor& aColor) {
    auto* item = new TTaskItem(this);
    item->setObjectName(QString::fromLatin1(aName));
    item->SetCaption(QString::fromLatin1(aCaption));
    item->SetDescription(QString::fromLatin1(aDescription));
    item->SetCaptionColor(aColor);
    item->SetIcon(MonitorImage(aImage, TTaskItem::kIconSize, ratio));
    item->setGeometry(kMargin, kMargin, kClientWidth - 2 * kMargin, TTaskItem::kHeight);
    return item;
  };
  btnServiceStarted =
      makeItem("btnServiceStarted", "Service Running", "HelpDesk Database Application Server",
               TMonitorImage::imCircledPlay, kRunningColor);
  btnServiceStatus =
      makeItem("btnServiceStatus", "Checking Status", "Please wait ... checking serivice status",
               TMonitorImage::imHelp, kRunningColor);
  // Disabled, because there is nothing to click while the state is unknown; a disabled widget gets
  // no mouse input.
  btnServiceStatus->setEnabled(false);
  btnServiceStopped =
      makeItem("btnServiceStopped", "Service Stopped", "HelpDesk Database Application Server",
               TMonitorImage::imPrivate, kStoppedColor);
  btnServiceNotInstalled =
      makeItem("btnServiceNotInstalled", "Service Not Installed", "Click to install this service",
               TMonitorImage::imNoEntry, kStoppedColor);

  pmServiceStopped = new QMenu(this);
  pmServiceStopped->setObjectName(QStringLiteral("pmServiceStopped"));
  QAction* start = pmServiceStopped->addAction(QStringLiteral("Start Service"));
  // The default entry does the same as a plain click on the item: both end in
  // btnServiceStoppedClick.
  pmServiceStopped->setDefaultAction(start);
  QAction* configure = pmServiceStopped->addAction(QStringLiteral("Configure Server"));
  QAction* uninstall = pmServiceStopped->addAction(QStringLiteral("Uninstall Service"));
  // With this policy Qt emits customContextMenuRequested instead of handling the request itself.
  // The position arrives in the item's coordinates, hence mapToGlobal.
  btnServiceStopped->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(btnServiceStopped, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& aWhere) {
            pmServiceStopped->popup(btnServiceStopped->mapToGlobal(aWhere));
          });
  connect(start, &QAction::triggered, this, &TMainForm::btnServiceStoppedClick);
  connect(configure, &QAction::triggered, this, &TMainForm::ConfigureServer1Click);
  connect(uninstall, &QAction::triggered, this, &TMainForm::UninstallService1Click);

  connect(btnServiceStarted, &TTaskItem::Clicked, this, &TMainForm::btnServiceStartedClick);
  connect(btnServiceStopped, &TTaskItem::Clicked, this, &TMainForm::btnServiceStoppedClick);
  connect(btnServiceNotInstalled, &TTaskItem::Clicked, this,
          &TMainForm::btnServiceNotInstalledClick);

  tmrStatus = new QTimer(this);
  tmrStatus->setObjectName(QStringLiteral("tmrStatus"));
  // A tick each second only asks whether a check is due; the check itself runs far less often.
  tmrStatus->setInterval(1000);
  connect(tmrStatus, &QTimer::timeout, this, &TMainForm::tmrStatusTimer);
  // The application's idle event: each time the event loop is about to wait.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    // With the window as receiver, Qt drops this connection when the window is destroyed.
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &TMainForm::TApplicationEventsIdle);
  }

  // Must come last: it uses the task items and starts the timer made above.
  FormCreate();
}

// Taking the lock waits for a callback that is just posting; later ones find null and do nothing.
// A call already queued for this window is discarded by Qt when the QObject goes.
TMainForm::~TMainForm() {
  const std::lock_guard lock(fRunInbox->Lock);
  fRunInbox->Form = nullptr;
}

void TMainForm::FormCreate() {
  // The size has to be fixed before RestorePosition, which centres the window by its size at the
  // first start.
  setFixedSize(kClientWidth, btnServiceStarted->height() + 2 * kMargin);
  RestorePosition();
  ShowCheckingStatus();
  // Zero lies so many days before the present that the first tick or idle moment finds a check
  // due.
  fLastCheck = 0;
  tmrStatus->start();
}

// --- display ---

void TMainForm::ShowOnly(TMonitorDisplay aDisplay) {
  // Stored before the signal goes out, so that a slot calling Display() already sees the new
  // value.
  fDisplay = aDisplay;
  btnServiceStarted->setVisible(aDisplay == TMonitorDisplay::mdRunning);
  btnServiceStopped->setVisible(aDisplay == TMonitorDisplay::mdStopped);
  btnServiceNotInstalled->setVisible(aDisplay == TMonitorDisplay::mdNotInstalled);
  btnServiceStatus->setVisible(aDisplay == TMonitorDisplay::mdCheckingStatus);
  emit DisplayChanged(aDisplay);
}

void TMainForm::ShowRunning() {
  ShowOnly(TMonitorDisplay::mdRunning);
}

void TMainForm::ShowStopped() {
  ShowOnly(TMonitorDisplay::mdStopped);
}

void TMainForm::ShowNotInstalled() {
  ShowOnly(TMonitorDisplay::mdNotInstalled);
}

void TMainForm::ShowCheckingStatus() {
  ShowOnly(TMonitorDisplay::mdCheckingStatus);
}

// --- checks ---

void TMainForm::Guarded(const std::function<void()>& aAction) {
  // The earlier value is restored rather than false, because calls nest: the end of an elevated
  // run can be delivered while StartOrStop processes events, and the outer action must stay marked
  // busy afterwards.
  const bool wasBusy = fBusy;
  fBusy = true;
  try {
    aAction();
  } catch (const std::exception& e) {
    // The box runs its own event loop. fBusy is still true here, so ticks arriving while it is
    // open start no check.
    fContext.Dialogs.ShowError(this, e.what());
  }
  fBusy = wasBusy;
}

void TMainForm::tmrStatusTimer() {
  if (fBusy) {
    return;
  }
  tmrStatus->stop();
  Guarded([this] {
    // Restarts the timer on each way out of the action. When the check throws, this happens during
    // unwinding, before Guarded opens its error box.
    struct TRestart {
      QTimer* Timer;
      ~TRestart() { Timer->start(); }
    } restart{tmrStatus};
    // Read before the check, so the interval runs from the start of one check to the next.
    // fLastCheck is only updated when the check did not throw.
    const TDateTime now = fContext.Now();
    if (CheckDue(now)) {
      CheckServiceStatus();
      fLastCheck = now;
    }
  });
}

bool TMainForm::CheckDue(TDateTime aNow) const {
  // Whole minutes since the last check, rounded down, above one.
  return MillisecondsBetween(aNow, fLastCheck) / 60000 > 1;
}

void TMainForm::TApplicationEventsIdle() {
  // The event loop goes idle after nearly every event; only a due check is worth
  // the timer's restart.
  if (!fBusy && CheckDue(fContext.Now())) {
    tmrStatusTimer();
  }
}

// The entry returned belongs to aManager and is valid only until that manager is deactivated or
// destroyed. If the manager is still active in the handler, the connection was made and a later
// step failed; otherwise the reason is added to the tooltip.
TServiceInfo* TMainForm::FindService(TServiceManager& aManager) {
  try {
    aManager.SetActive(true);
    return aManager.ServiceByName(kMonitoredService);
  } catch (const std::exception& e) {
    // No access to the service manager or no such service: both show "not
    // installed"; the tooltip tells which.
    btnServiceNotInstalled->setToolTip(
        aManager.Active() ? QString::fromLatin1(kNotInstalledTip)
                          : QString::fromLatin1(kManagerUnreachableTip) + "\n" + Text(e.what()));
    ShowNotInstalled();
    return nullptr;
  }
}

void TMainForm::CheckServiceStatus() {
  TServiceManager manager(fContext.ServiceControl);
  TServiceInfo* service = FindService(manager);
  if (service == nullptr) {
    return;
  }
  // Every state other than running, such as paused or start pending, is shown as stopped.
  if (service->State() == TServiceState::ssRunning) {
    ShowRunning();
  } else {
    ShowStopped();
  }
  // Copied now, because the entry is destroyed by the deactivation below. When the service is not
  // found, the path from an earlier check stays.
  fServiceExe = service->BinaryPath();
  manager.SetActive(false);
}

// --- actions ---

void TMainForm::btnServiceStartedClick() {
  Guarded([this] {
    if (!fContext.Dialogs.Confirm(this, "Are you sure you wish to stop the service?")) {
      return;
    }
    StartOrStop(false);
  });
}

void TMainForm::btnServiceStoppedClick() {
  Guarded([this] { StartOrStop(true); });
}

// Both directions share this path. The inner block closes its manager before CheckServiceStatus
// opens one of its own.
void TMainForm::StartOrStop(bool aStart) {
  {
    TServiceManager manager(fContext.ServiceControl);
    TServiceInfo* service = FindService(manager);
    if (service == nullptr) {
      return;
    }
    // The state the service must be in for the request to make sense. If it has changed since the
    // last check, nothing is sent and only the display follows.
    const TServiceState from = aStart ? TServiceState::ssStopped : TServiceState::ssRunning;
    if (service->State() == from) {
      ShowCheckingStatus();
      // Paint "Checking Status" before the wait blocks the window.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      // Passing true waits for the final state. An exception from here goes to Guarded's error box
      // and skips the re-check below, so "Checking Status" stays until the next periodic check.
      if (aStart) {
        service->ServiceStart(true);
      } else {
        service->ServiceStop(true);
      }
    } else if (aStart) {
      ShowRunning();
    } else {
      ShowStopped();
    }
  }
  CheckServiceStatus();
}

void TMainForm::BringCheckForward() {
  // Example: 110000 / 86400000 is about 0.00127 days, which leaves 10000 ms of the 120000 that
  // CheckDue asks for. If the elevated run ends sooner, ElevatedRunEnded makes the check due at
  // once.
  fLastCheck = fContext.Now() - kCheckForwardMs / kMillisecondsPerDay;
  ShowCheckingStatus();
}

void TMainForm::btnServiceNotInstalledClick() {
  Guarded([this] {
    const std::string file = fContext.Dialogs.OpenServiceExecutable(this);
    if (file.empty()) {
      return;
    }
    RunElevated(file, {"/install"}, "The service could not be installed.", true);
    // The run's end is delivered through the event queue, so it cannot reach fLastCheck before
    // this line has set it.
    BringCheckForward();
  });
}

void TMainForm::UninstallService1Click() {
  Guarded([this] {
    if (!fContext.Dialogs.Confirm(this, "Are you sure you wish to uninstall this service?")) {
      return;
    }
    // fServiceExe is the full command line, possibly with quotes and arguments; only its program
    // part can be launched.
    RunElevated(ProgramOfCommandLine(fServiceExe), {"/uninstall"},
                "The service could not be uninstalled.", true);
    BringCheckForward();
  });
}

void TMainForm::ConfigureServer1Click() {
  Guarded([this] {
    const std::string program = ProgramOfCommandLine(fServiceExe);
    // The slash stays on the folder: /opt/zorb/zorbdb gives /opt/zorb/ and so
    // /opt/zorb/ZORBServerConfig. Without a slash the tool is started by its bare name.
    const auto slash = program.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
    RunElevated(folder + kServerConfigTool, {}, "The server configuration could not be opened.",
                false);
  });
}

void TMainForm::RunElevated(const std::string& aFile, const std::vector<std::string>& aParameters,
                            const std::string& aWhatFailed, bool aCheckAfter) {
  // The callback may run on a launcher thread, so it captures the inbox and copies of its values,
  // never this. It touches no widget and only posts a queued call to the window's thread.
  fContext.Launcher.RunElevated(
      aFile, aParameters,
      [inbox = fRunInbox, aWhatFailed, aCheckAfter](const TElevatedRunEnd& aEnd) {
        // Posted while the lock keeps the window from going.
        const std::lock_guard lock(inbox->Lock);
        if (inbox->Form != nullptr) {
          TMainForm* form = inbox->Form;
          QMetaObject::invokeMethod(
              form,
              [form, aWhatFailed, aCheckAfter, aEnd] {
                form->ElevatedRunEnded(aWhatFailed, aCheckAfter, aEnd);
              },
              Qt::QueuedConnection);
        }
      });
}

void TMainForm::ElevatedRunEnded(const std::string& aWhatFailed, bool aCheckAfter,
                                 const TElevatedRunEnd& aEnd) {
  if (!aEnd.Succeeded) {
    // Guarded keeps checks from starting while the box is open. The check is made due only after
    // it has been closed, and after a failed run as well.
    Guarded([&] { fContext.Dialogs.ShowError(this, aWhatFailed + "\n\n" + aEnd.Failure); });
  }
  if (aCheckAfter) {
    // The program has done what it could: the next tick shows the outcome.
    fLastCheck = 0;
  }
}

// --- position ---

// Runs before the window is first shown. Moved then, the window asks the
// window manager to put its frame's corner at the point, which is what pos()
// reads back when it is saved; moved once shown, an X11 window manager puts
// the client area there instead, and the window crept up by its title bar
// at every start.
void TMainForm::RestorePosition() {
  if (!fIni->ReadBool(kFormStateSection, "Saved", false)) {
    // The first start: the client area in the centre of the screen, and with
    // it the frame, whose size is not known yet. Placing the client area
    // needs no frame either, so Qt cannot get the frame wrong here.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect client = geometry();
      client.moveCenter(screen->availableGeometry().center());
      setGeometry(client);
    }
    fNormalPosition = pos();
    return;
  }
  // A missing coordinate falls back to the window's present one.
  QPoint where(fIni->ReadInteger(kFormStateSection, "Left", x()),
               fIni->ReadInteger(kFormStateSection, "Top", y()));
  // The saved point may lie on a screen that is no longer connected; the window then goes to the
  // top-left corner of the primary screen's usable area.
  if (QGuiApplication::screenAt(where) == nullptr) {
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
      where = primary->availableGeometry().topLeft();
    }
  }
  move(where);
  // Stored directly, because a hidden window gets its move event only when it is shown, and by
  // then it may be maximized.
  fNormalPosition = where;
  if (fIni->ReadBool(kFormStateSection, "Maximized", false)) {
    setWindowState(windowState() | Qt::WindowMaximized);
  }
}

void TMainForm::moveEvent(QMoveEvent* aEvent) {
  QWidget::moveEvent(aEvent);
  // normalGeometry() is the client area's, without the frame: a maximized
  // window saves the frame's corner from before instead.
  if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
    fNormalPosition = pos();
  }
}

void TMainForm::SavePosition() {
  // While maximized, pos() is the corner of the maximized frame, which would be the wrong place to
  // return to.
  const QPoint normal = isMaximized() ? fNormalPosition : pos();
  fIni->WriteBool(kFormStateSection, "Maximized", isMaximized());
  fIni->WriteInteger(kFormStateSection, "Left", normal.x());
  fIni->WriteInteger(kFormStateSection, "Top", normal.y());
  // Written after the values it stands for: RestorePosition reads Left, Top and Maximized only
  // when this is true.
  fIni->WriteBool(kFormStateSection, "Saved", true);
}

void TMainForm::closeEvent(QCloseEvent* aEvent) {
  // A failed save shows an error box but does not keep the window from closing.
  Guarded([this] { SavePosition(); });
  tmrStatus->stop();
  aEvent->accept();
}

}  // namespace zorb
