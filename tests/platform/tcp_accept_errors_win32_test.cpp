// The WSA codes of a failed accept() and their kinds.
#include <winsock2.h>

#include <cerrno>

#include "tests/platform/tcp_accept_error_cases.h"

namespace tcptest {

using platform::tcp::AcceptError;

std::vector<AcceptErrorCase> SystemAcceptErrorCases() {
  return {
      {WSAEWOULDBLOCK, AcceptError::kNoneWaiting, "WSAEWOULDBLOCK"},
      {WSAEINTR, AcceptError::kInterrupted, "WSAEINTR"},
      // Winsock reports a waiting connection that its peer reset.
      {WSAECONNRESET, AcceptError::kPeerGone, "WSAECONNRESET"},
      {WSAECONNABORTED, AcceptError::kPeerGone, "WSAECONNABORTED"},
      {WSAEMFILE, AcceptError::kNoDescriptor, "WSAEMFILE"},
      {WSAENOBUFS, AcceptError::kNoMemory, "WSAENOBUFS"},
      {WSAENOTSOCK, AcceptError::kOther, "WSAENOTSOCK"},
      {WSAEINVAL, AcceptError::kOther, "WSAEINVAL"},
      {WSAENETDOWN, AcceptError::kOther, "WSAENETDOWN"},
      // The errno value of the same failure is no WSA code.
      {EWOULDBLOCK, AcceptError::kOther, "EWOULDBLOCK"},
      {0, AcceptError::kOther, "0"},
  };
}

}  // namespace tcptest
