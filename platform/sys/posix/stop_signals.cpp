#include "platform/sys/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <ctime>

namespace platform::sys {

namespace {

sigset_t StopSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, SIGTERM);
  ::sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void HoldStopSignals() {
  const sigset_t set = StopSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int TakeStopSignal() {
  const sigset_t set = StopSignals();
  const timespec now{};  // a zero time-out: only what is already pending
  const int signal = ::sigtimedwait(&set, nullptr, &now);
  return signal > 0 ? signal : 0;
}

}  // namespace platform::sys
