#pragma once
// A small HTTP/1.1 server for read-only views: listeners on a list of numeric addresses of one
// port, a fixed pool of worker threads, and one handler that answers every request.
//
// The handler runs on the worker threads, several at once; it must be thread-safe and must not
// throw (an exception is answered with 500). Requests are small: a body over kMaxBody bytes,
// a line that stalls over the read time-out or an idle kept-alive connection over the
// keep-alive time-out ends the connection, so no peer can hold a worker for long.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform::http {

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpRequest {
  std::string method;                                      // "GET", "HEAD", "POST", ...
  std::string path;                                        // without the query
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::string peer;                                        // numeric address of the peer
  // The value of query parameter `name`, or nothing.
  const std::string* Query(const std::string& name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

inline constexpr size_t kMaxBody = 4096;

class HttpServer {
 public:
  // `log` receives the server's own diagnostics (an address that cannot be bound); any thread.
  HttpServer(HttpHandler handler, std::function<void(const std::string&)> log);
  ~HttpServer();  // Stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `port` of every numeric IPv4 or IPv6 address in `addresses`. "::" is every local
  // address, IPv4 ones included where the system lets an IPv6 socket take them (an IPv4 peer is
  // reported by its IPv4 address); the IPv4 addresses of the list it has taken are left out
  // quietly. "0.0.0.0" is every IPv4 address. Any other address that cannot be bound is logged
  // and left out. Throws HttpError, the server stopped, when none can be bound.
  // Returns the addresses listened on.
  std::vector<std::string> Start(const std::vector<std::string>& addresses, uint16_t port);
  // Closes the listeners, ends the open connections and joins every thread (at most the
  // keep-alive time-out of a connection in the middle of a request).
  void Stop();
  bool Active() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
