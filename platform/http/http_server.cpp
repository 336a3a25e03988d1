#include "platform/http/http_server.h"

#include <algorithm>
#include <array>
#include <list>
#include <map>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/http/beast.h"
#include "platform/http/counted_report.h"
#include "platform/http/http_exchange.h"
#include "platform/http/listener_options.h"
#include "platform/http/request_parser.h"

namespace platform::http {
namespace {

using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::error_code;

// How long the listener waits after accept() ran out of descriptors or memory.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
constexpr int kBacklog = 64;
// After an answer that closes: how long, and how many of the peer's bytes, are read and dropped.
constexpr std::chrono::milliseconds kLingerTime{500};
constexpr size_t kLingerBytes = size_t{64} * 1024;
constexpr std::string_view kAnyIPv6 = "::";

std::string Seconds(std::chrono::milliseconds d) {
  const auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

bool IsIPv4(const std::string& text) {
  error_code ec;
  asio::ip::make_address_v4(text, ec);
  return !ec;
}

// The addresses in the order they are tried: "::" first, since it takes IPv4 peers too; an
// IPv4 address it has taken then fails to bind and is left out quietly, while one it has not
// (a system that keeps IPv6 sockets to IPv6) is listened on.
std::vector<std::string> ListenOrder(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  for (const std::string& a : addresses)
    if (a == kAnyIPv6) out.push_back(a);
  for (const std::string& a : addresses)
    if (a != kAnyIPv6) out.push_back(a);
  return out;
}

class Connection;

// What the connections share with their server. Only the server's thread touches it while the
// server runs; Start() and Stop() do, before and after that thread.
struct ServerCore {
  HttpHandler handler;
  std::function<void(const std::string&)> log;
  HttpLimits limits;
  HttpServerStats stats;
  std::list<Connection*> open;
  std::atomic<size_t> openCount{0};
  CountedReport refusals{"HttpServer: refused", "connection"};
  CountedReport endings{"HttpServer: ended", "request"};

  void Log(const std::string& text) const {
    if (!log) return;
    try {
      log(text);
    } catch (...) {
      // A failing log must not take the server down with it.
    }
  }
  // Logs the counts when a report is due (or every count left, when `last`).
  void Report(bool last) {
    const std::optional<Clock::time_point> now = last ? std::nullopt : std::optional(Clock::now());
    for (CountedReport* r : {&refusals, &endings}) {
      const std::string line = r->Due(now);
      if (!line.empty()) Log(line);
    }
  }
  std::list<Connection*>::iterator Register(Connection* c) {
    openCount.fetch_add(1, std::memory_order_relaxed);
    return open.insert(open.end(), c);
  }
  void Unregister(std::list<Connection*>::iterator at) {
    open.erase(at);
    openCount.fetch_sub(1, std::memory_order_relaxed);
  }
};

// One accepted connection: reads its requests one after the other, answers each, and ends at
// its first error, limit or time-out. Kept alive by the handlers it has pending; Close() ends
// them all.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ServerCore& core, tcp::socket socket, std::string peer, asio::ip::address local)
      : core_(core),
        socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        buffer_(ReadBufferBytes(core.limits)),
        peer_(std::move(peer)),
        local_(std::move(local)) {}
  // A failure to close (no memory for the report) ends the program, as the implicit noexcept
  // says: there is nothing left to hand it to.
  ~Connection() { Close(); }  // NOLINT(bugprone-exception-escape)

  void Begin() {
    at_ = core_.Register(this);
    registered_ = true;
    WaitForRequest();
  }

  // Ends the connection at once, whatever it is doing.
  void Close() {
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
    if (registered_) core_.Unregister(at_);
  }

  // Waiting for a request of its own (idle, or its request still coming), not being answered.
  bool Waiting() const { return !answering_; }
  Clock::time_point WaitingSince() const { return waitingSince_; }
  const std::string& Peer() const { return peer_; }

 private:
  enum class Deadline { kIdle, kRequest, kLinger };

  void WaitForRequest() {
    answering_ = false;
    inRequest_ = false;
    waitingSince_ = Clock::now();
    parser_.emplace(core_.limits.maxHeadBytes, core_.limits.maxHeaderFields,
                    core_.limits.maxBodyBytes);
    if (buffer_.size() > 0) {  // pipelined: the next request is here already
      BeginRequest();
      Parse();
      return;
    }
    Arm(Deadline::kIdle, core_.limits.idleTimeout);
    Read();
  }

  // The first byte of a request has come: from now on the whole request has one deadline.
  void BeginRequest() {
    inRequest_ = true;
    Arm(Deadline::kRequest, core_.limits.requestTimeout);
  }

  void Read() {
    const size_t room = buffer_.max_size() - buffer_.size();
    if (room == 0) {  // a chunk's size line without end (see ReadBufferBytes)
      core_.endings.Add("with a line over " + std::to_string(buffer_.max_size()) + " bytes");
      Respond(AnswerParseError(beast::http::error::header_limit, core_.stats));
      return;
    }
    socket_.async_read_some(
        buffer_.prepare(std::min(room, kReadChunk)),
        [self = shared_from_this()](const error_code& ec, size_t n) { self->OnRead(ec, n); });
  }

  void OnRead(const error_code& ec, size_t n) {
    if (closed_) return;
    if (ec) {  // the peer has closed, or the socket failed
      Close();
      return;
    }
    buffer_.commit(n);
    if (!inRequest_) BeginRequest();
    Parse();
  }

  void Parse() {
    for (;;) {
      error_code ec;
      const size_t used = parser_->put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == beast::http::error::need_more) {
        Read();
        return;
      }
      if (ec) {
        if (ec == beast::http::error::header_limit || ec == beast::http::error::body_limit)
          core_.endings.Add(
              ec == beast::http::error::header_limit
                  ? "with a head over " + std::to_string(core_.limits.maxHeadBytes) + " bytes or " +
                        std::to_string(core_.limits.maxHeaderFields) + " fields"
                  : "with a body over " + std::to_string(core_.limits.maxBodyBytes) + " bytes");
        Respond(AnswerParseError(ec, core_.stats));
        return;
      }
      if (parser_->is_done()) {
        std::string refusal;
        Answer a = AnswerRequest(
            *parser_, Exchange{core_.handler, core_.limits, peer_, local_, core_.stats}, &refusal);
        if (!refusal.empty()) core_.endings.Add(refusal);
        Respond(std::move(a));
        return;
      }
      if (used == 0) {
        Read();
        return;
      }
    }
  }

