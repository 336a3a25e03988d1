#pragma once
// A small HTTP/1.1 server for read-only views, on Boost.Beast and Asio: listeners on a list of
// numeric addresses of one port, one thread that serves every connection without blocking, and
// one handler that answers every request.
//
// What a peer can make it hold is bounded (HttpLimits), as on the request port:
// - a peer that AllowFrom does not admit is closed right after the accept, before a byte is read;
// - at most maxConnections are open (never more than kMaxHttpConnections, which the process's
//   spare descriptors hold, so the view never takes a descriptor the request server needs). A
//   connection over the cap makes room by closing the open connection that has waited longest
//   for a request of its own (of the address holding the most connections); when every open
//   connection is being answered, the new one is refused;
// - a request head over maxHeadBytes or with more than maxHeaderFields fields is answered 431,
//   a body over maxBodyBytes 413, a malformed request 400, and each closes the connection; only
//   the fields the server uses are kept, the others are dropped as they are parsed;
// - a request whose first byte has come must be read, handled and its answer written within
//   requestTimeout; a kept-alive connection (or a new one) that sends nothing for idleTimeout is
//   closed. Pipelined requests are answered one after the other, in order;
// - the Host header must name the view: one of `hostNames` (without regard to case) or the
//   address the connection came to; any other is answered 403 (a page read through DNS
//   rebinding would name the attacker's host). HTTP/1.1 without Host is answered 400;
// - Range is not supported: every answer is the whole document.
// Refusals and ended requests are logged at most once a second, with their counts.
//
// Memory: a connection holds its read buffer (maxHeadBytes and one read more), the parser's few
// kept fields and one answer at a time; nothing grows with what a peer sends.
//
// The handler runs on the server's thread; it must not block for long (every connection waits
// for it) and should not throw (an exception is answered with 500). `log` is called from the
// server's thread and from Start()/Stop().
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/tcp/address_filter.h"

namespace platform::http {

class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpRequest {
  std::string method;                                      // "GET", "HEAD", "POST", ...
  std::string path;                                        // decoded, without the query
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

// The most connections the server ever holds: half the descriptors the process keeps spare
// beside the request server's connections (platform/tcp/process_limits.h).
inline constexpr size_t kMaxHttpConnections = 32;

struct HttpLimits {
  size_t maxConnections = kMaxHttpConnections;  // lowered to kMaxHttpConnections
  size_t maxHeadBytes = 8192;                   // request line and fields
  size_t maxHeaderFields = 64;
  size_t maxBodyBytes = 4096;
  std::chrono::milliseconds requestTimeout{10000};
  std::chrono::milliseconds idleTimeout{5000};
  platform::tcp::AddressFilter allowFrom;  // the default admits everyone
  std::vector<std::string> hostNames;      // Host names of the view beside its addresses
};

// Counts since the server was made; relaxed increments, read from any thread.
struct HttpServerStats {
  std::atomic<uint64_t> refusedFilter{0};    // not admitted by allowFrom
  std::atomic<uint64_t> refusedLimit{0};     // over maxConnections, nothing to close for it
  std::atomic<uint64_t> closedForRoom{0};    // closed to make room for a new connection
  std::atomic<uint64_t> requestTimeouts{0};  // requestTimeout passed
  std::atomic<uint64_t> idleTimeouts{0};
  std::atomic<uint64_t> badRequests{0};  // 400, 413, 431: malformed or over a limit
  std::atomic<uint64_t> wrongHost{0};    // 403 for the Host
  std::atomic<uint64_t> answered{0};     // answers written in full
};

class HttpServer {
 public:
  // `log` receives the server's own diagnostics (an address that cannot be bound, refusals).
  HttpServer(HttpHandler handler, std::function<void(const std::string&)> log);
  ~HttpServer();  // Stop(); NOLINT(bugprone-exception-escape): a failure there ends the program
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `port` of every numeric IPv4 or IPv6 address in `addresses`. "::" is every local
  // address, IPv4 ones included where the system lets an IPv6 socket take them (an IPv4 peer is
  // reported by its IPv4 address); the IPv4 addresses of the list it has taken are left out
  // quietly. "0.0.0.0" is every IPv4 address. Any other address that cannot be bound is logged
  // and left out. Throws HttpError, the server stopped, when none can be bound.
  // Returns the addresses listened on. Start() on an active server restarts it.
  std::vector<std::string> Start(const std::vector<std::string>& addresses, uint16_t port,
                                 HttpLimits limits = {});
  // Closes the listeners and every connection, whatever state it is in, and joins the server's
  // thread: returns within the time the handler takes for one request.
  void Stop();
  bool Active() const;
  // Connections open now; any thread.
  size_t ConnectionCount() const;
  const HttpServerStats& Stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
