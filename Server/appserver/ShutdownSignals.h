// SIGTERM and SIGINT, taken by the main thread alone: the constructor blocks
// them in the calling thread, and every thread made afterwards inherits the
// mask, so Wait receives them instead of a handler interrupting some thread.
// Make the object first, before any thread (the logger's included) exists.
// SIGPIPE is ignored: a client that goes away is an error of one write.
#pragma once

#include <signal.h>

namespace zorb::server {

class TShutdownSignals {
 public:
  TShutdownSignals();
  ~TShutdownSignals();
  TShutdownSignals(const TShutdownSignals&) = delete;
  TShutdownSignals& operator=(const TShutdownSignals&) = delete;

  // Blocks until SIGTERM or SIGINT arrives; returns its number.
  int Wait();

 private:
  sigset_t fSignals;
  sigset_t fPrevious;
};

}  // namespace zorb::server
