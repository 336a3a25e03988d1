#pragma once
// TCP client for the link channel and korvath-cli: host (name or IPv4; IPv6 on request), port,
// read time-out, line I/O. One thread at a time; what throws is said at each call.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tcp/tcp_server.h"  // TcpError

namespace platform::tcp {

class TcpClient {
 public:
  TcpClient();
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  std::string host;
  uint16_t port = 0;          // set before Connect: port 0 is refused
  int readTimeoutMs = -1;     // -1: wait forever
  bool ipv6Too = false;       // also IPv6 addresses ("::1"); the link client stays on IPv4
  int connectTimeoutMs = -1;  // -1: as long as the system's connect waits

  // Resolves `host` (a name or dotted IPv4, or IPv6 with ipv6Too) and connects, waiting at most
  // connectTimeoutMs ("Connection timed out"). Throws TcpError with the system's message on
  // failure; an empty host or port 0 are refused the same way. A connection still open is closed
  // first.
  void Connect();
  bool Connected() const;
  // Reads one line up to LF (CR before LF dropped, bytes above 127 as '?'). When no further
  // data arrives for readTimeoutMs before the line is complete, returns an empty string and
  // keeps what was received for the next read. Throws TcpError when the peer has closed the
  // connection, a read fails or a line exceeds kMaxLineLength; the client is then
  // disconnected. Lines already received are handed out before the close is reported.
  std::string ReadLine();
  // ReadLine with one deadline for the whole line in place of readTimeoutMs: a peer that
  // trickles a byte at a time still ends the wait at `deadline`. A deadline already passed
  // still hands out a line that is complete in what was received.
  std::string ReadLineBy(std::chrono::steady_clock::time_point deadline);
  // Writes the line with CR LF (characters above 127 as '?'). Throws TcpError when the
  // write fails; the client is then disconnected.
  void WriteLine(std::string_view line);
  void Close();

 private:
  std::string ReadLineUntil(std::optional<std::chrono::steady_clock::time_point> deadline);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::tcp
