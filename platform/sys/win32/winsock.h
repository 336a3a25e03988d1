#pragma once
// Winsock for the Windows builds of the platform layers: started once per process before the
// first socket or name lookup, and its error codes told as the errno values the shared code
// and the messages use. Any thread.
namespace platform::sys {

// WSAStartup (version 2.2), the first call in the process only; never cleaned up.
void EnsureWinsock();
// The errno value of a Winsock error (WSAEWOULDBLOCK -> EWOULDBLOCK, WSAEADDRINUSE ->
// EADDRINUSE, ...); an error without one stays as it is.
int ErrnoOfWinsockError(int wsaError);
// ErrnoOfWinsockError(WSAGetLastError()).
int LastSocketErrno();

}  // namespace platform::sys
