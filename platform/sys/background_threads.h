#pragma once
// Threads that their starter never joins: a host lookup or a UI worker that its owner may
// abandon while it still waits on the system. The process's end waits for the ones that are
// ending: under wine a thread that is in its end as the process ends can take the process down
// (wineserver kills the thread during its end: the Linux loader's lock it held stays held and
// the exit waits on it until wineserver kills the process, status 137; or the thread's signal
// handler finds its thread block freed, status 139).
//
// Any thread may start one. A finished thread is joined at a later start or at the wait below,
// so the threads of a long run do not pile up; an exit that runs the atexit handlers joins the
// finished ones and lets the rest go. The registry is never destroyed, so a thread still running
// at the end of the process finds it intact.

#include <chrono>
#include <functional>

namespace platform::sys {

// Runs `fn` on a thread of its own. Throws std::system_error when no thread can be started.
void StartBackgroundThread(std::function<void()> fn);

// Waits up to `wait` until every background thread has returned from its `fn`, then until each
// one that has returned has ended as a thread; the ones still in `fn` are left running. Returns
// how many were left. Called by EndNow; any thread but a background one.
int AwaitBackgroundThreads(std::chrono::milliseconds wait);

}  // namespace platform::sys
