#pragma once
// A start that fails for want of a thread, memory or a descriptor (std::system_error,
// std::bad_alloc and the like, thrown while the forms and servers are created) ends the process
// with an exit code of its own, after a line in the log, one on stderr and, where there is a
// display, a message box; never with std::terminate's abort, which leaves no word of why. An
// exception that no thread catches, at start or later, ends the process the same way. Main
// thread, except the handler EndOnUncaughtException installs, which runs on the failing thread.
#include <ostream>
#include <string>

// The exit code of a process that could not start, or that met a failure nothing caught.
inline constexpr int kExitStartFailed = 5;

// Reports a start that failed with `what` (logged as "Start: <what> (exit code 5)", on `err` as
// "<program>: cannot start: <what>", and in a message box when a display is there); returns
// kExitStartFailed.
int ReportStartFailure(const std::string& what, std::ostream& err);

// From now on an exception that escapes a thread is logged and written to stderr ("<program>:
// ended by an uncaught failure: <what>"), and the process ends at once with kExitStartFailed.
void EndOnUncaughtException();
