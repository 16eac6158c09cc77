// How a server takes its stop signals: one waiting thread, every other thread blocks them.
#pragma once

#include <signal.h>

namespace krugovid {

/// Ignores SIGPIPE (a client that goes away while it is answered must not end the server)
/// and blocks SIGINT and SIGTERM in this thread and so in every thread made after it.
/// Returns the stop signals, for sigwait.
inline sigset_t block_stop_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  return stop_signals;
}

}  // namespace krugovid
