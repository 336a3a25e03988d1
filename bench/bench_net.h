#pragma once
// Small loopback socket helpers shared by the load generator and the minimal line server.
// Loopback only: every address these helpers connect to or listen on is 127.0.0.1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "bench/bench_header.h"

namespace bench {

inline void RaiseFileLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

// One client connection with a small line reader. Reads wait at most `timeoutMs`.
class Client {
 public:
  Client() = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client(Client&& o) noexcept { *this = std::move(o); }
  Client& operator=(Client&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = o.fd_;
      o.fd_ = -1;
      buf_ = std::move(o.buf_);
    }
    return *this;
  }
  ~Client() { Close(); }

  bool Connect(uint16_t port) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    return true;
  }
  bool Open() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buf_.clear();
  }
  // Writes the line with CR LF in one call.
  bool WriteLine(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 2);
    out.append(line).append("\r\n");
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // One line without its CR LF. False on end of stream, error or time-out.
  bool ReadLine(std::string& line, int timeoutMs = 5000) {
    for (;;) {
      size_t lf = buf_.find('\n');
      if (lf != std::string::npos) {
        size_t end = (lf > 0 && buf_[lf - 1] == '\r') ? lf - 1 : lf;
        line.assign(buf_, 0, end);
        buf_.erase(0, lf + 1);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      int r = ::poll(&p, 1, timeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        why = r == 0 ? "time-out" : "poll failed";
        return false;
      }
      char tmp[4096];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        why = n == 0 ? "closed by the peer" : std::generic_category().message(errno);
        return false;
      }
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }
  // True when the peer has closed the connection within `timeoutMs` (no further line).
  bool WaitClosed(int timeoutMs) {
    std::string line;
    while (ReadLine(line, timeoutMs)) {
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
  }
  int fd() const { return fd_; }
  // Why the latest ReadLine returned false.
  std::string why;

 private:
  int fd_ = -1;
  std::string buf_;
};

// A listening socket on 127.0.0.1; `port` 0 lets the system choose. Returns the fd or -1.
inline int ListenLoopback(uint16_t port, uint16_t& actual) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4096) != 0) {
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  actual = ntohs(a.sin_port);
  return fd;
}

}  // namespace bench
