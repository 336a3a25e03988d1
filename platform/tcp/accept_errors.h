#pragma once
// How the listener's thread treats each way accept() can fail. What a failure means is an
// AcceptError, told from the system's own error codes by AcceptErrorOf (posix/accept_errors.cpp:
// errno values; win32/accept_errors.cpp: WSA codes); what the accept loop then does is one table
// for both systems, AcceptActionOf. Any thread; nothing throws.
namespace platform::tcp {

enum class AcceptError {
  kNoneWaiting,   // no connection waits in the backlog
  kInterrupted,   // a signal came before a connection was taken
  kPeerGone,      // the waiting connection failed before it was taken (the peer reset it)
  kNoDescriptor,  // the process or the system has no free descriptor
  kNoMemory,      // the system is short of socket buffers or memory
  kOther,         // anything else: not expected of a listening socket
};

enum class AcceptAction {
  kRetry,       // take the next connection at once
  kStop,        // leave this listener until the next poll
  kStopAndLog,  // the same, and log the failure
  // Give up the descriptor kept in reserve to take the waiting connection off the queue and
  // close it; when even that finds no descriptor, back off.
  kUseReserve,
  // Log the failure (once until a connection is accepted again), leave every listener and wait
  // a moment: the waiting connections stay queued until descriptors or memory are free again.
  kBackOff,
};

// The kind of a failed accept's error code, as the system gave it (errno on Linux,
// WSAGetLastError() on Windows).
AcceptError AcceptErrorOf(int systemError);

AcceptAction AcceptActionOf(AcceptError error);

}  // namespace platform::tcp
