#pragma once
// What the protocol tests share on the wire: the line header computed on its own (so that the
// tests check the headers the code under test writes rather than trusting that code), a plain
// loopback line client on a raw socket, a listener of the test's own, a free port, and a
// bounded wait on a condition.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "tests/support/sockets.h"

namespace testsupport {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kDeadline{5000};

// The six-digit code of a header: h = 2166136261; for each of the six leading bytes b,
// h = (h ^ b) * 16777619 (mod 2^32); the code is h % 1000000 in six digits.
inline std::string Code6(const std::string& lead) {
  uint32_t h = 2166136261u;
  for (char c : lead.substr(0, 6)) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", h % 1000000u);
  return buf;
}

// A fresh header: six pseudo-random digits 0..8 and their code.
inline std::string Header() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string lead;
  for (int i = 0; i < 6; ++i) lead += static_cast<char>('0' + rng() % 9);
  return lead + Code6(lead);
}

// The payload of a headed line, or nothing when the line carries no valid header.
inline std::optional<std::string> Payload(const std::string& line) {
  if (line.size() < 12 || Code6(line.substr(0, 6)) != line.substr(6, 6)) return std::nullopt;
  return line.substr(12);
}

// The payload of a headed line, or a marker naming what was wrong, for readable comparisons.
inline std::string PayloadOrMarker(const std::optional<std::string>& line) {
  if (!line) return "<no line>";
  auto p = Payload(*line);
  return p ? *p : "<bad header: " + *line + ">";
}

// Fills `addr` for `address` (IPv4 or IPv6 text) and `port`; the length, or 0 when the text
// is no address.
inline socklen_t MakeAddress(const std::string& address, uint16_t port, sockaddr_storage& addr) {
  StartSockets();
  addr = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    return sizeof *v4;
  }
  if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    return sizeof *v6;
  }
  return 0;
}

// A plain socket that sends bytes exactly as given and reads lines with a deadline.
class LineClient {
 public:
  enum class Read { Line, Timeout, Closed };

  LineClient() = default;
  // Connects to `port` on 127.0.0.1; Ok() tells whether that worked.
  explicit LineClient(uint16_t port) { Connect(port); }
  // Takes over a connected socket, e.g. one a listener accepted.
  struct Adopt {};
  LineClient(Adopt, RawSocket fd) : fd_(fd) {}
  LineClient(LineClient&& o) noexcept
      : fd_(std::exchange(o.fd_, kNoRawSocket)), closed_(o.closed_), in_(std::move(o.in_)) {}
  LineClient& operator=(LineClient&& o) noexcept {
    if (this != &o) {
      Close();
      fd_ = std::exchange(o.fd_, kNoRawSocket);
      closed_ = o.closed_;
      in_ = std::move(o.in_);
    }
    return *this;
  }
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;
  ~LineClient() { Close(); }

