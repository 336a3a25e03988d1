#pragma once
// A latch and a counting semaphore for test threads, on a mutex and a condition variable.
// std::latch and std::counting_semaphore wait on an atomic, and the Windows build's standard
// library (mingw-w64's libstdc++ 12) can lose a wake-up of an atomic wait, so that a test
// hangs to its time-out there; these never do. Any thread; nothing throws but the standard
// mutex's own errors.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace testsupport {

// Every one of `count` threads calls ArriveAndWait once; none returns before all have arrived.
class Latch {
 public:
  explicit Latch(size_t count) : left_(count) {}
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (left_ > 0 && --left_ == 0) arrived_.notify_all();
    arrived_.wait(lock, [&] { return left_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  size_t left_;
};

// At most `count` holders at once: Acquire waits for a free place, Release gives one back.
class Room {
 public:
  explicit Room(size_t count) : free_(count) {}
  void Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t free_;
};

}  // namespace testsupport
