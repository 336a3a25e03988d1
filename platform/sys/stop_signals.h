#pragma once
// The signals that ask for the orderly end: SIGTERM and SIGINT (on Windows, SIGINT is the
// console's Ctrl+C and Ctrl+Break). No handler runs on an arbitrary thread: on Linux both
// signals are blocked on every thread and wait, pending, until the UI thread takes them, so
// the end never depends on which thread the system picked or on what that thread was doing
// (ThreadSanitizer holds an asynchronous signal that lands on a thread outside one of its
// intercepted calls until that thread makes one, which a thread waiting without a time-out
// may never do). On Windows the C runtime's handler notes the signal for the next take.

namespace platform::sys {

// Call once, on the main thread, before any other thread starts: the threads started later
// inherit the blocked signals. A signal that came before is handled as the system's default.
void HoldStopSignals();

// SIGTERM or SIGINT when one has arrived since the last take, else 0. Never waits. Called on
// the UI thread (on Linux, any thread would do: the signals are the process's).
int TakeStopSignal();

}  // namespace platform::sys
