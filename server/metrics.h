#pragma once
// The request server's counters for the status view. Connection threads count with relaxed
// atomic increments into one of a few cache-line-sized shards (the thread's own, chosen once),
// so that counting takes no lock and threads on different cores do not fight over one line.
// A reader sums the shards: each counter is exact once the counting threads are done, and
// never a consistent set across counters while they run.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/request_ops.h"

inline constexpr size_t kCommandCount = static_cast<size_t>(Command::None) + 1;

class RequestMetrics {
 public:
  // A request whose header was accepted, with its command word (Command::None: no keyword).
  void CountRequest(Command command, std::string_view word);
  // A "Wrong code" reply.
  void CountWrongCode();

  uint64_t Requests(Command command) const;
  uint64_t WrongCodeReplies() const;
  // The latest command word counted; empty before the first.
  std::string LastWord() const;

 private:
  static constexpr size_t kShards = 16;
  struct alignas(64) Shard {
    std::array<std::atomic<uint64_t>, kCommandCount> requests{};
    std::atomic<uint64_t> wrongCode{0};
  };
  Shard& Mine();

  std::array<Shard, kShards> shards_{};
  // The four bytes of the latest word, the first in the low byte; written only when it changes,
  // so a run of one word leaves the line shared.
  std::atomic<uint32_t> lastWord_{0};
};
