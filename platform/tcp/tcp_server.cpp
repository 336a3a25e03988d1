#include "platform/tcp/tcp_server.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/sys/sys.h"
#include "platform/tcp/line_framing.h"
#include "platform/tcp/process_limits.h"
#include "platform/tcp/socket_io.h"

namespace platform::tcp {
namespace {

// Virtual size of a connection thread's stack. Only the pages a handler touches become
// resident, so an idle connection costs far less than this; the rest leaves room for name
// lookups made on the connection's thread.
constexpr size_t kConnectionStackSize = size_t{128} * 1024;
// How long the listener sleeps after accept() ran out of descriptors or memory.
constexpr int kAcceptBackoffMs = 100;
// How often an idle listener joins the threads of connections that have ended.
constexpr int kReapIntervalMs = 1000;
constexpr size_t kReadChunk = 4096;
// Refusals are reported at most this often.
constexpr std::chrono::seconds kRefusalReportInterval{1};
// Keepalive: the first probe after a minute of silence, then one every 10 s; six unanswered
// probes, or data unacknowledged for two minutes, end the connection.
constexpr io::KeepAlive kKeepAlive{60, 10, 6, 120000};

using Clock = std::chrono::steady_clock;

std::string Errno(int err) {
  return sys::SysErrorMessage(err);
}

std::string Seconds(std::chrono::milliseconds d) {
  const auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Waits until `s` can be read (or written) or `deadline` has passed (never, when it is empty);
// a shut-down socket counts as ready. False on time-out.
bool WaitReady(io::Socket s, bool write, const std::optional<Clock::time_point>& deadline,
               const std::atomic<bool>& closed) {
  const int slice = io::ShutdownCheckMs();
  for (;;) {
    if (closed.load()) return true;
    int timeout = -1;
    if (deadline) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<int64_t>(left, INT32_MAX));
    }
    if (slice >= 0 && (timeout < 0 || timeout > slice)) timeout = slice;
    io::PollItem item{s, write};
    int err = 0;
    const int r = io::Poll(&item, 1, timeout, err);
    if (r > 0 || (r < 0 && err != EINTR)) return true;  // a failure shows in the next call
    if (r == 0 && deadline && Clock::now() >= *deadline) return false;
  }
}

// What a connection needs of its server besides its socket.
struct ConnectionContext {
  std::chrono::milliseconds lineTimeout;
  std::chrono::milliseconds writeTimeout;
  TcpServerStats* stats;
  std::function<void(const std::string&)> log;
};

class ServerConnection final : public Connection {
 public:
  ServerConnection(io::Socket socket, std::string peer, ConnectionContext context)
      : socket_(socket), peer_(std::move(peer)), context_(std::move(context)) {}
  ~ServerConnection() override { io::Close(socket_); }

  bool ReadLine(std::string& line) override {
    line.clear();
    for (;;) {
      if (closed_.load()) return false;
      switch (in_.Next(line, kMaxLineLength)) {
        case detail::LineAssembler::Result::kLine:
          lineBegan_.reset();
          return true;
        case detail::LineAssembler::Result::kTooLong:
          line.clear();
          Close();
          return false;
        case detail::LineAssembler::Result::kNeedMore:
          break;
      }
      // Bytes of a line are waiting: the line began with the receive that brought them. Between
      // lines the wait has no end.
      if (in_.Pending() > 0 && !lineBegan_) lineBegan_ = lastReceive_;
      std::optional<Clock::time_point> deadline;
      if (lineBegan_ && context_.lineTimeout.count() > 0)
        deadline = *lineBegan_ + context_.lineTimeout;
      if (!WaitReady(socket_, false, deadline, closed_)) {
        context_.stats->lineTimeouts.fetch_add(1, std::memory_order_relaxed);
        Close();
        context_.log("TcpServer: the line from " + peer_ + " did not end within " +
                     Seconds(context_.lineTimeout) + "; connection closed");
        return false;
      }
      char* room = in_.Reserve(kReadChunk);
      int err = 0;
      const long n = io::Receive(socket_, room, kReadChunk, err);
      if (n > 0) {
        lastReceive_ = Clock::now();
        in_.Commit(static_cast<size_t>(n));
      } else if (n < 0 && (err == EINTR || err == EAGAIN || err == EWOULDBLOCK)) {
        continue;
      } else {
        // The peer closed (an unfinished last line is dropped), a read failed, or Close()
        // shut the socket down under us.
        line.clear();
        Close();
        return false;
      }
    }
  }

