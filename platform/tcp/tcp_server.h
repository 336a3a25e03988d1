#pragma once
// TCP server: listeners on every local IPv4 and IPv6 address of one port, one thread per
// connection (small stack), and the three handlers connect / execute / disconnect.
//
// A connection's thread runs onConnect once, then onExecute again and again while the
// connection is open, then onDisconnect once. An exception that escapes a handler closes the
// connection and is reported through `log`; onDisconnect still runs once.
//
// What a peer can make the server hold is bounded (TcpServerLimits): open connections, the time
// a begun line may take, the time a reply line may take to be written. A connection over the
// limit, or from a peer that AllowFrom does not admit, is accepted and closed at once, before
// onConnect; such refusals are logged at most once a second, with their counts. When accept()
// finds no free descriptor, one kept in reserve is given up to take the waiting connection off
// the queue and close it, so that no peer hangs in the queue (Linux; Windows sets a process no
// descriptor limit, and the connection limit alone bounds what a peer can make it hold). Every
// accepted socket has TCP keepalive on: a peer that vanished is closed within about two minutes. A
// connection idle between lines stays open as long as the peer likes.
//
// One listener's thread per server polls the listeners and takes the waiting connections, a
// bounded batch at a time; how it treats a failed accept is one table (accept_errors.h). The
// files beside this one hold the rest, one job each: server_connection.h (the Connection the
// handlers get, with its deadlines), refusals.h (refused connections, their reports and the
// descriptor reserve), listeners.h (listening on both families, retried for a free port),
// connection_set.h (the open connections and their threads, with the stack size), and
// stack_sized_thread.h (thread creation, per system in posix/ and win32/).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/tcp/address_filter.h"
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

struct TcpServerLimits {
  // Open connections at most. At Start() it is lowered (and logged) to what the process's
  // descriptors and threads allow.
  size_t maxConnections = 4096;
  // A line whose first byte has arrived must end within this, else the connection is closed.
  // Zero: no limit.
  std::chrono::milliseconds lineTimeout{30000};
  // A reply line that cannot be written within this closes the connection. Zero: no limit.
  std::chrono::milliseconds writeTimeout{30000};
  // The peers admitted; the default admits everyone.
  AddressFilter allowFrom;
  // Refuse every peer (the AllowFrom list could not be read: admitting everyone would open
  // what the operator meant to close).
  bool refuseAll = false;
};

// Counts since the server was made; relaxed increments, read from any thread.
struct TcpServerStats {
  std::atomic<uint64_t> refusedLimit{0};        // over maxConnections
  std::atomic<uint64_t> refusedFilter{0};       // not admitted by allowFrom (or refuseAll)
  std::atomic<uint64_t> refusedDescriptors{0};  // accept() found no free descriptor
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

  // Replaces the limits; they take effect at the next Start(). Call from the thread that
  // starts and stops the server.
  void SetLimits(TcpServerLimits limits);
  // The connection limit in force since the last Start(): maxConnections, or less when the
  // process's descriptors or threads do not allow it.
  size_t EffectiveMaxConnections() const;
  const TcpServerStats& Stats() const;

  // Test hook: called on the listener's thread before each connection's thread is created; a
  // non-zero result is taken as the error number of a failed thread creation. Empty: none.
  void SetThreadStartHook(std::function<int()> hook);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::tcp
