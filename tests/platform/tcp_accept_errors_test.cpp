// What the listener does after each kind of accept() failure, and which kinds the system's own
// error codes are.
#include <gtest/gtest.h>

#include "platform/tcp/accept_errors.h"
#include "tests/platform/tcp_accept_error_cases.h"

namespace {

using platform::tcp::AcceptAction;
using platform::tcp::AcceptError;

// The text in why is printed when the check fails and gives the reason for the expected action.
struct ActionCase {
  AcceptError error;
  AcceptAction action;
  const char* why;
};

// Two kinds share kRetry, yet a new kind needs its own row here: nothing in the loop notices one
// that is absent from the table.
TEST(TcpAcceptErrors, EachKindHasItsAction) {
  const ActionCase cases[] = {
      {AcceptError::kNoneWaiting, AcceptAction::kStop, "the backlog is empty: back to poll"},
      {AcceptError::kInterrupted, AcceptAction::kRetry, "a signal: take the next one at once"},
      {AcceptError::kPeerGone, AcceptAction::kRetry, "one reset connection: the others wait"},
      {AcceptError::kNoDescriptor, AcceptAction::kUseReserve, "refuse it with the reserve"},
      {AcceptError::kNoMemory, AcceptAction::kBackOff, "wait until memory is free again"},
      {AcceptError::kOther, AcceptAction::kStopAndLog, "unexpected: logged, back to poll"},
  };
  for (const ActionCase& c : cases) {
    EXPECT_EQ(platform::tcp::AcceptActionOf(c.error), c.action) << c.why;
  }
}

// Covers the step before the action: on Linux, for example, EMFILE becomes kNoDescriptor, which
// the test above turns into kUseReserve. The table is the one linked in for the system.
TEST(TcpAcceptErrors, TheSystemsCodesMapToTheirKinds) {
  const auto cases = tcptest::SystemAcceptErrorCases();
  // With an empty table the loop would check nothing and the test would still pass.
  ASSERT_FALSE(cases.empty());
  for (const tcptest::AcceptErrorCase& c : cases) {
    EXPECT_EQ(platform::tcp::AcceptErrorOf(c.code), c.kind) << c.name;
  }
}

}  // namespace