  bool WriteLine(std::string_view line) override {
    if (closed_.load()) return false;
    const std::string wire = detail::WireLine(line);
    std::optional<Clock::time_point> deadline;
    if (context_.writeTimeout.count() > 0) deadline = Clock::now() + context_.writeTimeout;
    size_t sent = 0;
    while (sent < wire.size()) {
      int err = 0;
      const long n = io::Send(socket_, wire.data() + sent, wire.size() - sent, err);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && err == EINTR) continue;
      if (n < 0 && (err == EAGAIN || err == EWOULDBLOCK)) {
        // The peer reads nothing: its window and our buffer are full.
        if (WaitReady(socket_, true, deadline, closed_)) continue;
        context_.stats->writeTimeouts.fetch_add(1, std::memory_order_relaxed);
        Close();
        context_.log("TcpServer: a reply to " + peer_ + " could not be written within " +
                     Seconds(context_.writeTimeout) + "; connection closed");
        return false;
      }
      Close();
      return false;
    }
    return true;
  }

  // Only shuts the socket down: a read or write blocked on the connection's thread returns at
  // once, and the descriptor stays valid until that thread has finished with it.
  void Close() override {
    if (!closed_.exchange(true)) io::Shutdown(socket_);
  }

  bool Connected() const override { return !closed_.load(); }
  std::string PeerIP() const override { return peer_; }

  pthread_t thread{};
  bool detached = false;  // its thread stopped the server and was detached, not to be joined

 private:
  const io::Socket socket_;
  const std::string peer_;
  const ConnectionContext context_;
  std::atomic<bool> closed_{false};
  detail::LineAssembler in_;
  Clock::time_point lastReceive_{};
  std::optional<Clock::time_point> lineBegan_;  // first byte of the unfinished line
};

// Counts the refused connections of the listener's thread and reports them at most once per
// interval.
class RefusalReport {
 public:
  enum Reason { kLimit, kFilter, kDescriptors, kReasons };

  void Add(Reason r) { ++pending_[r]; }
  // The report line when one is due (or `now` is empty: the last one), else empty; a report
  // restarts the counts.
  std::string Due(std::optional<Clock::time_point> now, size_t limit) {
    const uint64_t total = pending_[kLimit] + pending_[kFilter] + pending_[kDescriptors];
    if (total == 0 || (now && *now - last_ < kRefusalReportInterval)) return {};
    all_ += total;
    // The running total also keeps two equal reports from looking like one repeated line.
    std::string text = "TcpServer: refused " + std::to_string(total) + " connection" +
                       (total == 1 ? "" : "s") + " (" + std::to_string(all_) + " in all):";
    const char* sep = " ";
    auto part = [&](Reason r, const std::string& what) {
      if (pending_[r] == 0) return;
      text += sep + std::to_string(pending_[r]) + " " + what;
      sep = ", ";
    };
    part(kLimit, "over the limit of " + std::to_string(limit) + " open connections");
    part(kFilter, "not admitted by AllowFrom");
    part(kDescriptors, "for want of a free descriptor");
    pending_ = {};
    if (now) last_ = *now;
    return text;
  }

 private:
  std::array<uint64_t, kReasons> pending_{};
  uint64_t all_ = 0;
  Clock::time_point last_{};
};

}  // namespace

struct TcpServer::Impl {
  explicit Impl(ServerHandlers h) : handlers(std::move(h)) {}

  const ServerHandlers handlers;

  mutable std::mutex mu;
  std::condition_variable ended;  // a connection left `live`
  std::unordered_set<ServerConnection*> live;
  std::vector<pthread_t> finished;  // threads of ended connections, still to be joined
  std::function<int()> threadStartHook;
  TcpServerStats stats;

  // Owned by the thread that calls Start() and Stop().
  TcpServerLimits configured;
  // Copied from `configured` by Start(); read by the listener's thread, which runs only
  // between Start() and Stop().
  TcpServerLimits limits;
  size_t effectiveMax = limits.maxConnections;
  std::vector<io::Socket> listeners;
  std::unique_ptr<io::Wakeup> wakeup;
  std::thread acceptThread;
  std::atomic<bool> active{false};
  std::atomic<uint16_t> port{0};

