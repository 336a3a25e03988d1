#pragma once
// The log line of the connections that the listener refused: counted by reason and reported at
// most once per interval, with a running total. A plain value of the listener's thread; nothing
// throws but std::bad_alloc.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::tcp::detail {

// Refusals are reported at most this often.
inline constexpr std::chrono::seconds kRefusalReportInterval{1};

class RefusalReport {
 public:
  using Clock = std::chrono::steady_clock;
  enum Reason { kLimit, kFilter, kDescriptors, kReasons };

  void Add(Reason r) { ++pending_[r]; }
  // The report line when one is due at `now` (or `now` is empty: the last one), else empty;
  // `limit` is the connection limit the line names. A report restarts the counts.
  std::string Due(std::optional<Clock::time_point> now, size_t limit);

 private:
  std::array<uint64_t, kReasons> pending_{};
  uint64_t all_ = 0;
  Clock::time_point last_{};
};

}  // namespace platform::tcp::detail
