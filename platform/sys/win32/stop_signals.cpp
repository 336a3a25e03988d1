#include "platform/sys/stop_signals.h"

#include <atomic>
#include <csignal>

namespace platform::sys {

namespace {

// Set by the C runtime's handler (on a thread of the console's), taken by the UI thread.
std::atomic<int> arrived{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void NoteStopSignal(int signal) {
  arrived.store(signal);
}

}  // namespace

void HoldStopSignals() {
  std::signal(SIGTERM, NoteStopSignal);
  std::signal(SIGINT, NoteStopSignal);
}

int TakeStopSignal() {
  return arrived.exchange(0);
}

}  // namespace platform::sys