  void Log(const std::string& text) const {
    if (!handlers.log) return;
    try {
      handlers.log(text);
    } catch (...) {
      // A failing log must not take the server down with it.
    }
  }

  // Runs one handler; an escaping exception closes the connection and is logged.
  void Guarded(const std::function<void(Connection&)>& handler, const char* name,
               ServerConnection& c) {
    try {
      handler(c);
    } catch (const std::exception& e) {
      c.Close();
      Log(std::string("TcpServer: ") + name + " of " + c.PeerIP() + " failed: " + e.what());
    } catch (...) {
      c.Close();
      Log(std::string("TcpServer: ") + name + " of " + c.PeerIP() + " failed");
    }
  }

  void RunConnection(ServerConnection* c) {
    if (handlers.onConnect) Guarded(handlers.onConnect, "connect", *c);
    while (c->Connected()) {
      if (handlers.onExecute) {
        Guarded(handlers.onExecute, "execute", *c);
      } else {
        std::string ignored;
        c->ReadLine(ignored);
      }
    }
    if (handlers.onDisconnect) Guarded(handlers.onDisconnect, "disconnect", *c);
    {
      std::lock_guard lock(mu);
      live.erase(c);
      if (!c->detached) finished.push_back(c->thread);
      ended.notify_all();
    }
    delete c;
  }

  static void* ThreadMain(void* arg) {
    auto* start = static_cast<std::pair<Impl*, ServerConnection*>*>(arg);
    auto [self, c] = *start;
    delete start;
    self->RunConnection(c);
    return nullptr;
  }

  void JoinFinished() {
    std::vector<pthread_t> done;
    {
      std::lock_guard lock(mu);
      done.swap(finished);
    }
    for (pthread_t t : done) pthread_join(t, nullptr);
  }

  // Taken by Start(), then the listener's thread's own until the thread ends.
  io::DescriptorReserve reserve;  // so that a waiting connection can be taken and closed at EMFILE
  RefusalReport refusals;

  void KeepReserve() { reserve.Keep(); }
  void ReleaseReserve() { reserve.Release(); }

  // Logs the refusals when a report is due. The reserve descriptor is given up for the moment
  // of the log line, so that the line reaches the log's file even while every other descriptor
  // is taken.
  void ReportRefusals(bool last = false) {
    const std::string text =
        refusals.Due(last ? std::nullopt : std::optional(Clock::now()), effectiveMax);
    if (text.empty()) return;
    ReleaseReserve();
    Log(text);
    KeepReserve();
  }

  void Refuse(io::Socket s, RefusalReport::Reason reason, std::atomic<uint64_t>& counter) {
    counter.fetch_add(1, std::memory_order_relaxed);  // counted before the peer can see it
    io::Close(s);
    refusals.Add(reason);
    ReportRefusals();
  }

  enum class Drain { kRefused, kQueueEmpty, kNoDescriptor };
  // accept() found no free descriptor (it says so even when no connection waits): give up the
  // reserve, take the waiting connection off the queue and close it at once. kNoDescriptor when
  // even that found none (no reserve, or another thread took the freed descriptor first).
  Drain RefuseForWantOfDescriptors(io::Socket listener) {
    if (!reserve.Held()) return Drain::kNoDescriptor;
    ReleaseReserve();
    std::string ignored;
    int err = 0;
    const io::Socket s = io::Accept(listener, ignored, err);
    if (s != io::kNoSocket) {
      stats.refusedDescriptors.fetch_add(1, std::memory_order_relaxed);
      io::Close(s);
      refusals.Add(RefusalReport::kDescriptors);
      // Logged while the reserve is still given up.
      const std::string text = refusals.Due(Clock::now(), effectiveMax);
      if (!text.empty()) Log(text);
    }
    KeepReserve();
    if (s != io::kNoSocket) return Drain::kRefused;
    return err == EAGAIN || err == EWOULDBLOCK ? Drain::kQueueEmpty : Drain::kNoDescriptor;
  }

