#pragma once
// Small helpers for the TCP tests: a raw socket client with deadlines, and a recorder that
// waits on conditions instead of sleeping.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tcp/tcp_server.h"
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

// Whether this machine has the IPv6 loopback address to listen and connect on.
inline bool HasIPv6Loopback() {
  RawClient probe;
  testsupport::Listener l("::1");
  return l.Ok() && probe.Connect("::1", l.Port());
}

// A server that greets with "hi", echoes every line in brackets and records its events.
struct EchoServer {
  using Connection = platform::tcp::Connection;

  Recorder events;
  Recorder logs;
  std::unique_ptr<platform::tcp::TcpServer> server;

  explicit EchoServer(std::function<void(Connection&, const std::string&)> onLine = {},
                      platform::tcp::TcpServerLimits limits = {}) {
    platform::tcp::ServerHandlers h;
    h.onConnect = [this](Connection& c) {
      events.Add("connect");
      c.WriteLine("hi");
    };
    h.onExecute = [this, onLine](Connection& c) {
      std::string line;
      if (!c.ReadLine(line)) {
        events.Add("read-ended");
        return;
      }
      events.Add("line:" + line);
      if (onLine) {
        onLine(c, line);
      } else {
        c.WriteLine("[" + line + "]");
      }
    };
    h.onDisconnect = [this](Connection&) { events.Add("disconnect"); };
    h.log = [this](const std::string& text) { logs.Add(text); };
    server = std::make_unique<platform::tcp::TcpServer>(std::move(h));
    server->SetLimits(std::move(limits));
    server->Start(0);
  }

  uint16_t Port() const { return server->Port(); }

  // A connected client that has read the greeting.
  RawClient Client(const std::string& address = "127.0.0.1") {
    RawClient c;
    EXPECT_TRUE(c.Connect(address, Port()));
    EXPECT_EQ(c.ReadLine(), "hi");
    return c;
  }
};

}  // namespace tcptest
