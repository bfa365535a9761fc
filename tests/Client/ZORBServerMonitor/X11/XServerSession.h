// A real X server for window tests: Xvfb on a display number it picks itself,
// with the openbox window manager framing the windows, as on a desktop.
#pragma once

#include <sys/types.h>

#include <string>

namespace zorb::test {

// Starts Xvfb and then openbox on it, and returns once openbox manages the
// screen; stops both (openbox first) when destroyed. When either cannot be
// started or does not get ready within 30 seconds, Ready() is false and
// Problem() says why; whatever was started is stopped again.
class TXServerSession {
 public:
  TXServerSession();
  ~TXServerSession();
  TXServerSession(const TXServerSession&) = delete;
  TXServerSession& operator=(const TXServerSession&) = delete;

  bool Ready() const { return fProblem.empty(); }
  const std::string& Problem() const { return fProblem; }
  // The DISPLAY value of the server, ":<number>".
  const std::string& Display() const { return fDisplay; }

 private:
  void StartServer();
  void StartWindowManager();
  void Stop();

  pid_t fServer = -1;
  pid_t fWindowManager = -1;
  std::string fDisplay;
  std::string fProblem;
  std::string fReadyFolder;  // where openbox tells that it runs
};

}  // namespace zorb::test