  // Admits or refuses a connection that accept() gave.
  void Admit(io::Socket fd, std::string ip) {
    if (limits.refuseAll || !limits.allowFrom.Allows(ip)) {
      Refuse(fd, RefusalReport::kFilter, stats.refusedFilter);
      return;
    }
    size_t open;
    {
      std::lock_guard lock(mu);
      open = live.size();
    }
    if (open >= effectiveMax) {
      Refuse(fd, RefusalReport::kLimit, stats.refusedLimit);
      return;
    }
    StartConnection(fd, std::move(ip));
  }

  void StartConnection(io::Socket fd, std::string ip) {
    io::SetNoDelay(fd);
    io::SetKeepAlive(fd, kKeepAlive);
    auto* c =
        new ServerConnection(fd, std::move(ip),
                             ConnectionContext{limits.lineTimeout, limits.writeTimeout, &stats,
                                               [this](const std::string& text) { Log(text); }});
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kConnectionStackSize);
    int err = 0;
    {
      // Held across the creation so that the new thread, which takes the lock before it ends,
      // always finds its own handle recorded.
      std::lock_guard lock(mu);
      if (threadStartHook) err = threadStartHook();
      if (err == 0) {
        auto* start = new std::pair<Impl*, ServerConnection*>(this, c);
        err = pthread_create(&c->thread, &attr, &Impl::ThreadMain, start);
        if (err == 0) {
          live.insert(c);
        } else {
          delete start;
        }
      }
    }
    pthread_attr_destroy(&attr);
    if (err != 0) {
      Log("TcpServer: could not start a thread for the connection from " + c->PeerIP() + ": " +
          Errno(err) + "; connection closed");
      c->Close();
      delete c;
    }
  }

  void AcceptLoop(std::vector<io::Socket> fds, io::Socket wake) {
    std::vector<io::PollItem> polls;
    for (io::Socket fd : fds) polls.push_back({fd});
    polls.push_back({wake});
    bool reportedShortage = false;
    // However the loop ends, the refusals not yet reported are, and the reserve goes.
    struct EndGuard {
      Impl* self;
      ~EndGuard() {
        self->ReportRefusals(true);
        self->ReleaseReserve();
      }
    } endGuard{this};
    for (;;) {
      int pollError = 0;
      int ready = io::Poll(polls.data(), polls.size(), kReapIntervalMs, pollError);
      JoinFinished();
      KeepReserve();
      ReportRefusals();
      if (ready < 0 && pollError != EINTR) {
        Log("TcpServer: poll failed: " + Errno(pollError));
        return;
      }
      if (polls.back().ready) return;  // Stop()
      bool shortage = false;
      for (size_t i = 0; i + 1 < polls.size(); ++i) {
        if (!polls[i].ready) continue;
        // Take what the backlog holds, a bounded batch at a time.
        for (int batch = 0; batch < 64 && !shortage; ++batch) {
          std::string peer;
          int err = 0;
          const io::Socket fd = io::Accept(polls[i].socket, peer, err);
          if (fd != io::kNoSocket) {
            reportedShortage = false;
            Admit(fd, std::move(peer));
            continue;
          }
          if (err == EMFILE || err == ENFILE) {
            const Drain d = RefuseForWantOfDescriptors(polls[i].socket);
            if (d == Drain::kRefused) continue;
            if (d == Drain::kQueueEmpty) break;
          }
          if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            shortage = true;
            if (!reportedShortage) Log("TcpServer: accept failed: " + Errno(err));
            reportedShortage = true;
          } else if (err == EAGAIN || err == EWOULDBLOCK) {
            break;
          } else if (err != EINTR && err != ECONNABORTED && err != EPROTO) {
            Log("TcpServer: accept failed: " + Errno(err));
            break;
          }
        }
      }
      if (shortage) {
        // Waiting connections stay in the backlog until descriptors are free again.
        io::PollItem w{wake};
        int err = 0;
        if (io::Poll(&w, 1, kAcceptBackoffMs, err) > 0) return;
      }
    }
  }

  // The connection limit the process can keep, logged when it is below the configured one.
  void SettleConnectionLimit() {
    limits = configured;
    const std::string raised = RaiseOpenFileLimit();
    if (!raised.empty()) Log(raised);
    const ConnectionCapacity capacity = ProcessConnectionCapacity();
    effectiveMax = std::max<size_t>(1, limits.maxConnections);
    if (capacity.connections < effectiveMax) {
      Log("TcpServer: MaxConnections " + std::to_string(effectiveMax) + " lowered to " +
          std::to_string(capacity.connections) + ": " + capacity.reason);
      effectiveMax = capacity.connections;
    }
  }

  void Start(uint16_t wantedPort) {
    SettleConnectionLimit();
    // With port 0 the IPv6 listener takes the port that the system gave the IPv4 one; should
    // that port be taken on IPv6, another free port is tried a few times.
    constexpr int kAttempts = 8;
    for (int attempt = 0;; ++attempt) {
      int err = 0;
      const io::Socket v4 = io::Listen(io::Family::kIPv4, wantedPort, err);
      if (v4 == io::kNoSocket) {
        throw TcpError("Could not bind socket to port " + std::to_string(wantedPort) + ". " +
                       Errno(err));
      }
      const uint16_t chosen = io::LocalPort(v4);
      const io::Socket v6 = io::Listen(io::Family::kIPv6, chosen, err);
      if (v6 == io::kNoSocket && err == EADDRINUSE && wantedPort == 0 && attempt + 1 < kAttempts) {
        io::Close(v4);
        continue;
      }
      if (v6 == io::kNoSocket && err != EAFNOSUPPORT && err != EADDRNOTAVAIL) {
        Log("TcpServer: listening on IPv4 only, port " + std::to_string(chosen) + ": " +
            Errno(err));
      }
      listeners = {v4};
      if (v6 != io::kNoSocket) listeners.push_back(v6);
      port = chosen;
      break;
    }
    wakeup = std::make_unique<io::Wakeup>();
    try {
      if (!wakeup->Ok()) throw TcpError("Could not start the listener. " + Errno(errno));
      // Taken before the listener runs, while descriptors are surely free.
      KeepReserve();
      acceptThread = std::thread(&Impl::AcceptLoop, this, listeners, wakeup->ReadEnd());
    } catch (const std::system_error& e) {
      CloseListeners();
      throw TcpError(std::string("Could not start the listener. ") + e.what());
    } catch (...) {
      CloseListeners();
      throw;
    }
    active = true;
  }

  void CloseListeners() {
    for (io::Socket fd : listeners) io::Close(fd);
    listeners.clear();
    wakeup.reset();
    ReleaseReserve();  // the listener's thread has ended or never ran
  }

  void Stop() {
    if (acceptThread.joinable()) {
      wakeup->Signal();
      acceptThread.join();
    }
    CloseListeners();
    active = false;
    const pthread_t self = pthread_self();
    bool selfIsConnection = false;
    {
      std::unique_lock lock(mu);
      for (ServerConnection* c : live) {
        c->Close();
        if (pthread_equal(c->thread, self)) selfIsConnection = c->detached = true;
      }
      // A handler that stops its own server cannot wait for its own end.
      ended.wait(lock, [&] { return live.size() <= (selfIsConnection ? 1u : 0u); });
    }
    JoinFinished();
    if (selfIsConnection) {
      pthread_detach(self);
    }
  }
};

TcpServer::TcpServer(ServerHandlers handlers)
    : impl_(std::make_unique<Impl>(std::move(handlers))) {}

TcpServer::~TcpServer() {
  Stop();
}

void TcpServer::Start(uint16_t port) {
  Stop();
  impl_->Start(port);
}

void TcpServer::Stop() {
  impl_->Stop();
}

bool TcpServer::Active() const {
  return impl_->active;
}

uint16_t TcpServer::Port() const {
  return impl_->port;
}

size_t TcpServer::ConnectionCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->live.size();
}

void TcpServer::SetLimits(TcpServerLimits limits) {
  impl_->configured = std::move(limits);
}

size_t TcpServer::EffectiveMaxConnections() const {
  return impl_->effectiveMax;
}

const TcpServerStats& TcpServer::Stats() const {
  return impl_->stats;
}

void TcpServer::SetThreadStartHook(std::function<int()> hook) {
  std::lock_guard lock(impl_->mu);
  impl_->threadStartHook = std::move(hook);
}

}  // namespace platform::tcp
