#include "platform/tcp/tcp_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/sys/sys.h"
#include "platform/tcp/address_text.h"
#include "platform/tcp/line_framing.h"

namespace platform::tcp {
namespace {

// Virtual size of a connection thread's stack. Only the pages a handler touches become
// resident, so an idle connection costs far less than this; the rest leaves room for name
// lookups made on the connection's thread.
constexpr size_t kConnectionStackSize = 128 * 1024;
// How long the listener sleeps after accept() ran out of descriptors or memory.
constexpr int kAcceptBackoffMs = 100;
// How often an idle listener joins the threads of connections that have ended.
constexpr int kReapIntervalMs = 1000;
constexpr size_t kReadChunk = 4096;

std::string Errno(int err) {
  return sys::SysErrorMessage(err);
}

class ServerConnection final : public Connection {
 public:
  ServerConnection(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}
  ~ServerConnection() override { ::close(fd_); }

  bool ReadLine(std::string& line) override {
    line.clear();
    for (;;) {
      if (closed_.load()) return false;
      switch (in_.Next(line, kMaxLineLength)) {
        case detail::LineAssembler::Result::kLine:
          return true;
        case detail::LineAssembler::Result::kTooLong:
          line.clear();
          Close();
          return false;
        case detail::LineAssembler::Result::kNeedMore:
          break;
      }
      char* room = in_.Reserve(kReadChunk);
      ssize_t n = ::recv(fd_, room, kReadChunk, 0);
      if (n > 0) {
        in_.Commit(static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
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
    size_t sent = 0;
    while (sent < wire.size()) {
      ssize_t n = ::send(fd_, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        Close();
        return false;
      }
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Only shuts the socket down: a read or write blocked on the connection's thread returns at
  // once, and the descriptor stays valid until that thread has finished with it.
  void Close() override {
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
  }

  bool Connected() const override { return !closed_.load(); }
  std::string PeerIP() const override { return peer_; }

  pthread_t thread{};
  bool detached = false;  // its thread stopped the server and was detached, not to be joined

 private:
  const int fd_;
  const std::string peer_;
  std::atomic<bool> closed_{false};
  detail::LineAssembler in_;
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
  std::vector<int> listeners;
  int wakeFd = -1;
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

  void StartConnection(int fd, const sockaddr_storage& peer, socklen_t peerLength) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto* c = new ServerConnection(
        fd, detail::AddressText(reinterpret_cast<const sockaddr*>(&peer), peerLength));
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

  void AcceptLoop(std::vector<int> fds, int wake) {
    std::vector<pollfd> polls;
    for (int fd : fds) polls.push_back({fd, POLLIN, 0});
    polls.push_back({wake, POLLIN, 0});
    bool reportedShortage = false;
    for (;;) {
      int ready = ::poll(polls.data(), polls.size(), kReapIntervalMs);
      JoinFinished();
      if (ready < 0 && errno != EINTR) {
        Log("TcpServer: poll failed: " + Errno(errno));
        return;
      }
      if (polls.back().revents != 0) return;  // Stop()
      bool shortage = false;
      for (size_t i = 0; i + 1 < polls.size(); ++i) {
        if (!(polls[i].revents & POLLIN)) continue;
        // Take what the backlog holds, a bounded batch at a time.
        for (int batch = 0; batch < 64 && !shortage; ++batch) {
          sockaddr_storage peer{};
          socklen_t peerLength = sizeof peer;
          int fd =
              ::accept4(polls[i].fd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
          if (fd >= 0) {
            reportedShortage = false;
            StartConnection(fd, peer, peerLength);
            continue;
          }
          int err = errno;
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
        pollfd w{wake, POLLIN, 0};
        if (::poll(&w, 1, kAcceptBackoffMs) > 0) return;
      }
    }
  }

  static int OpenListener(int family, uint16_t wantedPort, int& err) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      err = errno;
      return -1;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_storage addr{};
    socklen_t length;
    if (family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_ANY);
      v4->sin_port = htons(wantedPort);
      length = sizeof *v4;
    } else {
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_any;
      v6->sin6_port = htons(wantedPort);
      length = sizeof *v6;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
      err = errno;
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static uint16_t LocalPort(int fd) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
  }

  void Start(uint16_t wantedPort) {
    // With port 0 the IPv6 listener takes the port that the system gave the IPv4 one; should
    // that port be taken on IPv6, another free port is tried a few times.
    constexpr int kAttempts = 8;
    for (int attempt = 0;; ++attempt) {
      int err = 0;
      int v4 = OpenListener(AF_INET, wantedPort, err);
      if (v4 < 0) {
        throw TcpError("Could not bind socket to port " + std::to_string(wantedPort) + ". " +
                       Errno(err));
      }
      const uint16_t chosen = LocalPort(v4);
      int v6 = OpenListener(AF_INET6, chosen, err);
      if (v6 < 0 && err == EADDRINUSE && wantedPort == 0 && attempt + 1 < kAttempts) {
        ::close(v4);
        continue;
      }
      if (v6 < 0 && err != EAFNOSUPPORT && err != EADDRNOTAVAIL) {
        Log("TcpServer: listening on IPv4 only, port " + std::to_string(chosen) + ": " +
            Errno(err));
      }
      listeners = {v4};
      if (v6 >= 0) listeners.push_back(v6);
      port = chosen;
      break;
    }
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
      if (wakeFd < 0) throw TcpError("Could not start the listener. " + Errno(errno));
      acceptThread = std::thread(&Impl::AcceptLoop, this, listeners, wakeFd);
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
    for (int fd : listeners) ::close(fd);
    listeners.clear();
    if (wakeFd >= 0) ::close(wakeFd);
    wakeFd = -1;
  }

  void Stop() {
    if (acceptThread.joinable()) {
      uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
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

const TcpServerStats& TcpServer::Stats() const {
  return impl_->stats;
}

void TcpServer::SetThreadStartHook(std::function<int()> hook) {
  std::lock_guard lock(impl_->mu);
  impl_->threadStartHook = std::move(hook);
}

}  // namespace platform::tcp
