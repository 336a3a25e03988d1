#pragma once
// One accepted TCP connection as the request and link servers see it.
#include <string>
#include <string_view>

namespace platform::tcp {

// Longest line a peer may send; a longer one ends the connection.
inline constexpr size_t kMaxLineLength = 16384;

class Connection {
 public:
  virtual ~Connection() = default;
  // Reads one line up to LF. A CR just before the LF is dropped and every byte above 127
  // arrives as '?'. Returns false when the connection has ended: the peer closed it, a read
  // failed, the line grew beyond kMaxLineLength, or Close() was called; `line` is then empty.
  virtual bool ReadLine(std::string& line) = 0;
  // Writes `line` followed by CR LF; characters above 127 leave as '?'. Returns false when the
  // connection is gone (nothing is raised).
  virtual bool WriteLine(std::string_view line) = 0;
  // Closes the connection; later reads and writes fail. Safe to call more than once.
  virtual void Close() = 0;
  virtual bool Connected() const = 0;
  // The peer's address as text: dotted IPv4 for IPv4 and IPv4-mapped peers, else IPv6 text.
  virtual std::string PeerIP() const = 0;
};

}  // namespace platform::tcp
