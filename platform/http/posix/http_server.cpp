#include "platform/http/http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace platform::http {
namespace {

// Worker threads of each listener: a view is read by a few people and a poller or two.
constexpr size_t kWorkersPerListener = 2;
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 2;
constexpr size_t kKeepAliveRequests = 100;
// How long Start waits for a listener's thread to take up its socket.
constexpr auto kStartWait = std::chrono::seconds(5);

constexpr std::string_view kAnyIPv6 = "::";

// The library's default reuses the port (SO_REUSEPORT), which would let another program of the
// same user share it; a plain SO_REUSEADDR only allows a restart over old connections.
void ListenerSocketOptions(int fd) {
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

bool IsIPv4(const std::string& text) {
  in_addr buf;
  return ::inet_pton(AF_INET, text.c_str(), &buf) == 1;
}

bool IsNumericAddress(const std::string& text) {
  in6_addr buf;
  return IsIPv4(text) || ::inet_pton(AF_INET6, text.c_str(), &buf) == 1;
}

// The addresses in the order they are tried: the library makes an IPv6 listener take IPv4 peers
// too, so "::" goes first; an IPv4 address it has taken then fails to bind and is left out
// quietly, while one it has not (a system that keeps IPv6 sockets to IPv6) is listened on.
std::vector<std::string> ListenOrder(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  for (const std::string& a : addresses)
    if (a == kAnyIPv6) out.push_back(a);
  for (const std::string& a : addresses)
    if (a != kAnyIPv6) out.push_back(a);
  return out;
}

HttpRequest FromLibrary(const httplib::Request& r) {
  HttpRequest out;
  out.method = r.method;
  out.path = r.path;
  for (const auto& [name, value] : r.params) out.query.emplace_back(name, value);
  out.peer = r.remote_addr;
  // An IPv4 peer of an IPv6 socket is reported in its mapped form; it is its IPv4 address.
  if (out.peer.rfind("::ffff:", 0) == 0 && out.peer.find('.') != std::string::npos)
    out.peer.erase(0, 7);
  return out;
}

void ToLibrary(const HttpResponse& in, httplib::Response& res) {
  res.status = in.status;
  for (const auto& [name, value] : in.headers) res.set_header(name, value);
  res.set_content(in.body, in.contentType);
}

}  // namespace

struct HttpServer::Impl {
  HttpHandler handler;
  std::function<void(const std::string&)> log;
  struct Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
  };
  std::vector<Listener> listeners;

  void Log(const std::string& line) const {
    if (log) log(line);
  }

  // Runs a bound listener on a thread of its own and keeps it.
  void Run(std::unique_ptr<httplib::Server> server) {
    httplib::Server* s = server.get();
    Listener l{std::move(server), std::thread([s] { s->listen_after_bind(); })};
    // stop() only reaches a listener that runs; wait until it does.
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while (!s->is_running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    listeners.push_back(std::move(l));
  }

  // Every method and path goes to the one handler, before the library's own routing.
  std::unique_ptr<httplib::Server> MakeServer() const {
    auto s = std::make_unique<httplib::Server>();
    s->new_task_queue = [] { return new httplib::ThreadPool(kWorkersPerListener); };
    s->set_socket_options(ListenerSocketOptions);
    s->set_read_timeout(kReadTimeoutSeconds, 0);
    s->set_write_timeout(kWriteTimeoutSeconds, 0);
    s->set_keep_alive_timeout(kKeepAliveSeconds);
    s->set_keep_alive_max_count(kKeepAliveRequests);
    s->set_payload_max_length(kMaxBody);
    s->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      HttpResponse out;
      try {
        out = handler(FromLibrary(req));
      } catch (...) {
        out = HttpResponse{500, "text/plain; charset=utf-8", "Internal error\n", {}};
      }
      ToLibrary(out, res);
      return httplib::Server::HandlerResponse::Handled;
    });
    return s;
  }
};

HttpServer::HttpServer(HttpHandler handler, std::function<void(const std::string&)> log)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->log = std::move(log);
}

HttpServer::~HttpServer() {
  Stop();
}

std::vector<std::string> HttpServer::Start(const std::vector<std::string>& addresses,
                                           uint16_t port) {
  Stop();
  std::vector<std::string> bound;
  bool anyIPv6 = false;
  for (const std::string& address : ListenOrder(addresses)) {
    if (!IsNumericAddress(address)) {
      impl_->Log("HttpServer: '" + address + "' is not a numeric IP address");
      continue;
    }
    if (anyIPv6 && address == kAnyIPv6) continue;
    auto server = impl_->MakeServer();
    if (!server->bind_to_port(address, port)) {
      // Taken by the dual-stack "::" listener of this list: served already.
      if (anyIPv6 && IsIPv4(address) && errno == EADDRINUSE) continue;
      impl_->Log("HttpServer: cannot listen on " + address + " port " + std::to_string(port) +
                 ": " + std::strerror(errno));
      continue;
    }
    impl_->Run(std::move(server));
    bound.push_back(address);
    anyIPv6 = anyIPv6 || address == kAnyIPv6;
  }
  if (bound.empty()) {
    Stop();
    throw HttpError("no address of the list could be listened on, port " + std::to_string(port));
  }
  return bound;
}

void HttpServer::Stop() {
  for (auto& l : impl_->listeners) l.server->stop();
  for (auto& l : impl_->listeners)
    if (l.thread.joinable()) l.thread.join();
  impl_->listeners.clear();
}

bool HttpServer::Active() const {
  return !impl_->listeners.empty();
}

}  // namespace platform::http
