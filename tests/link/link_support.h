#pragma once
// What the link tests share: a scripted peer of the test's own, a display and a main window
// that only record (or drop) what reaches them, and the payloads a peer received.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/display.h"
#include "tests/support/no_display.h"
#include "tests/support/wire.h"
#include "util/notify.h"

namespace linktest {

using Socket = testsupport::LineClient;

// A peer of the test's own on a free loopback port: accepts one connection (waiting at most
// ten seconds for it) and runs `script` on it on a thread of its own. The destructor joins.
class Peer {
 public:
  explicit Peer(std::function<void(Socket&)> script) {
    if (!listener_.Ok()) throw std::runtime_error("peer listen");
    thread_ = std::thread([this, script = std::move(script)] {
      const testsupport::RawSocket fd = listener_.Accept(std::chrono::seconds(10));
      if (fd == testsupport::kNoRawSocket) return;
      Socket s(Socket::Adopt{}, fd);
      script(s);
    });
  }
  ~Peer() { Join(); }
  // Waits until the script has ended.
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  uint16_t Port() const { return listener_.Port(); }

 private:
  testsupport::Listener listener_;
  std::thread thread_;
};

// The lines a scripted peer received, readable from the test thread once the peer is done.
struct Received {
  std::mutex mutex;
  std::vector<std::string> lines;
  bool closedByClient = false;
  void Add(const std::string& l) {
    std::lock_guard<std::mutex> g(mutex);
    lines.push_back(l);
  }
  // The payload of each line, or a marker for one without a valid header.
  std::vector<std::string> Payloads() {
    std::lock_guard<std::mutex> g(mutex);
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(testsupport::PayloadOrMarker(l));
    return out;
  }
};

using testsupport::NoDisplay;

// A main window that records the notifications posted to it.
class PostRecorder : public MainWindowTarget {
 public:
  bool HandleAllocated() const override { return true; }
  void PostNotification(uint32_t w, int32_t l) override {
    std::lock_guard<std::mutex> g(mutex_);
    posted_.emplace_back(w, l);
  }
  std::vector<std::pair<uint32_t, int32_t>> Posted() {
    std::lock_guard<std::mutex> g(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<uint32_t, int32_t>> posted_;
};

}  // namespace linktest
