/*
 * Holds back two termination signals so that a thread can wait for them, and restores the earlier
 * mask at the end.
 */
#include "Server/appserver/ShutdownSignals.h"

#include <pthread.h>

namespace zorb::server {

TShutdownSignals::TShutdownSignals() {
  sigemptyset(&fSignals);
  sigaddset(&fSignals, SIGTERM);
  sigaddset(&fSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &fSignals, &fPrevious);
  signal(SIGPIPE, SIG_IGN);
}

TShutdownSignals::~TShutdownSignals() {
  pthread_sigmask(SIG_SETMASK, &fPrevious, nullptr);
}

int TShutdownSignals::Wait() {
  int signalNumber = 0;
  // sigwait returns an error number on failure, so zero means a signal was taken.
  while (sigwait(&fSignals, &signalNumber) != 0) {
  }
  return signalNumber;
}

}  // namespace zorb::server
