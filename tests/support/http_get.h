#pragma once
// A raw HTTP/1.0 client for tests: one request on a fresh connection from an optional source
// address, the whole answer read until the server closes, split into status, headers and
// body by the test's own code.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "tests/support/wire.h"

namespace testsupport {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

enum class HttpFailure { Refused, NoAnswer };

namespace http_detail {

// Everything `fd` receives until the peer closes; nothing when a read fails or the peer has not
// closed by `until`.
inline std::optional<std::string> ReadUntilClosed(int fd,
                                                  std::chrono::steady_clock::time_point until) {
  std::string in;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
    char buf[16384];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) return std::nullopt;
    if (n == 0) return in;
    in.append(buf, static_cast<size_t>(n));
  }
}

// Status, headers (names in lower case) and body of an HTTP/1.1 answer; nothing when `in` is
// not one.
inline std::optional<HttpAnswer> ParseAnswer(const std::string& in) {
  const size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos || in.compare(0, 9, "HTTP/1.1 ") != 0) return std::nullopt;
  HttpAnswer a;
  a.status = std::atoi(in.c_str() + 9);
  size_t line = in.find("\r\n") + 2;
  while (line < end) {
    const size_t next = in.find("\r\n", line);
    const std::string h = in.substr(line, next - line);
    const size_t colon = h.find(':');
    if (colon != std::string::npos) {
      std::string name = h.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const size_t value = h.find_first_not_of(' ', colon + 1);
      a.headers[name] = value == std::string::npos ? "" : h.substr(value);
    }
    line = next + 2;
  }
  a.body = in.substr(end + 4);
  return a;
}

}  // namespace http_detail

// Sends `method path` to address:port (from `source` when given) and reads the answer. Nothing
// when the connection was refused or no complete answer came within `timeout`; `failure` then
// tells which.
inline std::optional<HttpAnswer> HttpRequestRaw(
    const std::string& address, uint16_t port, const std::string& method, const std::string& path,
    const std::string& source = "", HttpFailure* failure = nullptr,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  const auto fail = [&](HttpFailure f) -> std::optional<HttpAnswer> {
    if (failure) *failure = f;
    return std::nullopt;
  };
  sockaddr_storage to{}, from{};
  const socklen_t toLength = MakeAddress(address, port, to);
  if (toLength == 0) return fail(HttpFailure::NoAnswer);
  const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(HttpFailure::NoAnswer);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (!source.empty()) {
    const socklen_t fromLength = MakeAddress(source, 0, from);
    if (fromLength == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), fromLength) != 0)
      return fail(HttpFailure::NoAnswer);
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), toLength) != 0)
    return fail(errno == ECONNREFUSED ? HttpFailure::Refused : HttpFailure::NoAnswer);
  // An IPv6 address in the Host header stands in brackets.
  const std::string host = address.find(':') == std::string::npos ? address : "[" + address + "]";
  const std::string request = method + " " + path + " HTTP/1.0\r\nHost: " + host + "\r\n" +
                              (method == "POST" ? "Content-Length: 0\r\n" : "") + "\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    return fail(HttpFailure::NoAnswer);
  const std::optional<std::string> in =
      http_detail::ReadUntilClosed(fd, std::chrono::steady_clock::now() + timeout);
  std::optional<HttpAnswer> answer = in ? http_detail::ParseAnswer(*in) : std::nullopt;
  return answer ? answer : fail(HttpFailure::NoAnswer);
}

inline std::optional<HttpAnswer> HttpGet(uint16_t port, const std::string& path,
                                         const std::string& address = "127.0.0.1") {
  return HttpRequestRaw(address, port, "GET", path);
}

}  // namespace testsupport
