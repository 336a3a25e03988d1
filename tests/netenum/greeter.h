#pragma once
// A tiny link server of the test's own, bound to one loopback address: it greets each
// connection with a header and "0", answers command 01 with "Ovt server ready" and ends the
// connection at 02 or when the peer goes. Counts the connections it accepted.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/wire.h"

class Greeter {
 public:
  // Listens on `address`:`port` (0: a free port).
  explicit Greeter(const std::string& address, uint16_t port = 0)
      : listener_(address, port, true, true) {
    if (!listener_.Ok()) throw std::runtime_error("cannot listen on " + address);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Greeter() {
    stop_ = true;
    thread_.join();
  }
  Greeter(const Greeter&) = delete;
  Greeter& operator=(const Greeter&) = delete;

  uint16_t Port() const { return listener_.Port(); }
  int Accepted() const { return accepted_; }

 private:
  void Serve() {
    while (!stop_) {
      const testsupport::RawSocket fd = listener_.Accept(std::chrono::milliseconds(50));
      if (fd == testsupport::kNoRawSocket) continue;
      ++accepted_;
      testsupport::LineClient c(testsupport::LineClient::Adopt{}, fd);
      Talk(c);
    }
  }
  // One connection, bounded to a hundred lines or waits of 50 ms so that a stuck peer cannot
  // hold the test.
  void Talk(testsupport::LineClient& c) {
    c.SendLine(testsupport::Header() + "0");
    std::string line;
    for (int rounds = 0; rounds < 100 && !stop_; ++rounds) {
      switch (c.ReadLine(line, std::chrono::milliseconds(50))) {
        case testsupport::LineClient::Read::Closed:
          return;
        case testsupport::LineClient::Read::Timeout:
          continue;
        case testsupport::LineClient::Read::Line:
          break;
      }
      const std::string cmd = line.size() >= 14 ? line.substr(12, 2) : "";
      if (cmd == "01") c.SendLine(testsupport::Header() + "Ovt server ready");
      if (cmd == "02") return;
    }
  }

  testsupport::Listener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};
