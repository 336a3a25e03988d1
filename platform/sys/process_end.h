#pragma once
// The process's last step, once its own take-down is done. Called on the main thread.

#include <chrono>

namespace platform::sys {

// Whether the end must skip the static destructors even when no thread of ours is known to
// run: true on Windows, false on Linux. On Windows a thread that has just returned may still be
// in the threads library's exit code (mingw-w64's winpthreads, running its thread-local
// destructors); the C++ runtime's static destructor that deletes its thread key then waits for
// a lock that the ending thread holds, while that thread waits for one the destructor holds, and
// the process hangs at its end for good. A thread that was joined has ended whole; a detached
// one (an abandoned host lookup or worker) may be anywhere. On Linux the end runs the static
// destructors, so that a sanitizer build's leak check, which runs at exit, sees it.
bool EndMustSkipStaticDestructors();

// How long the end waits for the background threads (background_threads.h) to return.
inline constexpr std::chrono::milliseconds kEndWaitForBackground{250};

// Waits for the background threads that are ending (up to kEndWaitForBackground for those
// still at work), flushes the C and C++ standard streams and ends the process with `code`: no
// static destructor and no atexit handler runs; other threads stop wherever they are.
[[noreturn]] void EndNow(int code);

}  // namespace platform::sys
