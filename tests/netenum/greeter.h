#pragma once
// A tiny link server of the test's own, bound to one loopback address: it greets each
// connection with a header and "0", answers command 01 with "Ovt server ready" and ends the
// connection at 02 or when the peer goes. Counts the connections it accepted.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

#include "util/line_header.h"

class Greeter {
 public:
  // Listens on `address`:`port` (0: a free port).
  explicit Greeter(const std::string& address, uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot listen on " + address);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Greeter() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  Greeter(const Greeter&) = delete;
  Greeter& operator=(const Greeter&) = delete;

  uint16_t Port() const { return port_; }
  int Accepted() const { return accepted_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted_;
      Talk(c);
      ::close(c);
    }
  }
  // One connection, bounded to a few seconds so that a stuck peer cannot hold the test.
  void Talk(int c) {
    Send(c, MakeLineHeader() + "0");
    std::string buf;
    for (int rounds = 0; rounds < 100 && !stop_; ++rounds) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char chunk[512];
      ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buf.append(chunk, static_cast<size_t>(n));
      for (size_t e; (e = buf.find('\n')) != std::string::npos;) {
        std::string line = buf.substr(0, e);
        buf.erase(0, e + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string cmd = line.size() >= 14 ? line.substr(12, 2) : "";
        if (cmd == "01") Send(c, MakeLineHeader() + "Ovt server ready");
        if (cmd == "02") return;
      }
    }
  }
  static void Send(int c, const std::string& line) {
    std::string s = line + "\r\n";
    (void)::send(c, s.data(), s.size(), MSG_NOSIGNAL);
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};
