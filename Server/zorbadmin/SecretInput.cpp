/*
 * Reads one line of secret text from a file, from redirected input or from a terminal with echo
 * off. All three ways go through ReadLine, which takes no byte beyond the line's end. On a
 * terminal, AskTerminal holds a TEchoOff while it prompts and reads. That object and the signal
 * handler share gSavedTerminal, so only one may live at a time.
 */
#include "Server/zorbadmin/SecretInput.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "Platform/Exceptions.h"

namespace zorb::admin {

namespace {

// One line read byte by byte from aFd, so that nothing after it is consumed;
// nothing at end of input before any byte.
std::optional<std::string> ReadLine(int aFd) {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t got = read(aFd, &c, 1);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      throw Exception(std::string("Unable to read the input: ") + std::strerror(errno));
    if (got == 0)
      break;
    // Tells an empty line, which gives an empty string, from input that ended before any byte. A
    // last line without a line break still counts.
    any = true;
    if (c == '\n')
      break;
    line += c;
  }
  if (!any)
    return std::nullopt;
  // Drops one CR, so "abc" followed by CR LF gives the same secret as with LF alone.
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return line;
}

void WriteToStandardError(const std::string& aText) {
  std::size_t done = 0;
  while (done < aText.size()) {
    const ssize_t written = write(STDERR_FILENO, aText.data() + done, aText.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    // Gives up quietly: a prompt that cannot be shown does not stop the reading.
    if (written <= 0)
      return;
    done += static_cast<std::size_t>(written);
  }
}

// The terminal settings to restore when a signal ends the program while echo
// is off. Written before the handlers are installed, read only by them.
termios gSavedTerminal{};

extern "C" void RestoreTerminalAndDie(int aSignal) {
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
  // With the default action restored, the raised signal takes its usual effect. It is blocked
  // while this handler runs and so arrives on return.
  signal(aSignal, SIG_DFL);
  raise(aSignal);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Echo off on the terminal at standard input for the life of the object.
class TEchoOff {
 public:
  TEchoOff() {
    if (tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0)
      throw Exception(std::string("Unable to read the terminal: ") + std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndDie;
    sigemptyset(&action.sa_mask);
    // Installed before echo goes off, so no listed signal can leave the terminal silent.
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      sigaction(kEndingSignals[i], &action, &fPrevious[i]);
    termios quiet = gSavedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Still echoes the line break, so later output starts on a new line.
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~TEchoOff() {
    // The terminal is restored while the handlers still stand; only then do the previous ones
    // return.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      sigaction(kEndingSignals[i], &fPrevious[i], nullptr);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  struct sigaction fPrevious[std::size(kEndingSignals)]{};
};

std::string AskTerminal(const std::string& aPrompt) {
  // Echo is off before the prompt appears, so an early answer is not shown.
  const TEchoOff quiet;
  WriteToStandardError(aPrompt);
  const auto line = ReadLine(STDIN_FILENO);
  if (!line)
    throw Exception("No password was typed");
  return *line;
}

}  // namespace

std::string ReadSecretFile(const std::string& aPath, const std::string& aWhat) {
  // Close-on-exec keeps the descriptor out of programs started meanwhile.
  const int fd = open(aPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw Exception("Unable to read the " + aWhat + " file " + aPath + ": " + std::strerror(errno));
  std::optional<std::string> line;
  try {
    line = ReadLine(fd);
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  // An empty first line is refused like an empty file.
  if (!line || line->empty())
    throw Exception("The " + aWhat + " file " + aPath + " holds no " + aWhat);
  return *line;
}

std::string ReadSecretFromStandardInput(const std::string& aPrompt, bool aConfirm) {
  // Redirected input is read once, without prompt or confirmation.
  if (!isatty(STDIN_FILENO)) {
    const auto line = ReadLine(STDIN_FILENO);
    if (!line)
      throw Exception("No password on standard input");
    return *line;
  }
  std::string secret = AskTerminal(aPrompt);
  if (aConfirm && AskTerminal("Repeat it: ") != secret)
    throw Exception("The two passwords differ");
  return secret;
}

}  // namespace zorb::admin
