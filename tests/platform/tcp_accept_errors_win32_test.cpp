// The WSA codes of a failed accept() and the kinds the listener sorts them into.
#include <gtest/gtest.h>
#include <winsock2.h>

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

TEST(TcpAcceptErrorsWin32, WsaCodesMapToTheirKinds) {
  const KindCase cases[] = {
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
  for (const KindCase& c : cases) EXPECT_EQ(AcceptErrorOf(c.err), c.kind) << c.name;
}

}  // namespace
