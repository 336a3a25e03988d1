#pragma once
// Small helpers for the TCP tests: a raw socket client with deadlines, and a recorder that
// waits on conditions instead of sleeping.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/wire.h"

namespace tcptest {

using testsupport::Clock;
using testsupport::kDeadline;

// A plain socket, so that the server is tested with bytes exactly as sent.
using RawClient = testsupport::LineClient;

// Collects events from any thread; Wait() blocks until a condition on them holds.
class Recorder {
 public:
  void Add(std::string event) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
    cv_.notify_all();
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  size_t Count(const std::string& event) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& e : events_) n += e == event;
    return n;
  }
  bool Wait(const std::function<bool(const std::vector<std::string>&)>& done,
            std::chrono::milliseconds deadline = kDeadline) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, deadline, [&] { return done(events_); });
  }
  bool WaitCount(const std::string& event, size_t n,
                 std::chrono::milliseconds deadline = kDeadline) {
    return Wait(
        [&](const std::vector<std::string>& events) {
          size_t seen = 0;
          for (const auto& e : events) seen += e == event;
          return seen >= n;
        },
        deadline);
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

using testsupport::Eventually;

}  // namespace tcptest
