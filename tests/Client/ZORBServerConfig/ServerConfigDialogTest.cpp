// The configuration dialog under Qt's offscreen platform, on a configuration
// file and a unit folder of the test's own, over the in-memory service manager.
#include "Client/ZORBServerConfig/ServerConfigDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Client/ZORBServerMonitor/ServiceTestSupport.h"
#include "Server/appserver/ServiceUnit.h"
#include "support/InMemoryServiceControl.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

// Opens the real dialog on files in temporary folders, sets its widgets, saves, and then looks at
// what came out: the configuration file, the systemd drop-in, the reload count, the service calls
// and the messages. The scripted dialogs stand in for the file pickers and message boxes, giving
// prepared answers and recording what was asked, so no test waits for a person. A test sets the
// answers before the click or save that uses them. Records and counters add up over all dialogs
// opened in one test.
class TScriptedDialogs : public IConfigDialogs {
 public:
  // Both pickers write to the same list, so a test can check the order of file and folder requests
  // together.
  std::string PickFile(QWidget*, const std::string& aTitle, const std::string&) override {
    Picks.push_back(aTitle);
    return Picked;
  }
  std::string PickFolder(QWidget*, const std::string& aTitle, const std::string&) override {
    Picks.push_back(aTitle);
    return Picked;
  }
  bool Confirm(QWidget*, const std::string& aQuestion) override {
    Questions.push_back(aQuestion);
    return Answer;
  }
  void ShowError(QWidget*, const std::string& aMessage) override { Errors.push_back(aMessage); }

  // Returned by both pickers until a test changes it; empty stands for a cancelled choice.
  std::string Picked;
  bool Answer = true;
  std::vector<std::string> Picks;
  std::vector<std::string> Questions;
  std::vector<std::string> Errors;
};

// A configuration as the server's own file writes it, with a key the dialog
// does not show.
const char* const kConfig =
    "# Configuration of zorbdb.\n"
    "[database]\n"
    "path = /var/lib/zorb/helpdesk.db3\n"
    "pepper_file =\n"
    "\n"
    "[backup]\n"
    "# The folder.\n"
    "folder =\n"
    "time = 02:00\n"
    "keep = 7\n"
    "\n"
    "[api]\n"
    "tcp =\n"
    "tls_certificate =\n"
    "tls_key =\n"
    "worker_threads = 8\n";

class ServerConfigDialogTest : public testing::Test {
 protected:
  // Each call builds a new dialog over the same files, service manager and scripted answers, which
  // is how a test sees what an earlier save left behind. The reload callback only counts, so
  // systemd is not touched.
  std::unique_ptr<TServerConfigDialog> Open() {
    return std::make_unique<TServerConfigDialog>(TServerConfigContext{
        ConfigFile(), fUnits.Path().string(), fScm, [this] { ++fReloads; }, fDialogs});
  }
  std::string ConfigFile() const { return fDir.File("zorbdb.conf"); }
  // Built with the server's own folder function and file name, so the test looks where the unit
  // code says the drop-in belongs.
  std::string DropIn() const {
    return ServiceDropInFolder(fUnits.Path().string()) + "/" + kWritableFoldersDropIn;
  }

  TempDir fDir;
  TempDir fUnits;
  TInMemoryServiceControl fScm;
  TScriptedDialogs fDialogs;
  int fReloads = 0;
};

TEST_F(ServerConfigDialogTest, ShowsTheFilesValuesOrTheDefaults) {
  {
    auto dialog = Open();  // no file: the server's defaults
    EXPECT_EQ(dialog->edDatabase->text().toStdString(), "/var/lib/zorb/helpdesk.db3");
    EXPECT_EQ(dialog->edBackupsFolder->text().toStdString(), "");
    EXPECT_EQ(dialog->edBackupTime->text().toStdString(), "02:00");
    EXPECT_EQ(dialog->seBackupsKept->value(), 7);
    EXPECT_EQ(dialog->edTcp->text().toStdString(), "");
  }
  // "time =" is present but empty, so the field must stay empty; the default 02:00 is for a file
  // that does not give the key.
  WriteFile(ConfigFile(),
            "[database]\npath = /srv/h.db3\n[backup]\nfolder = /srv/b\ntime =\nkeep = 30\n"
            "[api]\ntcp = 0.0.0.0:8443\ntls_certificate = /etc/c.pem\ntls_key = /etc/k.pem\n");
  auto dialog = Open();
  EXPECT_EQ(dialog->edDatabase->text().toStdString(), "/srv/h.db3");
  EXPECT_EQ(dialog->edBackupsFolder->text().toStdString(), "/srv/b");
  EXPECT_EQ(dialog->edBackupTime->text().toStdString(), "");
  EXPECT_EQ(dialog->seBackupsKept->value(), 30);
  EXPECT_EQ(dialog->edTcp->text().toStdString(), "0.0.0.0:8443");
  EXPECT_EQ(dialog->edTlsCertificate->text().toStdString(), "/etc/c.pem");
  EXPECT_EQ(dialog->edTlsKey->text().toStdString(), "/etc/k.pem");
  EXPECT_TRUE(fDialogs.Errors.empty());
}