  void Respond(Answer answer) {
    answering_ = true;
    answer_ = std::move(answer);
    beast::http::async_write(
        socket_, answer_,
        [self = shared_from_this()](const error_code& ec, size_t) { self->OnWritten(ec); });
  }

  void OnWritten(const error_code& ec) {
    if (closed_) return;
    if (ec) {
      Close();
      return;
    }
    core_.stats.answered.fetch_add(1, std::memory_order_relaxed);
    if (!answer_.keep_alive()) {
      Linger();
      return;
    }
    answer_ = {};
    WaitForRequest();
  }

  // After an answer that ends the connection: our side is shut, and what the peer still sends
  // is read and dropped for a moment, so that its unread bytes do not make the close a reset
  // that would discard the answer before the peer has read it.
  void Linger() {
    answering_ = false;  // nothing more for it: it may make room for a new connection
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    Arm(Deadline::kLinger, kLingerTime);
    lingerLeft_ = kLingerBytes;
    Drain();
  }

  void Drain() {
    socket_.async_read_some(asio::buffer(drain_),
                            [self = shared_from_this()](const error_code& ec, size_t n) {
                              if (self->closed_) return;
                              if (ec || n >= self->lingerLeft_) {
                                self->Close();
                                return;
                              }
                              self->lingerLeft_ -= n;
                              self->Drain();
                            });
  }

