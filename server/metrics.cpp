#include "server/metrics.h"

namespace {

std::atomic<size_t> nextShard{0};

}  // namespace

RequestMetrics::Shard& RequestMetrics::Mine() {
  // Connection threads are created one after the other, so a round robin spreads them evenly.
  thread_local const size_t shard = nextShard.fetch_add(1, std::memory_order_relaxed);
  return shards_[shard % kShards];
}

void RequestMetrics::CountRequest(Command command, std::string_view word) {
  Mine().requests[static_cast<size_t>(command)].fetch_add(1, std::memory_order_relaxed);
  uint32_t packed = 0;
  for (size_t i = 0; i < 4 && i < word.size(); ++i)
    packed |= static_cast<uint32_t>(static_cast<unsigned char>(word[i])) << (8 * i);
  if (lastWord_.load(std::memory_order_relaxed) != packed)
    lastWord_.store(packed, std::memory_order_relaxed);
}

void RequestMetrics::CountWrongCode() {
  Mine().wrongCode.fetch_add(1, std::memory_order_relaxed);
}

uint64_t RequestMetrics::Requests(Command command) const {
  uint64_t sum = 0;
  for (const Shard& s : shards_)
    sum += s.requests[static_cast<size_t>(command)].load(std::memory_order_relaxed);
  return sum;
}

uint64_t RequestMetrics::WrongCodeReplies() const {
  uint64_t sum = 0;
  for (const Shard& s : shards_) sum += s.wrongCode.load(std::memory_order_relaxed);
  return sum;
}

std::string RequestMetrics::LastWord() const {
  std::string word;
  for (uint32_t packed = lastWord_.load(std::memory_order_relaxed); packed != 0; packed >>= 8)
    word += static_cast<char>(packed & 0xff);
  return word;
}
