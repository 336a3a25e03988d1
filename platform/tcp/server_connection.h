#pragma once
// The Connection that TcpServer's handlers get: one accepted socket, read and written with the
// deadlines of TcpServerLimits. A line whose first byte has arrived must end within
// `lineTimeout`, a reply line must be written within `writeTimeout`; either failing closes the
// connection, counts it in TcpServerStats and logs it. Between lines a read waits as long as the
// peer likes: where accepted sockets block (io::AcceptedSocketsBlock, Linux) it is one blocking
// receive, which the peer or a Close ends; a begun line, a write, and every wait on Windows poll
// up to their deadlines and then move what is there without waiting.
//
// ReadLine and WriteLine run on the connection's own thread; Close, Connected and PeerIP may be
// called from any thread (Close only shuts the socket down, so that a blocked read or write
// returns at once while the socket stays valid until the object goes). Nothing throws but
// std::bad_alloc.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tcp/connection.h"
#include "platform/tcp/line_framing.h"
#include "platform/tcp/socket_io.h"
#include "platform/tcp/tcp_server.h"

namespace platform::tcp::detail {

// What a connection needs of its server besides its socket.
struct ConnectionContext {
  std::chrono::milliseconds lineTimeout;
  std::chrono::milliseconds writeTimeout;
  TcpServerStats* stats;
  std::function<void(const std::string&)> log;
};

class ServerConnection final : public Connection {
 public:
  // Takes `socket` (as io::Accept gave it) and closes it when the object goes.
  ServerConnection(io::Socket socket, std::string peer, ConnectionContext context);
  ~ServerConnection() override;
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  bool ReadLine(std::string& line) override;
  bool WriteLine(std::string_view line) override;
  void Close() override;
  bool Connected() const override;
  std::string PeerIP() const override;

 private:
  using Clock = std::chrono::steady_clock;

  enum class Arrival { kContinue, kTimedOut, kEnded };

  // When the line under way must have ended; empty between lines or without a limit.
  std::optional<Clock::time_point> LineDeadline();
  // Waits for more bytes (those of a begun line until its deadline) and receives them into the
  // line buffer. kContinue: bytes arrived, or the wait was interrupted; read on.
  Arrival ReceiveMore();
  // Closes the connection for a deadline missed, counted in `counter`.
  void TimedOut(std::atomic<uint64_t>& counter, const std::string& what);

  const io::Socket socket_;
  const std::string peer_;
  const ConnectionContext context_;
  std::atomic<bool> closed_{false};
  LineAssembler in_;
  Clock::time_point lastReceive_{};
  std::optional<Clock::time_point> lineBegan_;  // first byte of the unfinished line
};

}  // namespace platform::tcp::detail