  void Arm(Deadline kind, std::chrono::milliseconds after) {
    deadline_ = kind;
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this(), armed = ++armed_](const error_code& ec) {
      if (ec || armed != self->armed_ || self->closed_) return;
      self->OnDeadline();
    });
  }

  void OnDeadline() {
    if (deadline_ == Deadline::kLinger) {
      // The peer had its moment to read the answer.
    } else if (deadline_ == Deadline::kIdle) {
      core_.stats.idleTimeouts.fetch_add(1, std::memory_order_relaxed);
    } else {
      core_.stats.requestTimeouts.fetch_add(1, std::memory_order_relaxed);
      core_.endings.Add("not done within " + Seconds(core_.limits.requestTimeout));
    }
    Close();
  }

  ServerCore& core_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  beast::flat_buffer buffer_;
  const std::string peer_;
  const asio::ip::address local_;
  std::optional<RequestParser> parser_;
  Answer answer_;
  Deadline deadline_ = Deadline::kIdle;
  std::array<char, kReadChunk> drain_{};
  size_t lingerLeft_ = 0;
  uint64_t armed_ = 0;  // the timer's current wait; an older one that fires does nothing
  bool inRequest_ = false;
  bool answering_ = false;
  bool closed_ = false;
  bool registered_ = false;
  std::list<Connection*>::iterator at_;
  Clock::time_point waitingSince_{};
};

// A listening socket and the timer that spaces out its accepts while descriptors are short.
struct Listener {
  Listener(asio::io_context& io) : acceptor(io), backoff(io) {}
  tcp::acceptor acceptor;
  asio::steady_timer backoff;
};

}  // namespace

struct HttpServer::Impl {
  // Declared first, destroyed last: connections unregister from it as the io_context goes.
  ServerCore core;
  std::unique_ptr<asio::io_context> io;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::unique_ptr<asio::steady_timer> reportTimer;
  std::thread thread;
  std::atomic<bool> active{false};
  bool reportedAcceptError = false;

  // Opens, binds and listens; false with `ec` when it cannot.
  bool Listen(Listener& l, const asio::ip::address& address, uint16_t port, error_code& ec) {
    const tcp::endpoint endpoint(address, port);
    l.acceptor.open(endpoint.protocol(), ec);
    if (ec) return false;
    SetListenerOptions(l.acceptor);
    if (address.is_v6()) l.acceptor.set_option(asio::ip::v6_only(!address.is_unspecified()), ec);
    if (!ec) l.acceptor.bind(endpoint, ec);
    if (!ec) l.acceptor.listen(kBacklog, ec);
    if (ec) {
      error_code ignored;
      l.acceptor.close(ignored);
    }
    return !ec;
  }

  void AcceptNext(Listener& l) {
    l.acceptor.async_accept([this, &l](const error_code& ec, tcp::socket s) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        // Out of descriptors or memory: the connection stays queued until there is room.
        if (!reportedAcceptError) core.Log("HttpServer: accept failed: " + ec.message());
        reportedAcceptError = true;
        l.backoff.expires_after(kAcceptBackoff);
        l.backoff.async_wait([this, &l](const error_code& e) {
          if (!e) AcceptNext(l);
        });
        return;
      }
      reportedAcceptError = false;
      Admit(std::move(s));
      AcceptNext(l);
    });
  }

  void Refuse(tcp::socket& s, std::atomic<uint64_t>& counter, const std::string& reason) {
    counter.fetch_add(1, std::memory_order_relaxed);  // counted before the peer can see it
    error_code ignored;
    s.close(ignored);
    core.refusals.Add(reason);
  }

  // Closes the connection that has waited longest for a request of its own, among those of the
  // address that holds the most connections; false when every connection is being answered.
  bool MakeRoom() {
    std::map<std::string, size_t> held;
    for (const Connection* c : core.open) ++held[c->Peer()];
    Connection* chosen = nullptr;
    for (Connection* c : core.open) {
      if (!c->Waiting()) continue;
      if (!chosen || held[c->Peer()] > held[chosen->Peer()] ||
          (held[c->Peer()] == held[chosen->Peer()] && c->WaitingSince() < chosen->WaitingSince()))
        chosen = c;
    }
    if (!chosen) return false;
    core.stats.closedForRoom.fetch_add(1, std::memory_order_relaxed);
    core.refusals.Add("closed to make room for a new one");
    chosen->Close();
    return true;
  }

  void Admit(tcp::socket s) {
    error_code ec;
    const tcp::endpoint remote = s.remote_endpoint(ec);
    const tcp::endpoint local = ec ? tcp::endpoint() : s.local_endpoint(ec);
    if (ec) return;  // the peer has gone already; the socket closes with `s`
    const std::string peer = AddressText(remote.address());
    if (!core.limits.allowFrom.Allows(peer)) {
      Refuse(s, core.stats.refusedFilter, "not admitted by AllowFrom");
      return;
    }
    if (core.open.size() >= core.limits.maxConnections && !MakeRoom()) {
      Refuse(
          s, core.stats.refusedLimit,
          "over the limit of " + std::to_string(core.limits.maxConnections) + " open connections");
      return;
    }
    error_code ignored;
    s.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Connection>(core, std::move(s), peer, local.address())->Begin();
  }

  void ReportEachInterval() {
    reportTimer->expires_after(CountedReport::kInterval);
    reportTimer->async_wait([this](const error_code& ec) {
      if (ec) return;
      core.Report(false);
      ReportEachInterval();
    });
  }

  void Run() {
    for (;;) {
      try {
        io->run();
        return;
      } catch (const std::exception& e) {
        core.Log(std::string("HttpServer: ") + e.what());
      } catch (...) {
        core.Log("HttpServer: an unknown error");
      }
    }
  }
};

