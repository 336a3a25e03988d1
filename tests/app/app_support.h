#pragma once
// What the application tests share: a temporary folder, a free port, a loopback client with
// deadlines, an independent header code, and waiting on a condition while the UI queue drains.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "platform/ui/application.h"

namespace apptest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kDeadline{10000};

// A folder of its own for each test, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvath-app-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// A port that nothing listens on right now, on any IPv4 address.
inline uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = 0;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

// Holds a listener on every IPv4 address of a port, as another program would.
class PortBlocker {
 public:
  PortBlocker() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0) {
      socklen_t len = sizeof a;
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
  }
  ~PortBlocker() { ::close(fd_); }
  PortBlocker(const PortBlocker&) = delete;
  PortBlocker& operator=(const PortBlocker&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The header code computed here on its own: h = FNV-1a over the six leading characters.
inline std::string Code6(const std::string& lead) {
  uint32_t h = 2166136261u;
  for (unsigned char b : lead.substr(0, 6)) h = (h ^ b) * 16777619u;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", h % 1000000u);
  return buf;
}

inline std::string Header() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string lead;
  for (int i = 0; i < 6; ++i) lead += static_cast<char>('0' + rng() % 9);
  return lead + Code6(lead);
}

// The payload of a headed line, or nothing when the header is not valid.
inline std::optional<std::string> Payload(const std::string& line) {
  if (line.size() < 12 || Code6(line.substr(0, 6)) != line.substr(6, 6)) return std::nullopt;
  return line.substr(12);
}

// A loopback client speaking raw lines.
class Client {
 public:
  Client() = default;
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connect(uint16_t port) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      Close();
      return false;
    }
    return true;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    in_.clear();
  }
  bool Send(const std::string& line) {
    const std::string data = line + "\r\n";
    return fd_ >= 0 &&
           ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // One line without its CR LF; nothing when the peer closed or the deadline passed.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = kDeadline) {
    const auto end = Clock::now() + timeout;
    for (;;) {
      const size_t lf = in_.find('\n');
      if (lf != std::string::npos) {
        std::string line = in_.substr(0, lf);
        in_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (fd_ < 0) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      in_.append(buf, static_cast<size_t>(n));
    }
  }
  // True when the server closed the connection within the deadline.
  bool WaitClosed(std::chrono::milliseconds timeout = kDeadline) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (fd_ < 0) return true;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
      in_.append(buf, static_cast<size_t>(n));
    }
    return false;
  }
  // Connects and reads the greeting: the slot number it announces, or nothing.
  std::optional<int> ConnectAndGreet(uint16_t port) {
    if (!Connect(port)) return std::nullopt;
    const std::optional<std::string> line = ReadLine();
    if (!line) return std::nullopt;
    const std::optional<std::string> slot = Payload(*line);
    if (!slot || slot->empty()) return std::nullopt;
    return std::atoi(slot->c_str());
  }
  // A headed request and its first reply line.
  std::optional<std::string> Request(const std::string& text) {
    if (!Send(Header() + text)) return std::nullopt;
    return ReadLine();
  }

 private:
  int fd_ = -1;
  std::string in_;
};

// Runs the UI queue until `done` holds or the deadline passes; the result of `done` at the end.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = kDeadline) {
  ui::Application& app = ui::Application::Instance();
  const auto end = Clock::now() + timeout;
  for (;;) {
    app.ProcessMessages();
    if (done()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(2ms);
  }
}

}  // namespace apptest