  bool Connect(uint16_t port) { return Connect("127.0.0.1", port); }
  // Connects to `address` (IPv4 or IPv6 text); false when the connect fails.
  bool Connect(const std::string& address, uint16_t port) {
    Close();
    in_.clear();
    closed_ = false;
    sockaddr_storage addr{};
    const socklen_t length = MakeAddress(address, port, addr);
    if (length == 0) return false;
    fd_ = OpenStreamSocket(addr.ss_family);
    if (fd_ == kNoRawSocket) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
      Close();
      return false;
    }
    return true;
  }
  // Closes the socket; harmless when it is closed already. Unread bytes stay readable.
  void Close() {
    if (fd_ != kNoRawSocket) CloseSocket(fd_);
    fd_ = kNoRawSocket;
  }
  bool Ok() const { return fd_ != kNoRawSocket; }
  RawSocket fd() const { return fd_; }

  // Sends the bytes as they stand; false when not all of them went out.
  bool SendRaw(std::string_view bytes) { return fd_ != kNoRawSocket && SendAll(fd_, bytes); }
  // The line and CR LF.
  bool SendLine(const std::string& line) { return SendRaw(line + "\r\n"); }

  // The next line up to LF without its CR LF, or why there is none.
  Read ReadLine(std::string& line, std::chrono::milliseconds timeout = kDeadline) {
    const auto until = Clock::now() + timeout;
    for (;;) {
      if (size_t lf = in_.find('\n'); lf != std::string::npos) {
        line = in_.substr(0, lf);
        in_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return Read::Line;
      }
      if (!Fill(until)) return closed_ || fd_ == kNoRawSocket ? Read::Closed : Read::Timeout;
    }
  }
  // The next line; nothing when the peer closed or the deadline passed first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kDeadline) {
    std::string line;
    if (ReadLine(line, timeout) != Read::Line) return std::nullopt;
    return line;
  }

  // True when the peer closes the connection before the deadline; bytes that arrive meanwhile
  // are kept in Unread().
  bool WaitClosed(std::chrono::milliseconds timeout = kDeadline) {
    const auto until = Clock::now() + timeout;
    while (Fill(until)) {
    }
    return closed_;
  }
  // True when the peer closes the connection before the deadline with nothing more unread.
  bool ClosedByPeer(std::chrono::milliseconds timeout = kDeadline) {
    const auto until = Clock::now() + timeout;
    while (in_.empty()) {
      if (!Fill(until)) return closed_;
    }
    return false;
  }

  // Bytes received but not yet read as a line.
  const std::string& Unread() const { return in_; }

 private:
  // Waits for more bytes until `until`; false on close, error or time-out.
  bool Fill(Clock::time_point until) {
    if (fd_ == kNoRawSocket || closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() < 0) return false;
    PollEntry p{};
    p.fd = fd_;
    p.events = POLLIN;
    const int r = PollSockets(&p, 1, static_cast<int>(left.count()));
    if (r == 0) return false;
    char buf[8192];
    const auto n = r < 0 ? -1 : ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }

  RawSocket fd_ = kNoRawSocket;
  bool closed_ = false;
  std::string in_;
};

// A listening socket of the test's own on `address` (0.0.0.0 holds the port on every IPv4
// address, as another program would) and `port` (0: a free one). With listen == false the
// port is bound but not listening, so connects to it are refused.
class Listener {
 public:
  explicit Listener(const std::string& address = "127.0.0.1", uint16_t port = 0, bool listen = true,
                    bool reuseAddress = false) {
    sockaddr_storage addr{};
    socklen_t length = MakeAddress(address, port, addr);
    if (length == 0) return;
    fd_ = OpenStreamSocket(addr.ss_family);
    if (fd_ == kNoRawSocket) return;
    int one = 1;
    if (reuseAddress)
      ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        (listen && ::listen(fd_, 8) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
      CloseSocket(fd_);
      fd_ = kNoRawSocket;
      return;
    }
    port_ = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  }
  ~Listener() {
    if (fd_ != kNoRawSocket) CloseSocket(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool Ok() const { return fd_ != kNoRawSocket; }
  uint16_t Port() const { return port_; }
  RawSocket fd() const { return fd_; }

  // The socket of the next connection, or kNoRawSocket when none came within `timeout`.
  RawSocket Accept(std::chrono::milliseconds timeout = kDeadline) {
    if (fd_ == kNoRawSocket) return kNoRawSocket;
    if (!WaitReadable(fd_, static_cast<int>(timeout.count()))) return kNoRawSocket;
    return AcceptSocket(fd_);
  }

 private:
  RawSocket fd_ = kNoRawSocket;
  uint16_t port_ = 0;
};

// FreePort hands out ports below the ranges from which the systems give a connecting socket its
// own port (Linux from 32768, Windows from 49152): a port the system picked would be free for a
// moment only, as any client socket of this or another test may take it before the program under
// test binds it.
inline constexpr uint32_t kFreePortFirst = 20000;
inline constexpr uint32_t kFreePortCount = 12000;

// A port that nothing is bound to right now on any IPv4 address (bound for a moment, then
// released); 0 when none could be had. Each process goes through the range from a random place
// of its own, so that parallel tests rarely try the same port and one process never hands out a
// port twice in a row.
inline uint16_t FreePort() {
  static std::atomic<uint32_t> next{std::random_device{}()};
  for (uint32_t tries = 0; tries < kFreePortCount; ++tries) {
    const auto port = static_cast<uint16_t>(kFreePortFirst + next.fetch_add(1) % kFreePortCount);
    Listener probe("0.0.0.0", port, false);
    if (probe.Ok()) return port;
  }
  return 0;
}

// Checks `condition` every few milliseconds until it holds or the deadline passes; the result
// of the last check.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = kDeadline,
                       std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto until = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= until) return false;
    PauseMs(static_cast<int>(every.count()));
  }
}

}  // namespace testsupport