HttpServer::HttpServer(HttpHandler handler, std::function<void(const std::string&)> log)
    : impl_(std::make_unique<Impl>()) {
  impl_->core.handler = std::move(handler);
  impl_->core.log = std::move(log);
}

// As ~Connection: a failure to stop ends the program.
HttpServer::~HttpServer() {  // NOLINT(bugprone-exception-escape)
  Stop();
}

std::vector<std::string> HttpServer::Start(const std::vector<std::string>& addresses, uint16_t port,
                                           HttpLimits limits) {
  Stop();
  Impl& m = *impl_;
  if (limits.maxConnections > kMaxHttpConnections) {
    m.core.Log("HttpServer: at most " + std::to_string(kMaxHttpConnections) + " connections, not " +
               std::to_string(limits.maxConnections) +
               ": the process keeps no more descriptors for them");
    limits.maxConnections = kMaxHttpConnections;
  }
  limits.maxConnections = std::max<size_t>(1, limits.maxConnections);
  m.core.limits = std::move(limits);
  m.io = std::make_unique<asio::io_context>(1);
  std::vector<std::string> bound;
  bool anyIPv6 = false;
  for (const std::string& address : ListenOrder(addresses)) {
    error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
      m.core.Log("HttpServer: '" + address + "' is not a numeric IP address");
      continue;
    }
    if (anyIPv6 && address == kAnyIPv6) continue;
    auto l = std::make_unique<Listener>(*m.io);
    if (!m.Listen(*l, ip, port, ec)) {
      // Taken by the dual-stack "::" listener of this list: served already.
      if (anyIPv6 && IsIPv4(address) && ec == asio::error::address_in_use) continue;
      m.core.Log("HttpServer: cannot listen on " + address + " port " + std::to_string(port) +
                 ": " + ec.message());
      continue;
    }
    m.listeners.push_back(std::move(l));
    bound.push_back(address);
    anyIPv6 = anyIPv6 || address == kAnyIPv6;
  }
  if (bound.empty()) {
    Stop();
    throw HttpError("no address of the list could be listened on, port " + std::to_string(port));
  }
  for (auto& l : m.listeners) m.AcceptNext(*l);
  m.reportTimer = std::make_unique<asio::steady_timer>(*m.io);
  m.ReportEachInterval();
  try {
    m.thread = std::thread([&m] { m.Run(); });
  } catch (const std::system_error& e) {
    Stop();
    throw HttpError(std::string("could not start the server's thread: ") + e.what());
  }
  m.active = true;
  return bound;
}

void HttpServer::Stop() {
  Impl& m = *impl_;
  if (!m.io) return;
  m.io->stop();
  if (m.thread.joinable()) m.thread.join();
  const std::vector<Connection*> open(m.core.open.begin(), m.core.open.end());
  for (Connection* c : open) c->Close();
  m.listeners.clear();
  m.reportTimer.reset();
  m.io.reset();  // frees the connections with the handlers they had pending
  m.core.Report(true);
  m.active = false;
}

bool HttpServer::Active() const {
  return impl_->active;
}

size_t HttpServer::ConnectionCount() const {
  return impl_->core.openCount.load(std::memory_order_relaxed);
}

const HttpServerStats& HttpServer::Stats() const {
  return impl_->core.stats;
}

}  // namespace platform::http
