// Programs run as children of this process: started at once, waited for when
// the caller wants to know how they ended, with what they wrote to standard
// error kept for the caller's message.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zorb {

// How a child ended.
struct TChildEnd {
  enum class TKind {
    NotStarted,  // Code: the errno of the failed start
    Exited,      // Code: the exit code
    Signalled,   // Code: the signal's number
  };
  TKind Kind = TKind::NotStarted;
  int Code = 0;
  // Its standard error, at most kMaxErrorOutput bytes (the first ones); empty
  // when it was not started.
  std::string ErrorOutput;

  bool Succeeded() const { return Kind == TKind::Exited && Code == 0; }
  // "exit code 3", "signal 9 (Killed)", or the reason the start failed.
  std::string Describe() const;
};

// One child. Its standard input is /dev/null, its standard output this
// process's; its standard error goes through a pipe into ErrorOutput. The
// child must be waited for (Wait) before the object goes, or it is waited for
// then.
class TChildProcess {
 public:
  static constexpr std::size_t kMaxErrorOutput = 64 * 1024;

  // Starts aArguments[0] (searched in PATH when it has no slash) with
  // aArguments, in this process's environment with the "NAME=value" entries
  // of aEnvironment added or put in place of their names' (a secret the
  // child needs travels there: other accounts can read a command line, not
  // an environment). A start that failed is a child that has ended NotStarted.
  explicit TChildProcess(const std::vector<std::string>& aArguments,
                         const std::vector<std::string>& aEnvironment = {});
  ~TChildProcess();
  TChildProcess(TChildProcess&& aOther) noexcept;
  TChildProcess& operator=(TChildProcess&&) = delete;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool Started() const { return fPid > 0; }
  // Blocks until the child has ended; reads its standard error meanwhile. May
  // be called once, from any one thread.
  TChildEnd Wait();

 private:
  pid_t fPid = -1;
  int fErrorPipe = -1;
  int fStartError = 0;
};

// Starts aArguments (with aEnvironment, as above) and waits for the end.
TChildEnd RunChild(const std::vector<std::string>& aArguments,
                   const std::vector<std::string>& aEnvironment = {});

}  // namespace zorb
