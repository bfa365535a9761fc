// ZORBServerConfig: the configuration dialog of the database server, run by
// ZORBServerMonitor's "Configure Server" as root through pkexec.
#include <QApplication>
#include <QCommandLineParser>

#include "Client/ZORBServerConfig/ServerConfigDialog.h"
#include "Platform/Exceptions.h"
#include "Platform/ProjectVersion.h"
#include "Platform/SystemdServiceControl.h"
#include "Server/appserver/ServerConfig.h"
#include "Server/appserver/ServiceUnit.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The name is also the title of the message boxes that TQtConfigDialogs opens, so it is set
  // before any dialog can appear.
  QApplication::setApplicationName(QStringLiteral("ZORBServerConfig"));
  QApplication::setApplicationVersion(
      QString::fromLatin1(zorb::kProjectVersion.data(), zorb::kProjectVersion.size()));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Edits the configuration of the helpdesk database server zorbdb."));
  parser.addHelpOption();
  parser.addVersionOption();
  // The default is used when --config is not given. It is passed with its length, so no
  // terminating null is relied on.
  const QCommandLineOption config(QStringLiteral("config"),
                                  QStringLiteral("The configuration file to edit."),
                                  QStringLiteral("file"),
                                  QString::fromLatin1(zorb::server::kDefaultConfigFile.data(),
                                                      zorb::server::kDefaultConfigFile.size()));
  parser.addOption(config);
  // For --help, --version or an unknown option this ends the process, so the dialog is never built
  // in those cases.
  parser.process(application);

  // The dialog keeps references to these two objects. Declared before it, they are destroyed after
  // it.
  zorb::TSystemdServiceControl serviceControl;
  zorb::TQtConfigDialogs dialogs;
  zorb::TServerConfigDialog dialog({parser.value(config).toStdString(), zorb::kAdminUnitFolder,
                                    serviceControl,
                                    [&serviceControl] {
                                      // Turns a failed reload into an exception carrying the
                                      // system's error code and text. TServerConfigDialog::Save()
                                      // catches it and shows the message, and the dialog stays
                                      // open.
                                      if (!serviceControl.Reload()) {
                                        const std::uint32_t code = serviceControl.GetLastError();
                                        zorb::RaiseOSError(code, serviceControl.ErrorText(code));
                                      }
                                    },
                                    dialogs});
  // Saved or cancelled, the run went as the administrator wanted.
  dialog.exec();
  return 0;
}
