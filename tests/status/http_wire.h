#pragma once
// A raw HTTP connection for the transport tests: any bytes sent as they stand (heads cut in
// the middle, floods, pipelined runs), answers read and split by the test's own code, and the
// server's close seen as it comes. Linux sockets; every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http_get.h"
#include "tests/support/wire.h"

namespace statustest {

using Clock = std::chrono::steady_clock;
using testsupport::HttpAnswer;

class HttpWire {
 public:
  HttpWire() = default;
  // Connects to address:port, from `source` when given.
  HttpWire(const std::string& address, uint16_t port, const std::string& source = "") {
    sockaddr_storage to{}, from{};
    const socklen_t toLength = testsupport::MakeAddress(address, port, to);
    if (toLength == 0) return;
    fd_ = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    const socklen_t fromLength = source.empty() ? 0 : testsupport::MakeAddress(source, 0, from);
    if ((!source.empty() &&
         (fromLength == 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), fromLength) != 0)) ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&to), toLength) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~HttpWire() {
    if (fd_ >= 0) ::close(fd_);
  }
  HttpWire(HttpWire&& o) noexcept : fd_(o.fd_), in_(std::move(o.in_)), closed_(o.closed_) {
    o.fd_ = -1;
  }
  HttpWire& operator=(HttpWire&& o) noexcept {
    std::swap(fd_, o.fd_);
    std::swap(in_, o.in_);
    std::swap(closed_, o.closed_);
    return *this;
  }

  bool Ok() const { return fd_ >= 0; }
  // Sends all of `bytes` (without blocking for long: false when the server takes no more within
  // `timeout`, or has closed).
  bool Send(const std::string& bytes,
            std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto until = Clock::now() + timeout;
    size_t sent = 0;
    while (sent < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, Left(until)) != 1) return false;
      const ssize_t n =
          ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // The next whole answer (by its Content-Length; a HEAD answer has no body, `head`), or nothing
  // when none came complete within `timeout`.
  std::optional<HttpAnswer> Answer(
      std::chrono::milliseconds timeout = std::chrono::milliseconds(10000), bool head = false) {
    const auto until = Clock::now() + timeout;
    for (;;) {
      const size_t end = in_.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::optional<HttpAnswer> a = testsupport::http_detail::ParseAnswer(in_.substr(0, end + 4));
        if (!a) return std::nullopt;
        const std::string length = a->Header("content-length");
        const size_t bodyLength =
            head || length.empty() ? 0 : std::strtoul(length.c_str(), nullptr, 10);
        if (in_.size() >= end + 4 + bodyLength) {
          a->body = in_.substr(end + 4, bodyLength);
          in_.erase(0, end + 4 + bodyLength);
          return a;
        }
      }
      if (!Fill(until)) return std::nullopt;
    }
  }
  // Whether the server closed the connection within `timeout`; what it sent before is kept
  // (Received()).
  bool WaitClosed(std::chrono::milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (!closed_) {
      if (!Fill(until) && !closed_) return false;
    }
    return true;
  }
  const std::string& Received() const { return in_; }

 private:
  static int Left(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  }
  // Reads what comes before `until`; false on time-out or close.
  bool Fill(Clock::time_point until) {
    if (closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, Left(until)) != 1) return false;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;  // an orderly close or a reset
      return false;
    }
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string in_;
  bool closed_ = false;
};

// "GET path HTTP/1.1" with a Host and the given further header lines.
inline std::string GetRequest(const std::string& path, const std::string& host,
                              const std::string& more = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + more + "\r\n";
}

}  // namespace statustest
