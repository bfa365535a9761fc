/*
 * Shows the server's settings in a form and, on Save, turns them back into configuration text. The
 * constructor reads the file into fOriginalText, fills the widgets from the parsed values and
 * wires the buttons. Save() then runs a fixed chain: EditedText() applies the fields to
 * fOriginalText, Problems() checks the result, the file is replaced, the service's writable
 * folders are updated, and OfferRestart() deals with a running service. Questions and errors go
 * through fContext.Dialogs, so another implementation can answer them.
 */
#include "Client/ZORBServerConfig/ServerConfigDialog.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Client/ZORBServerConfig/ConfigDocument.h"
#include "Client/ZORBServerConfig/ServerConfigValues.h"
#include "Client/ZORBServerMonitor/ServiceManager.h"
#include "Platform/AtomicFile.h"
#include "Platform/Exceptions.h"
#include "Server/appserver/ServiceUnit.h"

namespace zorb {

namespace {

QString Q(const std::string& aText) {
  return QString::fromStdString(aText);
}

std::string Std(const QLineEdit* aEdit) {
  return aEdit->text().trimmed().toStdString();
}

// A file that cannot be opened gives an empty string, which the constructor then parses like an
// empty configuration.
std::string ReadText(const std::string& aPath) {
  std::ifstream in(aPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "/data/db/main.db" gives "/data/db"; a bare file name gives an empty string, which Problems()
// skips.
std::string FolderOf(const std::string& aPath) {
  return std::filesystem::path(aPath).parent_path().string();
}

}  // namespace

// --- dialogs ---

std::string TQtConfigDialogs::PickFile(QWidget* aParent, const std::string& aTitle,
                                       const std::string& aCurrent) {
  // A save dialog accepts a name that does not exist yet, which an open dialog for existing files
  // would not. The overwrite question is turned off because picking a file here writes nothing to
  // it.
  return QFileDialog::getSaveFileName(aParent, Q(aTitle), Q(aCurrent), QString(), nullptr,
                                      QFileDialog::DontConfirmOverwrite)
      .toStdString();
}

std::string TQtConfigDialogs::PickFolder(QWidget* aParent, const std::string& aTitle,
                                         const std::string& aCurrent) {
  return QFileDialog::getExistingDirectory(aParent, Q(aTitle), Q(aCurrent)).toStdString();
}

bool TQtConfigDialogs::Confirm(QWidget* aParent, const std::string& aQuestion) {
  // Yes is the default button, so pressing Enter agrees.
  return QMessageBox::question(aParent, QCoreApplication::applicationName(), Q(aQuestion),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::Yes) == QMessageBox::Yes;
}

void TQtConfigDialogs::ShowError(QWidget* aParent, const std::string& aMessage) {
  QMessageBox::critical(aParent, QCoreApplication::applicationName(), Q(aMessage));
}

// --- the dialog ---

TServerConfigDialog::TServerConfigDialog(const TServerConfigContext& aContext, QWidget* aParent)
    : QDialog(aParent), fContext(aContext), fOriginalText(ReadText(aContext.ConfigFile)) {
  setObjectName(QStringLiteral("ServerConfigDialog"));
  setWindowTitle(QStringLiteral("Zorbant DB Server Configuration"));
  auto* form = new QFormLayout;
  // Creates the edit and its button and stores them in the members passed by reference. This has
  // to run before browse() below, which copies those pointers into its click handlers.
  auto withButton = [this, form](const char* aLabel, QLineEdit*& aEdit, QPushButton*& aButton) {
    aEdit = new QLineEdit(this);
    aButton = new QPushButton(QStringLiteral("Browse..."), this);
    auto* row = new QHBoxLayout;
    row->addWidget(aEdit, 1);
    row->addWidget(aButton);
    form->addRow(QString::fromLatin1(aLabel), row);
  };
  withButton("Database file:", edDatabase, btnDatabase);
  withButton("Backups folder:", edBackupsFolder, btnBackupsFolder);
  edBackupsFolder->setPlaceholderText(QStringLiteral("\"backups\" beside the database"));
  edBackupTime = new QLineEdit(this);
  edBackupTime->setPlaceholderText(QStringLiteral("hh:mm; empty: no scheduled backups"));
  form->addRow(QStringLiteral("Daily backup at:"), edBackupTime);
  seBackupsKept = new QSpinBox(this);
  // The range must be set before the value: a spin box clamps to its range, and the default
  // maximum of 99 would cut a larger count.
  seBackupsKept->setRange(1, 1000);
  form->addRow(QStringLiteral("Backups kept:"), seBackupsKept);
  edTcp = new QLineEdit(this);
  edTcp->setPlaceholderText(QStringLiteral("host:port; empty: the local socket only"));
  form->addRow(QStringLiteral("TCP address (TLS):"), edTcp);
  withButton("TLS certificate:", edTlsCertificate, btnTlsCertificate);
  withButton("TLS private key:", edTlsKey, btnTlsKey);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  btnSave = buttons->button(QDialogButtonBox::Save);
  // Save is wired to the slot and not to accept(), so that a failed check or write can leave the
  // dialog open with the fields as typed.
  connect(btnSave, &QPushButton::clicked, this, &TServerConfigDialog::Save);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  resize(560, sizeHint().height());

  auto browse = [this](QPushButton* aButton, QLineEdit* aEdit, const char* aTitle, bool aFolder) {
    // The handler runs long after browse() has returned, so it captures by value. Copying aTitle
    // copies only the pointer, which stays valid because the callers pass string literals.
    connect(aButton, &QPushButton::clicked, this, [this, aEdit, aTitle, aFolder] {
      const std::string current = Std(aEdit);
      const std::string picked = aFolder ? fContext.Dialogs.PickFolder(this, aTitle, current)
                                         : fContext.Dialogs.PickFile(this, aTitle, current);
      if (!picked.empty()) {
        aEdit->setText(Q(picked));
      }
    });
  };
  browse(btnDatabase, edDatabase, "The database file", false);
  browse(btnBackupsFolder, edBackupsFolder, "The backups folder", true);
  browse(btnTlsCertificate, edTlsCertificate, "The TLS certificate (PEM)", false);
  browse(btnTlsKey, edTlsKey, "The TLS private key (PEM)", false);

  TServerConfigValues values;
  try {
    values = ReadServerConfigValues(fOriginalText, fContext.ConfigFile);
  } catch (const std::exception& e) {
    // Every field then shows the default that parsing an empty text gives. fOriginalText keeps the
    // refused text, so saving still edits that text and Problems() parses it again.
    fContext.Dialogs.ShowError(this, e.what());
    values = ReadServerConfigValues({}, fContext.ConfigFile);
  }
  edDatabase->setText(Q(values.DatabasePath));
  edBackupsFolder->setText(Q(values.BackupsFolder));
  edBackupTime->setText(Q(values.BackupTime));
  seBackupsKept->setValue(values.BackupsKept);
  edTcp->setText(Q(values.Tcp));
  edTlsCertificate->setText(Q(values.TlsCertificate));
  edTlsKey->setText(Q(values.TlsKey));
}

// Starts from fOriginalText on each call, so a failed attempt leaves nothing behind for the next
// one. A key missing from the file is added even when its field is empty.
std::string TServerConfigDialog::EditedText() const {
  TConfigDocument document(fOriginalText);
  document.SetValue("database", "path", Std(edDatabase));
  document.SetValue("backup", "folder", Std(edBackupsFolder));
  document.SetValue("backup", "time", Std(edBackupTime));
  document.SetValue("backup", "keep", std::to_string(seBackupsKept->value()));
  document.SetValue("api", "tcp", Std(edTcp));
  document.SetValue("api", "tls_certificate", Std(edTlsCertificate));
  document.SetValue("api", "tls_key", Std(edTlsKey));
  return document.Text();
}

// Parsing stops at its first exception and so adds at most one message, but the folder and file
// checks below still run and add theirs. An empty result means that Save() may go on.
std::string TServerConfigDialog::Problems(const std::string& aText) const {
  std::string problems;
  try {
    ReadServerConfigValues(aText, fContext.ConfigFile);
  } catch (const std::exception& e) {
    problems += std::string(e.what()) + "\n";
  }
  const std::string database = Std(edDatabase);
  // The service needs the database's folder, not just the file, so the folder is what gets
  // checked. Empty entries are skipped: an empty backups field is allowed and stands for the
  // default place.
  for (const std::string& folder : {FolderOf(database), Std(edBackupsFolder)}) {
    const std::string problem = folder.empty() ? "" : ServiceFolderProblem(folder);
    if (!problem.empty()) {
      problems += problem + "\n";
    }
  }
  // TLS files are optional here; only a path that was entered has to be readable.
  for (const std::string& file : {Std(edTlsCertificate), Std(edTlsKey)}) {
    if (!file.empty() && access(file.c_str(), R_OK) != 0) {
      problems += file + ": no such file, or it cannot be read.\n";
    }
  }
  return problems;
}

void TServerConfigDialog::Save() {
  try {
    const std::string text = EditedText();
    // The text that is checked is the very string written below, so nothing can differ between the
    // two.
    const std::string problems = Problems(text);
    if (!problems.empty()) {
      fContext.Dialogs.ShowError(this, "The configuration was not saved:\n\n" + problems);
      return;
    }
    WriteFileAtomically(fContext.ConfigFile, text, 0644);
    // The later steps can still throw and leave the dialog open. The next Save() must then build
    // on what is now in the file.
    fOriginalText = text;
    // The service manager is reloaded only when this call returns true. It comes before
    // OfferRestart(), so that a restarted service already runs with the new folders.
    if (UpdateWritableFolders({FolderOf(Std(edDatabase)), Std(edBackupsFolder)},
                              fContext.UnitFolder)) {
      fContext.ReloadServiceManager();
    }
  } catch (const std::exception& e) {
    fContext.Dialogs.ShowError(this, e.what());
    return;
  }
  // OfferRestart() handles its own failures, so the dialog closes as accepted whether or not the
  // service was restarted.
  OfferRestart();
  accept();
}

void TServerConfigDialog::OfferRestart() {
  TServiceManager manager(fContext.ServiceControl);
  TServiceInfo* service = nullptr;
  try {
    manager.SetActive(true);
    service = manager.ServiceByName(kServiceName);
  } catch (const std::exception&) {
    return;  // no service (or no systemd) to restart: it reads the file when it starts
  }
  try {
    // The state is tested first, so a service that is not running raises no question and is not
    // started.
    if (service->State() != TServiceState::ssRunning ||
        !fContext.Dialogs.Confirm(this, "The configuration is saved. Restart " +
                                            std::string(kServiceName) +
                                            " now so that it uses it?")) {
      return;
    }
    // If stopping throws, the start is not attempted and the message below is shown; the saved
    // configuration stays in place.
    service->ServiceStop(true);
    service->ServiceStart(true);
  } catch (const std::exception& e) {
    fContext.Dialogs.ShowError(this, std::string("The service was not restarted: ") + e.what());
  }
}

}  // namespace zorb
