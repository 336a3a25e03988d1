/*
 * Closes unwanted connections, counts them for the statistics and the report, and juggles the
 * spare descriptor. Both ways of refusing go through Close; logging happens with the reserve
 * released, and the reserve is taken again afterwards.
 */
#include "platform/tcp/refusals.h"

#include <atomic>
#include <utility>

namespace platform::tcp::detail {

Refusals::Refusals(TcpServerStats& stats, std::function<void(const std::string&)> log)
    : stats_(stats), log_(std::move(log)) {}

void Refusals::Close(io::Socket s, RefusalReport::Reason reason) {
  std::atomic<uint64_t>& counter = reason == RefusalReport::kLimit    ? stats_.refusedLimit
                                   : reason == RefusalReport::kFilter ? stats_.refusedFilter
                                                                      : stats_.refusedDescriptors;
  counter.fetch_add(1, std::memory_order_relaxed);  // counted before the peer can see it
  io::Close(s);
  report_.Add(reason);
}

void Refusals::Refuse(io::Socket s, RefusalReport::Reason reason) {
  Close(s, reason);
  Report();
}

AcceptAction Refusals::RefuseForWantOfDescriptors(io::Socket listener) {
  // Without a reserve there is nothing to free, so another accept would fail the same way.
  if (!reserve_.Held()) return AcceptAction::kBackOff;
  reserve_.Release();
  const io::Accepted waiting = io::Accept(listener);
  if (waiting.socket != io::kNoSocket) {
    Close(waiting.socket, RefusalReport::kDescriptors);
    // Logged while the reserve is still given up.
    const std::string text = report_.Due(RefusalReport::Clock::now(), limit_);
    if (!text.empty()) log_(text);
  }
  reserve_.Keep();
  // More connections may be waiting, so the accept loop goes on. Otherwise an empty queue ends the
  // round, and other errors call for a pause.
  if (waiting.socket != io::kNoSocket) return AcceptAction::kRetry;
  return waiting.error == AcceptError::kNoneWaiting ? AcceptAction::kStop : AcceptAction::kBackOff;
}

void Refusals::Report(bool last) {
  const std::string text =
      report_.Due(last ? std::nullopt : std::optional(RefusalReport::Clock::now()), limit_);
  // Returns before touching the reserve, so it is given up only when there is a line to write.
  if (text.empty()) return;
  reserve_.Release();
  log_(text);
  reserve_.Keep();
}

}  // namespace platform::tcp::detail
