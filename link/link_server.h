#pragma once
// The link server: the second, smaller line protocol beside the request protocol. A client
// connects, is greeted with a header and "0", and sends numbered one-line commands.
#include <cstdint>
#include <memory>

#include "platform/tcp/connection.h"

namespace platform::tcp {
class TcpServer;
struct TcpServerLimits;
struct TcpServerStats;
}  // namespace platform::tcp

// The port the link server listens on by default.
inline constexpr uint16_t kLinkServerPort = 2203;

// The dialog carries one as its TCPServerOvt; it is created switched off.
class LinkServer {
 public:
  LinkServer();
  ~LinkServer();  // stops listening and closes every connection
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  // Switches the server on, listening on every local address of `port` (0: a free port, see
  // Port()). Throws platform::tcp::TcpError when it cannot listen; the server is then off.
  void Start(uint16_t port = kLinkServerPort);
  // Switches the server off: closes the listeners and every connection. Safe when off.
  void Stop();
  bool Active() const;
  uint16_t Port() const;
  // Number of connections currently open.
  size_t ConnectionCount() const;
  // The bounds on connections (limit, time-outs, AllowFrom), the same as the request server's;
  // they take effect at the next Start().
  void SetLimits(const platform::tcp::TcpServerLimits& limits);
  const platform::tcp::TcpServerStats& Stats() const;

  // Once per accepted connection, before anything is read: the greeting header + "0".
  static void TCPServerOvtConnect(platform::tcp::Connection& c);
  // Reads and serves exactly one command line, its reply included. A line whose header fails
  // or that leaves fewer than two characters is answered "WC"; command 02 closes, 08 closes and
  // logs "Disconnect"; 09 with an argument that is not an integer closes without a reply. A
  // lost connection is closed without a log line.
  static void TCPServerOvtExecute(platform::tcp::Connection& c);

 private:
  std::unique_ptr<platform::tcp::TcpServer> tcp_;
};
