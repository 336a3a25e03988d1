#include "platform/http/counted_report.h"

namespace platform::http {

CountedReport::CountedReport(std::string what, std::string noun)
    : what_(std::move(what)), noun_(std::move(noun)) {}

void CountedReport::Add(const std::string& reason) {
  for (auto& [r, n] : pending_) {
    if (r == reason) {
      ++n;
      return;
    }
  }
  pending_.emplace_back(reason, 1);
}

std::string CountedReport::Due(std::optional<Clock::time_point> now) {
  if (pending_.empty() || (now && *now - last_ < kInterval)) return {};
  uint64_t total = 0;
  for (const auto& p : pending_) total += p.second;
  all_ += total;
  // The running total also keeps two equal reports from looking like one repeated line.
  std::string text = what_ + " " + std::to_string(total) + " " + noun_ + (total == 1 ? "" : "s") +
                     " (" + std::to_string(all_) + " in all):";
  const char* sep = " ";
  for (const auto& [reason, n] : pending_) {
    text += sep + std::to_string(n) + " " + reason;
    sep = ", ";
  }
  pending_.clear();
  if (now) last_ = *now;
  return text;
}

}  // namespace platform::http
