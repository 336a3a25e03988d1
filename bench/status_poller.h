#pragma once
// A client of the status view for the bench: GET /status.json at a fixed interval on a
// thread of its own for as long as the workloads run, each on a fresh connection, each answer
// checked (status 200 and a whole JSON object).
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "bench/bench_net.h"

namespace bench {

class StatusPoller {
 public:
  struct Counts {
    uint64_t polls = 0;
    uint64_t ok = 0;
    uint64_t bytes = 0;
    double maxMs = 0;
  };

  StatusPoller(uint16_t port, std::chrono::milliseconds interval) {
    thread_ = std::thread([this, port, interval] { Run(port, interval); });
  }
  ~StatusPoller() { Stop(); }

  Counts Stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return counts_;
  }

 private:
  static constexpr int kTimeoutMs = 5000;

  // One GET; the body size, or -1 when the answer was not a whole 200 JSON object.
  static long Poll(uint16_t port) {
    Client c;
    if (!c.Connect(port)) return -1;
    const std::string request = "GET /status.json HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(c.fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
      return -1;
    std::string in;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    for (;;) {
      pollfd p{c.fd(), POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return -1;
      char buf[16384];
      const ssize_t n = ::recv(c.fd(), buf, sizeof buf, 0);
      if (n < 0) return -1;
      if (n == 0) break;
      in.append(buf, static_cast<size_t>(n));
    }
    const size_t body = in.find("\r\n\r\n");
    if (in.rfind("HTTP/1.1 200 ", 0) != 0 || body == std::string::npos) return -1;
    if (in.compare(body + 4, 1, "{") != 0 || in.size() < 2 || in.compare(in.size() - 2, 2, "}\n"))
      return -1;
    return static_cast<long>(in.size() - body - 4);
  }

  void Run(uint16_t port, std::chrono::milliseconds interval) {
    std::unique_lock<std::mutex> lock(mu_);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      lock.unlock();
      const auto start = std::chrono::steady_clock::now();
      const long size = Poll(port);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      lock.lock();
      ++counts_.polls;
      if (size >= 0) {
        ++counts_.ok;
        counts_.bytes += static_cast<uint64_t>(size);
      }
      if (ms > counts_.maxMs) counts_.maxMs = ms;
      next += interval;
      wake_.wait_until(lock, next, [this] { return stop_; });
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  Counts counts_;
  std::thread thread_;
};

}  // namespace bench
