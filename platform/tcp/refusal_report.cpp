/*
 * Turns the counts gathered since the last report into one line, then clears them. While the
 * interval has not passed the counts stay and go into a later line.
 */
#include "platform/tcp/refusal_report.h"

namespace platform::tcp::detail {

std::string RefusalReport::Due(std::optional<Clock::time_point> now, size_t limit) {
  const uint64_t total = pending_[kLimit] + pending_[kFilter] + pending_[kDescriptors];
  // With 3 refusals pending and the last report 0.4 s ago, nothing is returned and the 3 remain.
  if (total == 0 || (now && *now - last_ < kRefusalReportInterval)) return {};
  all_ += total;
  // The running total also keeps two equal reports from looking like one repeated line.
  std::string text = "TcpServer: refused " + std::to_string(total) + " connection" +
                     (total == 1 ? "" : "s") + " (" + std::to_string(all_) + " in all):";
  const char* sep = " ";
  auto part = [&](Reason r, const std::string& what) {
    // Reasons without refusals are left out, and the separator turns into a comma only after the
    // first part written.
    if (pending_[r] == 0) return;
    text += sep + std::to_string(pending_[r]) + " " + what;
    sep = ", ";
  };
  part(kLimit, "over the limit of " + std::to_string(limit) + " open connections");
  part(kFilter, "not admitted by AllowFrom");
  part(kDescriptors, "for want of a free descriptor");
  pending_ = {};
  if (now) last_ = *now;
  return text;
}

}  // namespace platform::tcp::detail
