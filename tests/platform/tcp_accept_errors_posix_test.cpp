// The errno values of a failed accept(2) and their kinds.
#include <cerrno>

#include "tests/platform/tcp_accept_error_cases.h"

namespace tcptest {

using platform::tcp::AcceptError;

// Each row holds a code, the kind AcceptErrorOf must give for it, and the macro's name, which a
// failing check prints because the number alone says little. Codes without a recovery of their
// own, and 0, which is no error at all, are expected as kOther.
std::vector<AcceptErrorCase> SystemAcceptErrorCases() {
  // On Linux EAGAIN and EWOULDBLOCK are the same number, so the first two rows must always name
  // the same kind.
  return {
      {EAGAIN, AcceptError::kNoneWaiting, "EAGAIN"},
      {EWOULDBLOCK, AcceptError::kNoneWaiting, "EWOULDBLOCK"},
      {EINTR, AcceptError::kInterrupted, "EINTR"},
      {ECONNABORTED, AcceptError::kPeerGone, "ECONNABORTED"},
      {EPROTO, AcceptError::kPeerGone, "EPROTO"},
      // The network errors accept(2) passes on from a waiting connection, to be retried.
      {ENETDOWN, AcceptError::kPeerGone, "ENETDOWN"},
      {ENETUNREACH, AcceptError::kPeerGone, "ENETUNREACH"},
      {EHOSTDOWN, AcceptError::kPeerGone, "EHOSTDOWN"},
      {EHOSTUNREACH, AcceptError::kPeerGone, "EHOSTUNREACH"},
      {ENONET, AcceptError::kPeerGone, "ENONET"},
      {ENOPROTOOPT, AcceptError::kPeerGone, "ENOPROTOOPT"},
      {EOPNOTSUPP, AcceptError::kPeerGone, "EOPNOTSUPP"},
      {EMFILE, AcceptError::kNoDescriptor, "EMFILE"},
      {ENFILE, AcceptError::kNoDescriptor, "ENFILE"},
      {ENOBUFS, AcceptError::kNoMemory, "ENOBUFS"},
      {ENOMEM, AcceptError::kNoMemory, "ENOMEM"},
      {EBADF, AcceptError::kOther, "EBADF"},
      {EINVAL, AcceptError::kOther, "EINVAL"},
      {ENOTSOCK, AcceptError::kOther, "ENOTSOCK"},
      {EPERM, AcceptError::kOther, "EPERM"},
      {0, AcceptError::kOther, "0"},
  };
}

}  // namespace tcptest
