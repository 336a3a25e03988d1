#pragma once
// TCP client for the link channel: host (name or IPv4), port, read time-out, line I/O.
#include <cstdint>
#include <memory>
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
  uint16_t port = 0;       // set before Connect: port 0 is refused
  int readTimeoutMs = -1;  // -1: wait forever

  // Resolves `host` (a name or dotted IPv4) and connects, waiting as long as the system's
  // connect does. Throws TcpError with the system's message on failure; an empty host or
  // port 0 are refused the same way. A connection still open is closed first.
  void Connect();
  bool Connected() const;
  // Reads one line up to LF (CR before LF dropped, bytes above 127 as '?'). When no further
  // data arrives for readTimeoutMs before the line is complete, returns an empty string and
  // keeps what was received for the next read. Throws TcpError when the peer has closed the
  // connection, a read fails or a line exceeds kMaxLineLength; the client is then
  // disconnected. Lines already received are handed out before the close is reported.
  std::string ReadLine();
  // Writes the line with CR LF (characters above 127 as '?'). Throws TcpError when the
  // write fails; the client is then disconnected.
  void WriteLine(std::string_view line);
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::tcp
