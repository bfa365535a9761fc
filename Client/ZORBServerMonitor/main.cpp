// ZORBServerMonitor: the tool window that watches and controls the database
// service. Its command line has only --help and --version; it talks to this
// machine's systemd and starts the service's programs through pkexec.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "Client/ZORBServerMonitor/MonitorStyle.h"
#include "Client/ZORBServerMonitor/ServerMonitor_MainForm.h"
#include "Platform/DateUtils.h"
#include "Platform/ProgramLauncher.h"
#include "Platform/ProjectVersion.h"
#include "Platform/SystemdServiceControl.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ZORBServerMonitor"));
  QApplication::setApplicationVersion(
      QString::fromLatin1(zorb::kProjectVersion.data(), zorb::kProjectVersion.size()));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Watches and controls the helpdesk database service HelpdeskDBService."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(application);
  if (!zorb::ApplyClearDayStyle()) {
    std::fprintf(stderr,
                 "ZORBServerMonitor: the light style is not available; using the default look\n");
  }

  zorb::TSystemdServiceControl serviceControl;
  zorb::TPkexecLauncher launcher;
  zorb::TQtMonitorDialogs dialogs;
  zorb::TMainForm form(
      {serviceControl, launcher, dialogs, [] { return zorb::Now(); }, zorb::DefaultIniFileName()});
  form.show();
  return application.exec();
}
