// The configuration file: defaults, every key read, and an error naming the
// line for each key's wrong value.
#include <gtest/gtest.h>

#include <filesystem>

#include "Server/appserver/ServerConfig.h"
#include "support/TestSupport.h"

namespace zorb::server {
namespace {

using namespace std::chrono_literals;

// Checks the configuration from two sides: text given straight to ParseServerConfig, and files
// read through ReadServerConfigFile. The first tests pin the defaults, hold the packaged file to
// them and read one text that sets keys in all three sections. The error tests share one
// parameterized body, which expects an EConfigError whose message is the file name, a comma and
// the Message of the row. Two tables feed that body, one with wrong values for single keys and one
// with mistakes in the layout of the file.
TEST(ServerConfigTest, AnEmptyFileGivesTheDefaults) {
  const TServerSettings settings = ParseServerConfig("", "zorbdb.conf");
  EXPECT_EQ(settings.DatabasePath, "/var/lib/zorb/helpdesk.db3");
  // Asked through a method, not a field: with no folder key the answer is still a usable path,
  // here the folder backups beside the default database file.
  EXPECT_EQ(settings.EffectiveBackupsFolder(), "/var/lib/zorb/backups");
  // The time of day is kept as a duration since midnight, so 2h stands for 02:00.
  EXPECT_EQ(settings.BackupTime, 2h);
  EXPECT_EQ(settings.BackupsKept, 7);
  EXPECT_FALSE(settings.Tcp);
  EXPECT_EQ(settings.WorkerThreads, 4);
  EXPECT_EQ(settings.MaxConnections, 256);
  EXPECT_EQ(settings.MaxRequestBytes, 1024u * 1024u);
  EXPECT_EQ(settings.IdleTimeout, 60s);
  EXPECT_EQ(settings.RequestTimeout, 30s);
  EXPECT_EQ(settings.SessionLifetime, 480min);
  EXPECT_EQ(settings.PasswordPolicy.MinLength, 8);
}

TEST(ServerConfigTest, TheShippedFileGivesTheDefaults) {
  const std::string shipped = std::string(ZORB_SOURCE_DIR) + "/packaging/zorbdb.conf";
  // The false makes a missing file an error. With true, a wrong path would yield the defaults and
  // this comparison would pass without having read anything. Comparing the described text shows in
  // a failure which setting differs.
  EXPECT_EQ(DescribeSettings(ReadServerConfigFile(shipped, false)),
            DescribeSettings(TServerSettings{}));
}

TEST(ServerConfigTest, ReadsEveryKey) {
  // The odd spacing is part of the test: blanks around keys, values and section names, a "\r\n"
  // ending, an empty line and both comment signs must all leave the values below unharmed. Many of
  // the numbers sit exactly on a limit of their range, to prove that the limits themselves are
  // allowed.
  const TServerSettings settings = ParseServerConfig(
      "# comment\n"
      "; another\n"
      "[database]\n"
      "path = /srv/help desk/h.db3\n"
      "  pepper_file=/etc/zorb/pepper  \n"
      "admin_password_file = /etc/zorb/admin#1.pw\r\n"
      "\n"
      "[ backup ]\n"
      "folder = /srv/backups\n"
      "time = 23:59\n"
      "keep = 1000\n"
      "[api]\n"
      "tcp = [::1]:8443\n"
      "tls_certificate = /etc/zorb/cert.pem\n"
      "tls_key = /etc/zorb/key.pem\n"
      "worker_threads = 64\n"
      "max_connections = 1\n"
      "max_request_bytes = 1024\n"
      "idle_timeout_seconds = 1\n"
      "request_timeout_seconds = 3600\n"
      "session_lifetime_minutes = 525600\n"
      "password_min_length = 1024\n",
      "zorbdb.conf");
  // The blank inside the value stays; only those around it are trimmed, as the pepper_file line
  // shows.
  EXPECT_EQ(settings.DatabasePath, "/srv/help desk/h.db3");
  EXPECT_EQ(settings.PepperFile, "/etc/zorb/pepper");
  // A "#" opens a comment only at the start of a line, so it survives inside this value, while the
  // carriage return at the end is dropped.
  EXPECT_EQ(settings.AdminPasswordFile, "/etc/zorb/admin#1.pw");
  EXPECT_EQ(settings.EffectiveBackupsFolder(), "/srv/backups");
  // The last minute allowed: 23 * 60 + 59 = 1439 minutes after midnight. The error table holds
  // 24:00, one minute later.
  EXPECT_EQ(settings.BackupTime, 23h + 59min);
  EXPECT_EQ(settings.BackupsKept, 1000);
  // ASSERT leaves the test here if tcp was not read; the next lines dereference the optional and
  // need it filled.
  ASSERT_TRUE(settings.Tcp);
  // The brackets only separate the address from the port: "[::1]:8443" is split into "::1" and
  // 8443, and the host is kept without them.
  EXPECT_EQ(settings.Tcp->Host, "::1");
  EXPECT_EQ(settings.Tcp->Port, 8443);
  EXPECT_EQ(settings.TlsCertificate, "/etc/zorb/cert.pem");
  EXPECT_EQ(settings.TlsKey, "/etc/zorb/key.pem");
  // 64 is the upper limit and the 1 connection below is a lower one, both accepted.
  EXPECT_EQ(settings.WorkerThreads, 64);
  EXPECT_EQ(settings.MaxConnections, 1);
  EXPECT_EQ(settings.MaxRequestBytes, 1024u);
  EXPECT_EQ(settings.IdleTimeout, 1s);
  EXPECT_EQ(settings.RequestTimeout, 3600s);
  // The longest lifetime allowed, 365 * 24 * 60 = 525600 minutes, or one year of 365 days; 525601
  // is refused in the error table.
  EXPECT_EQ(settings.SessionLifetime, 525600min);
  EXPECT_EQ(settings.PasswordPolicy.MinLength, 1024);
}

TEST(ServerConfigTest, AnEmptyTimeSwitchesScheduledBackupsOff) {
  // An empty value is valid for this key, unlike for path. The optional is then empty, which
  // differs from a backup at midnight: that would be a filled optional holding zero.
  EXPECT_FALSE(ParseServerConfig("[backup]\ntime =\n", "c").BackupTime);
}

TEST(ServerConfigTest, AMissingDefaultFileMeansDefaultsAndAMissingNamedOneIsAnError) {
  test::TempDir dir;
  // True lets the file be absent, and the defaults come back, seen here by the 4 worker threads.
  // The fresh folder guarantees that none.conf does not exist.
  EXPECT_EQ(ReadServerConfigFile(dir.File("none.conf"), true).WorkerThreads, 4);
  try {
    ReadServerConfigFile(dir.File("none.conf"), false);
    FAIL();
  } catch (const EConfigError& e) {
    // No line is named, since there is no text to point into; the message ends with the system's
    // own wording for the failure.
    EXPECT_EQ(std::string(e.what()), "Cannot read the configuration " + dir.File("none.conf") +
                                         ": No such file or directory");
  }
}

// Message is only the part after the file name and ", ", which the test body puts in front.
struct ConfigErrorCase {
  const char* Name;
  std::string Text;
  std::string Message;
};

void PrintTo(const ConfigErrorCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ServerConfigErrorTest : public testing::TestWithParam<ConfigErrorCase> {};

TEST_P(ServerConfigErrorTest, NamesTheLine) {
  try {
    // The text is passed in directly, and the path serves as the name that the error message must
    // begin with.
    ParseServerConfig(GetParam().Text, "/etc/zorb/zorbdb.conf");
    FAIL();
  } catch (const EConfigError& e) {
    EXPECT_EQ(std::string(e.what()), "/etc/zorb/zorbdb.conf, " + GetParam().Message);
  }
}

const std::string kTls = "tls_certificate = /c.pem\ntls_key = /k.pem\n";

INSTANTIATE_TEST_SUITE_P(
    PerKey, ServerConfigErrorTest,
    testing::Values(
        ConfigErrorCase{"path_relative", "[database]\npath = helpdesk.db3\n",
                        "line 2: path must be an absolute path, not \"helpdesk.db3\""},
        ConfigErrorCase{"path_empty", "[database]\npath =\n",
                        "line 2: path must be an absolute path, not \"\""},
        ConfigErrorCase{"pepper_file_relative", "[database]\npepper_file = pepper\n",
                        "line 2: pepper_file must be an absolute path, not \"pepper\""},
        ConfigErrorCase{"admin_password_file_relative", "[database]\nadmin_password_file = ./pw\n",
                        "line 2: admin_password_file must be an absolute path, not \"./pw\""},
        ConfigErrorCase{"folder_relative", "[backup]\nfolder = backups\n",
                        "line 2: folder must be an absolute path, not \"backups\""},
        ConfigErrorCase{"time_out_of_range", "[backup]\ntime = 24:00\n",
                        "line 2: time must be a time of day hh:mm from 00:00 to 23:59, or "
                        "empty, not \"24:00\""},
        ConfigErrorCase{"time_short", "[backup]\ntime = 2:00\n",
                        "line 2: time must be a time of day hh:mm from 00:00 to 23:59, or "
                        "empty, not \"2:00\""},
        ConfigErrorCase{"keep_zero", "[backup]\nkeep = 0\n",
                        "line 2: keep must be a whole number from 1 to 1000, not \"0\""},
        ConfigErrorCase{"keep_text", "[backup]\nkeep = seven\n",
                        "line 2: keep must be a whole number from 1 to 1000, not \"seven\""},
        ConfigErrorCase{"tcp_without_port", "[api]\ntcp = localhost\n" + kTls,
                        "line 2: tcp must be host:port or [ipv6]:port, or empty, not "
                        "\"localhost\""},
        ConfigErrorCase{"tcp_port_zero", "[api]\ntcp = 0.0.0.0:0\n" + kTls,
                        "line 2: tcp needs a port from 1 to 65535 after the last \":\", not "
                        "\"0.0.0.0:0\""},
        ConfigErrorCase{"tcp_bare_ipv6", "[api]\ntcp = ::1:8443\n" + kTls,
                        "line 2: tcp must be host:port or [ipv6]:port, or empty, not "
                        "\"::1:8443\""},
        ConfigErrorCase{"tcp_without_tls", "[api]\n\ntcp = 0.0.0.0:8443\n",
                        "line 3: tcp needs tls_certificate and tls_key: the API takes TCP only "
                        "with TLS"},
        ConfigErrorCase{"tls_certificate_relative", "[api]\ntls_certificate = c.pem\n",
                        "line 2: tls_certificate must be an absolute path, not \"c.pem\""},
        ConfigErrorCase{"tls_certificate_without_tcp", "[api]\ntls_certificate = /c.pem\n",
                        "line 2: tls_certificate is for tcp, which is not set"},
        ConfigErrorCase{"tls_key_relative", "[api]\ntls_key = k.pem\n",
                        "line 2: tls_key must be an absolute path, not \"k.pem\""},
        ConfigErrorCase{"tls_key_without_tcp", "[api]\n#\ntls_key = /k.pem\n",
                        "line 3: tls_key is for tcp, which is not set"},
        ConfigErrorCase{"worker_threads_zero", "[api]\nworker_threads = 0\n",
                        "line 2: worker_threads must be a whole number from 1 to 64, not \"0\""},
        ConfigErrorCase{"max_connections_over", "[api]\nmax_connections = 10001\n",
                        "line 2: max_connections must be a whole number from 1 to 10000, not "
                        "\"10001\""},
        ConfigErrorCase{"max_request_bytes_under", "[api]\nmax_request_bytes = 1023\n",
                        "line 2: max_request_bytes must be a whole number from 1024 to "
                        "1073741824, not \"1023\""},
        ConfigErrorCase{"idle_timeout_seconds_negative", "[api]\nidle_timeout_seconds = -1\n",
                        "line 2: idle_timeout_seconds must be a whole number from 1 to 3600, "
                        "not \"-1\""},
        ConfigErrorCase{"request_timeout_seconds_unit", "[api]\nrequest_timeout_seconds = 30s\n",
                        "line 2: request_timeout_seconds must be a whole number from 1 to "
                        "3600, not \"30s\""},
        ConfigErrorCase{"session_lifetime_minutes_over",
                        "[api]\nsession_lifetime_minutes = 525601\n",
                        "line 2: session_lifetime_minutes must be a whole number from 1 to "
                        "525600, not \"525601\""},
        ConfigErrorCase{"password_min_length_zero", "[api]\npassword_min_length = 0\n",
                        "line 2: password_min_length must be a whole number from 1 to 1024, "
                        "not \"0\""},
        ConfigErrorCase{"password_min_length_over", "[api]\npassword_min_length = 1025\n",
                        "line 2: password_min_length must be a whole number from 1 to 1024, "
                        "not \"1025\""}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Form, ServerConfigErrorTest,
    testing::Values(
        ConfigErrorCase{"unknown_section", "[server]\n",
                        "line 1: unknown section [server] (use [database], [backup] or [api])"},
        ConfigErrorCase{"unclosed_section", "[api\n",
                        "line 1: a section is written [name], not \"[api\""},
        ConfigErrorCase{"key_before_section", "path = /x\n",
                        "line 1: path stands before any section"},
        ConfigErrorCase{"unknown_key", "[api]\nport = 80\n", "line 2: unknown key port in [api]"},
        ConfigErrorCase{"key_in_wrong_section", "[backup]\npath = /x\n",
                        "line 2: unknown key path in [backup]"},
        ConfigErrorCase{"no_equals", "[api]\nworker_threads 4\n",
                        "line 2: expected key = value, not \"worker_threads 4\""},
        ConfigErrorCase{"key_twice", "[backup]\nkeep = 3\n\nkeep = 4\n",
                        "line 4: keep is given twice (first on line 2)"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

}  // namespace
}  // namespace zorb::server
