/*
 * Maps each kind of accept failure to the listener's next step, with no state.
 */
#include "platform/tcp/accept_errors.h"

namespace platform::tcp {

AcceptAction AcceptActionOf(AcceptError error) {
  switch (error) {
    case AcceptError::kNoneWaiting:
      return AcceptAction::kStop;
    case AcceptError::kInterrupted:
    case AcceptError::kPeerGone:
      return AcceptAction::kRetry;
    case AcceptError::kNoDescriptor:
      return AcceptAction::kUseReserve;
    case AcceptError::kNoMemory:
      return AcceptAction::kBackOff;
    case AcceptError::kOther:
      break;
  }
  // A value outside the enumerators also ends here, so the unexpected gets logged.
  return AcceptAction::kStopAndLog;
}

}  // namespace platform::tcp
