// The service's unit as the installer writes it, against the packaged file,
// and the drop-in for the writable folders, in a folder of the test's own.
#include "Server/appserver/ServiceUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Exceptions.h"
#include "support/TestSupport.h"

namespace zorb::test {
namespace {

// Compares the text made for systemd with the packaged files, then checks its parts: the quoting
// of words, the folders the service may be given and the drop-in that opens further folders for
// writing. ServiceUnitText, QuoteForUnit, ServiceFolderProblem and WritableFoldersDropInText are
// checked by the strings they return. UpdateWritableFolders does change the disk, so it gets a
// temporary folder in place of the real units folder, and its answer tells whether anything
// changed.
const std::string kPackaging = std::string(ZORB_FIXTURES_DIR) + "/../../packaging/";

TEST(ServiceUnitTest, ThePackagedUnitIsWhatTheInstallerWritesForUsrBin) {
  // With this path and no switches the text must equal the packaged file to the byte, so a change
  // to one of them has to be made to the other as well.
  EXPECT_EQ(ServiceUnitText("/usr/bin/zorbdb", {}),
            ReadFile(kPackaging + "HelpdeskDBService.service"));
  EXPECT_EQ(ServiceAccountDeclaration(), ReadFile(kPackaging + "zorb.sysusers"));
}

TEST(ServiceUnitTest, TheInstallersUnitRunsItsProgramWithItsSwitches) {
  const std::string unit =
      ServiceUnitText("/opt/zorb db/zorbdb", {"-config:/opt/zorb db/zorbdb.conf", "-verbose"});
  // Quotes go around a whole word, switch name included, and only where needed: the two words with
  // a blank get them and -verbose does not.
  EXPECT_NE(unit.find("\nExecStart=\"/opt/zorb db/zorbdb\" \"-config:/opt/zorb "
                      "db/zorbdb.conf\" -verbose\n"),
            std::string::npos)
      << unit;
  for (const char* line :
       {"Type=notify", "User=zorb", "RuntimeDirectory=zorb", "StateDirectory=zorb",
        "ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes", "NoNewPrivileges=yes"}) {
    // The line breaks on both sides demand a whole line, so a longer setting that merely contains
    // this text does not count.
    EXPECT_NE(unit.find("\n" + std::string(line) + "\n"), std::string::npos) << line;
  }
}

struct TQuoteCase {
  const char* Name;
  const char* Word;
  const char* Quoted;
};

void PrintTo(const TQuoteCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class QuoteForUnitTest : public testing::TestWithParam<TQuoteCase> {};

TEST_P(QuoteForUnitTest, SystemdReadsTheWordBackAsItWas) {
  EXPECT_EQ(QuoteForUnit(GetParam().Word), GetParam().Quoted);
}

// In a unit "%" opens a specifier and "$" a variable, so both are doubled to stand for themselves.
// A lone ";" would separate two commands and an empty word would vanish, so these are quoted.
INSTANTIATE_TEST_SUITE_P(Words, QuoteForUnitTest,
                         testing::Values(TQuoteCase{"Plain", "/usr/bin/zorbdb", "/usr/bin/zorbdb"},
                                         TQuoteCase{"Blank", "/opt/a b", "\"/opt/a b\""},
                                         TQuoteCase{"Quote", "a\"b", "\"a\\\"b\""},
                                         TQuoteCase{"Backslash", "a\\b", "\"a\\\\b\""},
                                         TQuoteCase{"Specifier", "/srv/100%", "/srv/100%%"},
                                         TQuoteCase{"Variable", "$HOME", "$$HOME"},
                                         TQuoteCase{"Separator", ";", "\";\""},
                                         TQuoteCase{"Empty", "", "\"\""}),
                         [](const testing::TestParamInfo<TQuoteCase>& aInfo) {
                           return std::string(aInfo.param.Name);
                         });

struct TFolderCase {
  const char* Name;
  const char* Folder;
  const char* Problem;  // empty: the service can write there
};

void PrintTo(const TFolderCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ServiceFolderTest : public testing::TestWithParam<TFolderCase> {};

TEST_P(ServiceFolderTest, TheSandboxDecidesWhichFoldersTheServiceCanBeGiven) {
  EXPECT_EQ(ServiceFolderProblem(GetParam().Folder), GetParam().Problem);
}

// Folders are compared by whole path parts: /home2/helpdesk is allowed although it begins with the
// letters /home. ProtectHome hides /root as well as /home. The message repeats the folder as it
// was given, ".." included.
INSTANTIATE_TEST_SUITE_P(
    Folders, ServiceFolderTest,
    testing::Values(
        TFolderCase{"StateFolder", "/var/lib/zorb", ""}, TFolderCase{"Srv", "/srv/helpdesk", ""},
        TFolderCase{"NextToHome", "/home2/helpdesk", ""},
        TFolderCase{"Relative", "backups", "backups: the service needs an absolute path"},
        TFolderCase{"Home", "/home/admin/db",
                    "/home/admin/db: the service cannot see it (ProtectHome)"},
        TFolderCase{"RootsHome", "/root", "/root: the service cannot see it (ProtectHome)"},
        TFolderCase{"Tmp", "/tmp/../tmp/x",
                    "/tmp/../tmp/x: the service has a /tmp of its own (PrivateTmp)"},
        TFolderCase{"VarTmp", "/var/tmp/x",
                    "/var/tmp/x: the service has a /var/tmp of its own (PrivateTmp)"}),
    [](const testing::TestParamInfo<TFolderCase>& aInfo) { return std::string(aInfo.param.Name); });

TEST(WritableFoldersTest, OnlyFoldersOutsideTheStateFolderGoIntoTheDropIn) {
  EXPECT_EQ(WritableFoldersDropInText({}), "");
  // The state folder and what lies below it are writable already, and an empty entry is skipped,
  // so no drop-in is needed.
  EXPECT_EQ(WritableFoldersDropInText({"/var/lib/zorb", "/var/lib/zorb/backups/", ""}), "");
  const std::string text =
      WritableFoldersDropInText({"/srv/helpdesk/", "/var/lib/zorb", "/srv/helpdesk", "/srv/a b"});
  // A trailing slash makes no difference, so /srv/helpdesk appears once though it was given twice.
  // Whatever stands before [Service] is left out of the comparison.
  EXPECT_EQ(text.substr(text.find("[Service]")),
            "[Service]\nReadWritePaths=/srv/helpdesk\nReadWritePaths=\"/srv/a b\"\n");
}

TEST(WritableFoldersTest, TheDropInIsWrittenOnChangeAndRemovedWhenNoFolderNeedsIt) {
  TempDir units;
  const std::string file = ServiceDropInFolder(units.Path()) + "/" + kWritableFoldersDropIn;
  EXPECT_FALSE(UpdateWritableFolders({"/var/lib/zorb"}, units.Path()));
  // When there is nothing to write, not even the folder for the drop-in is made.
  EXPECT_FALSE(std::filesystem::exists(ServiceDropInFolder(units.Path())));

  EXPECT_TRUE(UpdateWritableFolders({"/srv/helpdesk"}, units.Path()));
  EXPECT_EQ(ReadFile(file), WritableFoldersDropInText({"/srv/helpdesk"}));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask removes the bits for the file type, leaving only the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // The trailing slash gives the same text as the file already holds, so nothing changes and the
  // answer is false.
  EXPECT_FALSE(UpdateWritableFolders({"/srv/helpdesk/"}, units.Path()));
  EXPECT_TRUE(UpdateWritableFolders({"/srv/other"}, units.Path()));
  EXPECT_EQ(ReadFile(file), WritableFoldersDropInText({"/srv/other"}));

  // Another drop-in of the administrator's keeps the folder.
  WriteFile(ServiceDropInFolder(units.Path()) + "/local.conf", "[Service]\n");
  // An empty list removes the drop-in and counts as a change, but the folder has to stay because
  // local.conf is in it.
  EXPECT_TRUE(UpdateWritableFolders({}, units.Path()));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::exists(ServiceDropInFolder(units.Path()) + "/local.conf"));
}

TEST(WritableFoldersTest, AFolderThatCannotBeMadeIsAnOSError) {
  TempDir units;
  WriteFile(units.File("file"), "");
  // A plain file stands where the units folder should be, so no folder can be made below it. This
  // fails for root too, which missing permissions would not.
  EXPECT_THROW(UpdateWritableFolders({"/srv/helpdesk"}, units.File("file")), EOSError);
}

}  // namespace
}  // namespace zorb::test
