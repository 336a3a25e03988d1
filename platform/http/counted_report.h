#pragma once
// Events counted by their reason and reported in one log line at most once an interval, as the
// request server reports its refusals: "HttpServer: refused 3 connections (10 in all): 2 not
// admitted by AllowFrom, 1 over the limit of 32 open connections". One thread at a time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::http {

class CountedReport {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{1};

  // `what`: the line's beginning ("HttpServer: refused"); `noun`: what is counted, singular.
  CountedReport(std::string what, std::string noun);

  void Add(const std::string& reason);
  // The line when one is due (or `now` is empty: the last one), else empty; a report restarts
  // the counts.
  std::string Due(std::optional<Clock::time_point> now);

 private:
  const std::string what_;
  const std::string noun_;
  std::vector<std::pair<std::string, uint64_t>> pending_;  // in the order first seen
  uint64_t all_ = 0;
  Clock::time_point last_{};
};

}  // namespace platform::http
