#include "platform/tcp/accept_errors.h"

#include <winsock2.h>

namespace platform::tcp {

AcceptError AcceptErrorOf(int systemError) {
  switch (systemError) {
    case WSAEWOULDBLOCK:
      return AcceptError::kNoneWaiting;
    case WSAEINTR:
      return AcceptError::kInterrupted;
    // Winsock reports a connection that the peer reset while it waited.
    case WSAECONNRESET:
    case WSAECONNABORTED:
      return AcceptError::kPeerGone;
    case WSAEMFILE:
      return AcceptError::kNoDescriptor;
    case WSAENOBUFS:
      return AcceptError::kNoMemory;
    default:
      return AcceptError::kOther;
  }
}

}  // namespace platform::tcp
