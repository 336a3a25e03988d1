// The errno values of a failed accept(2) and the kinds the listener sorts them into.
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/tcp/accept_errors.h"

namespace {

using platform::tcp::AcceptError;
using platform::tcp::AcceptErrorOf;

struct KindCase {
  int err;
  AcceptError kind;
  const char* name;
};

TEST(TcpAcceptErrorsPosix, ErrnoValuesMapToTheirKinds) {
  const KindCase cases[] = {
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
  for (const KindCase& c : cases) EXPECT_EQ(AcceptErrorOf(c.err), c.kind) << c.name;
}

}  // namespace
