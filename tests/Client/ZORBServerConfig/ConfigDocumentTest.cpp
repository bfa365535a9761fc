// zorbdb.conf edited line by line: what is not changed stays as it was.
#include "Client/ZORBServerConfig/ConfigDocument.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zorb::test {
namespace {

// Applies one edit at a time to a small sample text and compares the whole result, so a lost
// comment, blank line or space fails as surely as a wrong value. Each edit starts from a new
// document, then is checked both in the full text and by reading the value back. Reading without
// an edit is tested separately. The expected texts repeat the sample, so a change to it must be
// carried into them.
const char* const kFile =
    "# The server.\n"
    "[database]\n"
    "# The file.\n"
    "path = /var/lib/zorb/helpdesk.db3\n"
    "pepper_file =\n"
    "\n"
    "[api]\n"
    "tcp=\n"
    "worker_threads = 8 # not a comment\n";

struct TEditCase {
  const char* Name;
  const char* Section;
  const char* Key;
  const char* Value;
  const char* Text;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of its pointers.
void PrintTo(const TEditCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ConfigDocumentTest : public testing::TestWithParam<TEditCase> {};

TEST_P(ConfigDocumentTest, AnEditChangesOneLineOrAddsOne) {
  TConfigDocument document(kFile);
  document.SetValue(GetParam().Section, GetParam().Key, GetParam().Value);
  EXPECT_EQ(document.Text(), GetParam().Text);
  EXPECT_EQ(document.Value(GetParam().Section, GetParam().Key), GetParam().Value);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ConfigDocumentTest,
    testing::Values(
        TEditCase{"SameValue", "database", "path", "/var/lib/zorb/helpdesk.db3", kFile},
        TEditCase{"ChangedValue", "database", "path", "/srv/h.db3",
                  "# The server.\n[database]\n# The file.\npath = /srv/h.db3\npepper_file =\n\n"
                  "[api]\ntcp=\nworker_threads = 8 # not a comment\n"},
        TEditCase{"EmptiedValue", "database", "path", "",
                  "# The server.\n[database]\n# The file.\npath =\npepper_file =\n\n"
                  "[api]\ntcp=\nworker_threads = 8 # not a comment\n"},
        TEditCase{"KeyWrittenTight", "api", "tcp", "0.0.0.0:8443",
                  "# The server.\n[database]\n# The file.\npath = /var/lib/zorb/helpdesk.db3\n"
                  "pepper_file =\n\n[api]\ntcp= 0.0.0.0:8443\nworker_threads = 8 # not a "
                  "comment\n"},
        TEditCase{"NewKeyAfterTheSectionsLastKey", "database", "admin_password_file", "/x",
                  "# The server.\n[database]\n# The file.\npath = /var/lib/zorb/helpdesk.db3\n"
                  "pepper_file =\nadmin_password_file = /x\n\n[api]\ntcp=\nworker_threads = 8 "
                  "# not a comment\n"},
        TEditCase{"NewSection", "backup", "keep", "3",
                  "# The server.\n[database]\n# The file.\npath = /var/lib/zorb/helpdesk.db3\n"
                  "pepper_file =\n\n[api]\ntcp=\nworker_threads = 8 # not a comment\n\n"
                  "[backup]\nkeep = 3\n"}),
    [](const testing::TestParamInfo<TEditCase>& aInfo) { return std::string(aInfo.param.Name); });

// An empty value and a missing key are different answers: pepper_file gives "", while tcp, which
// stands only under [api], gives nullopt when asked for under [database].
TEST(ConfigDocumentReadTest, ValuesAreTrimmedAndMissingKeysAreNone) {
  const TConfigDocument document(kFile);
  EXPECT_EQ(document.Value("api", "worker_threads"), "8 # not a comment");
  EXPECT_EQ(document.Value("database", "pepper_file"), "");
  EXPECT_EQ(document.Value("database", "tcp"), std::nullopt);
  EXPECT_EQ(document.Value("backup", "keep"), std::nullopt);
  EXPECT_EQ(TConfigDocument().Text(), "");
}

}  // namespace
}  // namespace zorb::test
