#pragma once
// Small helpers for the TCP tests: a raw socket client with deadlines, and a recorder that
// waits on conditions instead of sleeping.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tcptest {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kDeadline{5000};

// A plain socket, so that the server is tested with bytes exactly as sent.
class RawClient {
 public:
  RawClient() = default;
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  RawClient(RawClient&& o) noexcept : fd_(o.fd_), in_(std::move(o.in_)) { o.fd_ = -1; }
  ~RawClient() { Close(); }

  // Connects to `address` (IPv4 or IPv6 text); false when the connect fails.
  bool Connect(const std::string& address, uint16_t port) {
    Close();
    sockaddr_storage addr{};
    socklen_t length = 0;
    int family = AF_INET;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
      family = AF_INET6;
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      length = sizeof *v6;
    } else {
      return false;
    }
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
      Close();
      return false;
    }
    return true;
  }

  bool Send(std::string_view bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // The next line up to LF, with its CR LF removed; nullopt on close or when the deadline
  // passes.
  std::optional<std::string> ReadLine(std::chrono::milliseconds deadline = kDeadline) {
    const auto until = Clock::now() + deadline;
    for (;;) {
      size_t lf = in_.find('\n');
      if (lf != std::string::npos) {
        std::string line = in_.substr(0, lf);
        in_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (!Fill(until)) return std::nullopt;
    }
  }

  // True when the server closes the connection before the deadline; bytes that arrive
  // meanwhile are collected in Unread().
  bool WaitClosed(std::chrono::milliseconds deadline = kDeadline) {
    const auto until = Clock::now() + deadline;
    while (Fill(until)) {
    }
    return closed_;
  }

  const std::string& Unread() const { return in_; }
  int fd() const { return fd_; }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // Reads what arrives before `until`; false on close, error or time-out.
  bool Fill(Clock::time_point until) {
    if (fd_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[8192];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    in_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool closed_ = false;
  std::string in_;
};

// Collects events from any thread; Wait() blocks until a condition on them holds.
class Recorder {
 public:
  void Add(std::string event) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
    cv_.notify_all();
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  size_t Count(const std::string& event) const {
    std::lock_guard lock(mu_);
    size_t n = 0;
    for (const auto& e : events_) n += e == event;
    return n;
  }
  bool Wait(const std::function<bool(const std::vector<std::string>&)>& done,
            std::chrono::milliseconds deadline = kDeadline) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, deadline, [&] { return done(events_); });
  }
  bool WaitCount(const std::string& event, size_t n,
                 std::chrono::milliseconds deadline = kDeadline) {
    return Wait(
        [&](const std::vector<std::string>& events) {
          size_t seen = 0;
          for (const auto& e : events) seen += e == event;
          return seen >= n;
        },
        deadline);
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// Polls `condition` until it holds or the deadline passes.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = kDeadline) {
  const auto until = Clock::now() + deadline;
  while (!condition()) {
    if (Clock::now() > until) return false;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 5);
  }
  return true;
}

}  // namespace tcptest
