#pragma once
// The request server: the TCP listener, the client registry (the table, its counters and
// lockvars) and the dispatcher.
//
// The handlers run on the connection threads. Each request does its table work in one or two
// ClientRegistry::With steps and writes the log lines that work made after the step, in the
// order of its steps, before it replies: a reply is sent once its request's lines are in the
// log file, while the table is free for other requests as soon as the step ends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tcp/connection.h"
#include "server/client_table.h"
#include "server/display.h"
#include "server/host_lookup.h"
#include "server/listen_state.h"
#include "server/metrics.h"

namespace platform::tcp {
class TcpServer;
struct TcpServerLimits;
struct TcpServerStats;
}  // namespace platform::tcp

class RequestServer {
 public:
  // `display` must outlive the server.
  explicit RequestServer(StatusDisplay& display);
  ~RequestServer();  // stops the listener before the table goes
  RequestServer(const RequestServer&) = delete;
  RequestServer& operator=(const RequestServer&) = delete;

  // (Re)starts listening on every IPv4 and IPv6 address of `port` (0 picks a free one).
  // Throws platform::tcp::TcpError when it cannot; the server is then stopped.
  void Start(uint16_t port);
  // Closes the listeners and every connection (disconnect handling for each), joins threads.
  void Stop();
  bool Active() const;
  uint16_t Port() const;
  // Whether it listens, on which port, and why not; any thread.
  ListenState Listening() const;
  // The bounds on connections (limit, time-outs, AllowFrom); they take effect at the next
  // Start(). UI thread.
  void SetLimits(const platform::tcp::TcpServerLimits& limits);
  // Connections open now; any thread.
  size_t ConnectionCount() const;
  // The TCP layer's refusal and time-out counters; never null. Any thread.
  const platform::tcp::TcpServerStats* Stats() const;

  // Recounts the occupied slots, shows the summary line and the tray picture. Any thread;
  // enters the registry itself.
  void CheckConnections();
  // The summary text for the two counters ("2 users, 1 OVT user").
  static std::string SummaryText(int32_t tot, int32_t ovt);

  // The three handlers the TCP layer calls on a connection's thread.
  void IdTCPServer1Connect(platform::tcp::Connection& c);
  void IdTCPServer1Execute(platform::tcp::Connection& c);
  void IdTCPServer1Disconnect(platform::tcp::Connection& c);

  // The client table, the counters and lockvars; any thread.
  ClientRegistry clients;
  // Requests and rejections counted on the connection threads; lock-free, any thread.
  RequestMetrics metrics;

  // The reverse lookup LIST uses for a slot without a host name (LookupHostName). Called
  // without lockvars held, on a thread of its own that Stop does not wait for (its result is
  // then discarded), so what it captures must stay valid on its own; an empty result stores
  // nothing. Replaceable before Start (tests slow it down).
  std::function<std::string(const std::string& ip)> hostLookup;

 private:
  // Shows the tray picture for the count of connected users. Called by CheckConnections under
  // lockvars.
  void UpdateTrayIcon(const ConnectionCounts& counts);
  void Serve(platform::tcp::Connection& c, std::string& line);
  void DoList(platform::tcp::Connection& c, const std::string& args);
  void DoRemove(platform::tcp::Connection& c, const std::string& args, bool close);
  void DoStou(platform::tcp::Connection& c, const std::string& args);
  void DoMain(platform::tcp::Connection& c, const std::string& args);
  void DoIndx(platform::tcp::Connection& c, const std::string& args);
  void DoMesg(platform::tcp::Connection& c, const std::string& args);
  void DoInfo(platform::tcp::Connection& c, const std::string& args);

  StatusDisplay& display_;
  std::unique_ptr<platform::tcp::TcpServer> tcp_;
  AbandonableLookup lookups_;  // LIST's reverse lookups, abandoned by Stop
  ListenStateCell listen_;
};