TEST_F(ServerConfigDialogTest, SavingChangesOnlyTheEditedValuesAndKeepsTheRestOfTheFile) {
  WriteFile(ConfigFile(), kConfig);
  // A mode set on purpose, so that a save which replaced the file without carrying its permissions
  // over would show below.
  chmod(ConfigFile().c_str(), 0640);
  auto dialog = Open();
  dialog->edBackupTime->setText("03:30");
  dialog->seBackupsKept->setValue(14);
  QTest::mouseClick(dialog->btnSave, Qt::LeftButton);
  EXPECT_TRUE(fDialogs.Errors.empty());
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  std::string expected = kConfig;
  // The lengths are those of the old texts, 12 for "time = 02:00" and 8 for "keep = 7"; the new
  // text may be longer, as "keep = 14" is.
  expected.replace(expected.find("time = 02:00"), 12, "time = 03:30");
  expected.replace(expected.find("keep = 7"), 8, "keep = 14");
  EXPECT_EQ(ReadFile(ConfigFile()), expected);
  struct stat info {};
  // An assertion that ends the test, because the mode means nothing if stat failed. The mask below
  // drops the file type bits and leaves the permissions.
  ASSERT_EQ(stat(ConfigFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // Nothing outside the state folder: no drop-in, no reload.
  EXPECT_FALSE(std::filesystem::exists(DropIn()));
  EXPECT_EQ(fReloads, 0);
}

struct TRefusedCase {
  const char* Name;
  const char* Field;  // the line edit's member, by name
  const char* Value;
  const char* Problem;  // a line of the error box
};

void PrintTo(const TRefusedCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

// Adds the parameter to the existing fixture, so these cases share its folders and fakes while the
// plain tests stay unparameterized.
class ServerConfigRefusedTest : public ServerConfigDialogTest,
                                public testing::WithParamInterface<TRefusedCase> {};

TEST_P(ServerConfigRefusedTest, AValueTheServerOrItsSandboxWouldRefuseIsNotSaved) {
  WriteFile(ConfigFile(), kConfig);
  auto dialog = Open();
  const std::string field = GetParam().Field;
  // Any name not listed falls through to the certificate field, so a case for another field needs
  // a branch here or it would edit the wrong one.
  QLineEdit* edit = field == "database" ? dialog->edDatabase
                    : field == "folder" ? dialog->edBackupsFolder
                    : field == "time"   ? dialog->edBackupTime
                    : field == "tcp"    ? dialog->edTcp
                                        : dialog->edTlsCertificate;
  edit->setText(GetParam().Value);
  dialog->Save();
  ASSERT_EQ(fDialogs.Errors.size(), 1u);
  // rfind from position 0 can match only at the start, so this checks the prefix of the message.
  EXPECT_EQ(fDialogs.Errors[0].rfind("The configuration was not saved:\n\n", 0), 0u);
  EXPECT_NE(fDialogs.Errors[0].find(GetParam().Problem), std::string::npos) << fDialogs.Errors[0];
  // A refused save must leave the file byte for byte as it was and the dialog not accepted.
  EXPECT_EQ(ReadFile(ConfigFile()), kConfig);
  EXPECT_NE(dialog->result(), QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ServerConfigRefusedTest,
    testing::Values(TRefusedCase{"TimeOfDay", "time", "25:00",
                                 "line 9: time must be a time of day hh:mm"},
                    TRefusedCase{"TcpWithoutTls", "tcp", "0.0.0.0:8443",
                                 "line 13: tcp needs tls_certificate and tls_key"},
                    TRefusedCase{"RelativeDatabase", "database", "helpdesk.db3",
                                 "line 3: path must be an absolute path"},
                    TRefusedCase{"DatabaseInHome", "database", "/home/admin/helpdesk.db3",
                                 "/home/admin: the service cannot see it (ProtectHome)"},
                    TRefusedCase{"BackupsInTmp", "folder", "/tmp/backups",
                                 "/tmp/backups: the service has a /tmp of its own (PrivateTmp)"},
                    TRefusedCase{"MissingCertificate", "certificate", "/nonexistent/cert.pem",
                                 "/nonexistent/cert.pem: no such file, or it cannot be read."}),
    [](const testing::TestParamInfo<TRefusedCase>& aInfo) {
      // GoogleTest needs these names to be unique and made of letters, digits and underscores.
      return std::string(aInfo.param.Name);
    });

TEST_F(ServerConfigDialogTest, FoldersOutsideTheStateFolderAreMadeWritableForTheService) {
  WriteFile(ConfigFile(), kConfig);
  auto dialog = Open();
  dialog->edDatabase->setText("/srv/helpdesk/helpdesk.db3");
  dialog->edBackupsFolder->setText("/srv/backups");
  dialog->Save();
  EXPECT_TRUE(fDialogs.Errors.empty());
  // The database contributes the folder that holds it, not the file, and comes before the backups
  // folder.
  EXPECT_EQ(ReadFile(DropIn()), WritableFoldersDropInText({"/srv/helpdesk", "/srv/backups"}));
  EXPECT_EQ(fReloads, 1);
  // Saved again unchanged: systemd has nothing new to read.
  auto again = Open();
  // The drop-in would come out the same, so the count stays at 1.
  again->Save();
  EXPECT_EQ(fReloads, 1);
  // Back in the state folder: the drop-in goes.
  auto back = Open();
  back->edDatabase->setText("/var/lib/zorb/helpdesk.db3");
  back->edBackupsFolder->setText("");
  back->Save();
  EXPECT_FALSE(std::filesystem::exists(DropIn()));
  // Removing the drop-in changes the unit as much as writing it, so it takes a second reload.
  EXPECT_EQ(fReloads, 2);
}

TEST_F(ServerConfigDialogTest, ARunningServiceIsRestartedWhenTheAdministratorSaysYes) {
  WriteFile(ConfigFile(), kConfig);
  fScm.AddService(MakeService("HelpdeskDBService", "Helpdesk", SERVICE_RUNNING));
  fDialogs.Answer = false;
  // The save itself goes through whatever the answer is; a no only leaves the running service
  // uncontrolled.
  Open()->Save();
  EXPECT_EQ(fDialogs.Questions,
            std::vector<std::string>{
                "The configuration is saved. Restart HelpdeskDBService now so that it uses it?"});
  EXPECT_EQ(fScm.CallCount(TScCall::ControlService), 0u);

  fDialogs.Answer = true;
  Open()->Save();
  // A restart is one control call and one start. The counts are totals for the test, so they also
  // confirm that the refused restart before added none.
  EXPECT_EQ(fScm.CallCount(TScCall::ControlService), 1u);
  EXPECT_EQ(fScm.CallCount(TScCall::StartService), 1u);
  // Every service manager handle opened by either save must have been closed again.
  EXPECT_EQ(fScm.OpenHandleCount(), 0u);
  EXPECT_TRUE(fDialogs.Errors.empty());
}

TEST_F(ServerConfigDialogTest, AStoppedOrMissingServiceIsNotOfferedARestart) {
  WriteFile(ConfigFile(), kConfig);
  // The first save finds no such service and the second finds it stopped; neither may ask a
  // question or report an error.
  Open()->Save();
  fScm.AddService(MakeService("HelpdeskDBService", "Helpdesk", SERVICE_STOPPED));
  Open()->Save();
  EXPECT_TRUE(fDialogs.Questions.empty());
  EXPECT_TRUE(fDialogs.Errors.empty());
}

TEST_F(ServerConfigDialogTest, TheBrowseButtonsFillTheirFields) {
  auto dialog = Open();
  fDialogs.Picked = "/srv/helpdesk/h.db3";
  QTest::mouseClick(dialog->btnDatabase, Qt::LeftButton);
  fDialogs.Picked = "/srv/backups";
  QTest::mouseClick(dialog->btnBackupsFolder, Qt::LeftButton);
  fDialogs.Picked = "";  // cancelled
  // The cancelled picker was still shown, so its title is the third in the list although the field
  // stays empty.
  QTest::mouseClick(dialog->btnTlsKey, Qt::LeftButton);
  EXPECT_EQ(dialog->edDatabase->text().toStdString(), "/srv/helpdesk/h.db3");
  EXPECT_EQ(dialog->edBackupsFolder->text().toStdString(), "/srv/backups");
  EXPECT_EQ(dialog->edTlsKey->text().toStdString(), "");
  EXPECT_EQ(fDialogs.Picks, (std::vector<std::string>{"The database file", "The backups folder",
                                                      "The TLS private key (PEM)"}));
}

TEST_F(ServerConfigDialogTest, AFileTheServerWouldRefuseIsSaidAndShownWithDefaults) {
  WriteFile(ConfigFile(), "[backup]\nkeep = many\n");
  auto dialog = Open();
  // The message comes while the dialog is being opened, before anything is saved.
  ASSERT_EQ(fDialogs.Errors.size(), 1u);
  EXPECT_NE(fDialogs.Errors[0].find("line 2: keep must be a whole number from 1 to 1000"),
            std::string::npos)
      << fDialogs.Errors[0];
  EXPECT_EQ(dialog->seBackupsKept->value(), 7);
}

TEST_F(ServerConfigDialogTest, Screenshot) {
  const char* dir = std::getenv("ZORB_SCREENSHOT_DIR");
  WriteFile(ConfigFile(), kConfig);
  auto dialog = Open();
  dialog->show();
  // Without the variable the picture goes to the test's temporary folder. A folder named by it
  // must already exist, as saving an image does not create one.
  const std::filesystem::path folder = dir != nullptr ? dir : fDir.Path();
  EXPECT_TRUE(dialog->grab().save(QString::fromStdString((folder / "server-config.png").string())));
}

}  // namespace
}  // namespace zorb::test

// Widgets need a QApplication, so it is made before the tests run. The platform is chosen when it
// is constructed, so the variable must be set earlier; one already set is kept, which allows a run
// on a real display. Qt takes its own arguments out first and GoogleTest reads the rest.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
