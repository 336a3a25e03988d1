#pragma once
// TCP server: listeners on every local IPv4 and IPv6 address of one port, one thread per
// connection (small stack), and the three handlers connect / execute / disconnect.
//
// A connection's thread runs onConnect once, then onExecute again and again while the
// connection is open, then onDisconnect once. An exception that escapes a handler closes the
// connection and is reported through `log`; onDisconnect still runs once.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/tcp/connection.h"

namespace platform::tcp {

class TcpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ServerHandlers {
  // Once, on the connection's own thread, right after it was accepted.
  std::function<void(Connection&)> onConnect;
  // Again and again while the connection is open; each call reads and serves one line.
  std::function<void(Connection&)> onExecute;
  // Once, when the connection has ended for whatever reason (also on Stop()).
  std::function<void(Connection&)> onDisconnect;
  // Receives the server's own diagnostics (a refused thread, an accept error, an exception
  // that escaped a handler). Called from the listener's and the connections' threads, so it
  // must be safe to call from several threads at once. May be empty.
  std::function<void(const std::string&)> log;
};

// Counters of connections refused and ended by the server's limits (relaxed increments).
struct TcpServerStats {
  std::atomic<uint64_t> refusedLimit{0};
  std::atomic<uint64_t> refusedFilter{0};
  std::atomic<uint64_t> refusedDescriptors{0};
  std::atomic<uint64_t> lineTimeouts{0};
  std::atomic<uint64_t> writeTimeouts{0};
};

class TcpServer {
 public:
  explicit TcpServer(ServerHandlers handlers);
  ~TcpServer();  // Stop()
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Listens on every local IPv4 address and, where the system has IPv6, every IPv6 address of
  // `port` (0: the system picks a free port, see Port()). Throws TcpError with a readable
  // message ("Could not bind socket to port 7000. Address already in use") and leaves the
  // server stopped when it cannot listen on IPv4; without IPv6 it listens on IPv4 alone.
  // Start() on an active server restarts it.
  void Start(uint16_t port);
  // Closes the listeners and every connection, runs each disconnect handler once and joins
  // every thread. Returns when all of that is done. Safe when not active.
  void Stop();
  bool Active() const;
  // The port actually listened on (meaningful while active).
  uint16_t Port() const;
  // Number of connections currently open.
  size_t ConnectionCount() const;
  const TcpServerStats& Stats() const;

  // Test hook: called on the listener's thread before each connection's thread is created; a
  // non-zero result is taken as the error number of a failed thread creation. Empty: none.
  void SetThreadStartHook(std::function<int()> hook);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::tcp
