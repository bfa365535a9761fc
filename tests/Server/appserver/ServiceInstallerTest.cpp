// The installer's command outside systemd: only root may run it. What it does
// to a systemd is tested in the sandbox (Sandbox/ServiceSandboxTest.cpp).
#include "Server/appserver/ServiceInstaller.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace zorb::test {
namespace {

// Runs the command in a child that has become the user nobody; the child's
// exit code, then what it wrote to aErr.
std::string RunAsNobody(bool aInstall) {
  int out[2];
  if (pipe(out) != 0) {
    return "no pipe";
  }
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      _exit(99);
    }
    std::ostringstream answer, failure;
    const int code = RunServiceInstaller(aInstall, {"/usr/bin/zorbdb", {}, {}}, answer, failure);
    const std::string text = std::to_string(code) + "|" + answer.str() + "|" + failure.str();
    if (write(out[1], text.data(), text.size()) < 0) {
      _exit(98);
    }
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return text;
}

TEST(ServiceInstallerTest, OnlyRootMayInstallOrUninstall) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "becoming another user needs root";
  }
  EXPECT_EQ(RunAsNobody(true),
            "1||zorbdb: installing the service needs root: run \"sudo zorbdb /install\".\n");
  EXPECT_EQ(RunAsNobody(false),
            "1||zorbdb: uninstalling the service needs root: run \"sudo zorbdb /uninstall\".\n");
}

}  // namespace
}  // namespace zorb::test
