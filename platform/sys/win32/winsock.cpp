/*
 * Starts Winsock on first need and turns its error codes into errno values by a linear search of a
 * fixed table.
 */
#include "platform/sys/win32/winsock.h"

#include <winsock2.h>

#include <cerrno>
#include <mutex>

namespace platform::sys {

void EnsureWinsock() {
  // call_once makes threads that arrive together wait until the first has finished the startup.
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
}

int ErrnoOfWinsockError(int wsaError) {
  struct Pair {
    int wsa, err;
  };
  // Two rows have no errno of the same name: a shut-down socket reads as EPIPE, and a host that is
  // down as EHOSTUNREACH.
  static constexpr Pair kTable[] = {
      {WSAEINTR, EINTR},
      {WSAEBADF, EBADF},
      {WSAEACCES, EACCES},
      {WSAEFAULT, EFAULT},
      {WSAEINVAL, EINVAL},
      {WSAEMFILE, EMFILE},
      {WSAEWOULDBLOCK, EWOULDBLOCK},
      {WSAEINPROGRESS, EINPROGRESS},
      {WSAEALREADY, EALREADY},
      {WSAENOTSOCK, ENOTSOCK},
      {WSAEMSGSIZE, EMSGSIZE},
      {WSAEPROTONOSUPPORT, EPROTONOSUPPORT},
      {WSAEOPNOTSUPP, EOPNOTSUPP},
      {WSAEAFNOSUPPORT, EAFNOSUPPORT},
      {WSAEADDRINUSE, EADDRINUSE},
      {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
      {WSAENETDOWN, ENETDOWN},
      {WSAENETUNREACH, ENETUNREACH},
      {WSAENETRESET, ENETRESET},
      {WSAECONNABORTED, ECONNABORTED},
      {WSAECONNRESET, ECONNRESET},
      {WSAENOBUFS, ENOBUFS},
      {WSAEISCONN, EISCONN},
      {WSAENOTCONN, ENOTCONN},
      {WSAESHUTDOWN, EPIPE},
      {WSAETIMEDOUT, ETIMEDOUT},
      {WSAECONNREFUSED, ECONNREFUSED},
      {WSAEHOSTUNREACH, EHOSTUNREACH},
      {WSAEHOSTDOWN, EHOSTUNREACH},
      {WSA_NOT_ENOUGH_MEMORY, ENOMEM},
  };
  for (const Pair& p : kTable)
    if (p.wsa == wsaError) return p.err;
  // WSAHOST_NOT_FOUND (11001), for one, has no row and stays 11001, which SysErrorMessage
  // recognises as a Winsock code.
  return wsaError;
}

int LastSocketErrno() {
  return ErrnoOfWinsockError(::WSAGetLastError());
}

}  // namespace platform::sys
