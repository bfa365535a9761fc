// The configuration dialog of the database server: edits the values of
// zorbdb.conf that an administrator sets on a machine (database file, backups
// folder, time and count, TCP address with its TLS files), checks them as the
// server would before anything is written, replaces the file as a whole
// (keeping its comments and the other keys), makes the chosen folders writable
// for the sandboxed service, and offers to restart a running service.
//
// Everything runs on the dialog's thread; a restart waits for the service.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "Platform/ServiceControl.h"

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace zorb {

// The dialogs the configuration dialog opens; tests stand in for them.
class IConfigDialogs {
 public:
  virtual ~IConfigDialogs() = default;
  // A file to keep (it need not exist); empty when cancelled.
  virtual std::string PickFile(QWidget* aParent, const std::string& aTitle,
                               const std::string& aCurrent) = 0;
  virtual std::string PickFolder(QWidget* aParent, const std::string& aTitle,
                                 const std::string& aCurrent) = 0;
  // Yes and No; true only for Yes.
  virtual bool Confirm(QWidget* aParent, const std::string& aQuestion) = 0;
  virtual void ShowError(QWidget* aParent, const std::string& aMessage) = 0;
};

class TQtConfigDialogs : public IConfigDialogs {
 public:
  std::string PickFile(QWidget* aParent, const std::string& aTitle,
                       const std::string& aCurrent) override;
  std::string PickFolder(QWidget* aParent, const std::string& aTitle,
                         const std::string& aCurrent) override;
  bool Confirm(QWidget* aParent, const std::string& aQuestion) override;
  void ShowError(QWidget* aParent, const std::string& aMessage) override;
};

// What the dialog works with; none of it is owned and all of it must outlive it.
struct TServerConfigContext {
  // The configuration file; a missing one is created on saving.
  std::string ConfigFile;
  // Where the service's writable-folders drop-in goes (/etc/systemd/system).
  std::string UnitFolder;
  // The service manager that restarts the service.
  IServiceControl& ServiceControl;
  // Makes systemd read the changed drop-in; raises Exception when it cannot.
  std::function<void()> ReloadServiceManager;
  IConfigDialogs& Dialogs;
};

class TServerConfigDialog : public QDialog {
  Q_OBJECT

 public:
  // Reads the file; one the server would refuse is shown with the defaults of
  // what cannot be read, after an error box saying why.
  explicit TServerConfigDialog(const TServerConfigContext& aContext, QWidget* aParent = nullptr);

  QLineEdit* edDatabase;
  QPushButton* btnDatabase;
  QLineEdit* edBackupsFolder;
  QPushButton* btnBackupsFolder;
  QLineEdit* edBackupTime;
  QSpinBox* seBackupsKept;
  QLineEdit* edTcp;
  QLineEdit* edTlsCertificate;
  QPushButton* btnTlsCertificate;
  QLineEdit* edTlsKey;
  QPushButton* btnTlsKey;
  QPushButton* btnSave;

 public slots:
  // Checks, writes and offers the restart; the dialog closes (accepted) only
  // when the file was written.
  void Save();

 private:
  // The file's text with the dialog's values; empty fields write empty values.
  std::string EditedText() const;
  // What the server or the service's sandbox would refuse, one line each.
  std::string Problems(const std::string& aText) const;
  void OfferRestart();

  TServerConfigContext fContext;
  std::string fOriginalText;
};

}  // namespace zorb
