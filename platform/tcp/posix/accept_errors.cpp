#include "platform/tcp/accept_errors.h"

#include <cerrno>

namespace platform::tcp {

AcceptError AcceptErrorOf(int systemError) {
  switch (systemError) {
    case EAGAIN:  // EWOULDBLOCK too: the same number on Linux
      return AcceptError::kNoneWaiting;
    case EINTR:
      return AcceptError::kInterrupted;
    // A connection reset while it waited, and the network errors that Linux passes on from a
    // waiting connection (accept(2): to be retried like EAGAIN).
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT:
    case EOPNOTSUPP:
      return AcceptError::kPeerGone;
    case EMFILE:
    case ENFILE:
      return AcceptError::kNoDescriptor;
    case ENOBUFS:
    case ENOMEM:
      return AcceptError::kNoMemory;
    default:
      return AcceptError::kOther;
  }
}

}  // namespace platform::tcp
