#include "platform/tcp/tcp_server.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/sys/sys.h"
#include "platform/tcp/accept_errors.h"
#include "platform/tcp/connection_set.h"
#include "platform/tcp/listeners.h"
#include "platform/tcp/process_limits.h"
#include "platform/tcp/refusals.h"
#include "platform/tcp/server_connection.h"
#include "platform/tcp/socket_io.h"

namespace platform::tcp {
namespace {

using detail::RefusalReport;
using detail::ServerConnection;

// How long the listener waits after accept() ran out of descriptors or memory.
constexpr int kAcceptBackoffMs = 100;
// How often an idle listener joins the threads of connections that have ended.
constexpr int kReapIntervalMs = 1000;
// Connections taken from one listener's backlog before the other listener and the stop signal
// get their turn.
constexpr int kAcceptBatch = 64;
// Keepalive: the first probe after a minute of silence, then one every 10 s; six unanswered
// probes, or data unacknowledged for two minutes, end the connection.
constexpr io::KeepAlive kKeepAlive{60, 10, 6, 120000};

std::string Errno(int err) {
  return sys::SysErrorMessage(err);
}

}  // namespace

struct TcpServer::Impl final : detail::ConnectionSet::Server {
  explicit Impl(ServerHandlers h)
      : handlers(std::move(h)),
        connections(*this),
        refusals(stats, [this](const std::string& text) { Log(text); }) {}

  const ServerHandlers handlers;
  TcpServerStats stats;
  detail::ConnectionSet connections;

  // Owned by the thread that calls Start() and Stop().
  TcpServerLimits configured;
  // Copied from `configured` by Start(); read by the listener's thread, which runs only
  // between Start() and Stop().
  TcpServerLimits limits;
  size_t effectiveMax = limits.maxConnections;
  detail::Listeners listeners;
  std::unique_ptr<io::Wakeup> wakeup;
  std::thread acceptThread;
  std::atomic<bool> active{false};
  std::atomic<uint16_t> port{0};
  // Taken by Start(), then the listener's thread's own until the thread ends.
  detail::Refusals refusals;
  bool shortageLogged = false;  // the last accept failed for want of descriptors or memory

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

  // A connection's thread: its handlers, from the connect to the disconnect.
  void Serve(ServerConnection& c) override {
    if (handlers.onConnect) Guarded(handlers.onConnect, "connect", c);
    while (c.Connected()) {
      if (handlers.onExecute) {
        Guarded(handlers.onExecute, "execute", c);
      } else {
        std::string ignored;
        c.ReadLine(ignored);
      }
    }
    if (handlers.onDisconnect) Guarded(handlers.onDisconnect, "disconnect", c);
  }

  // Admits or refuses a connection that accept() gave.
  void Admit(io::Socket s, std::string peer) {
    if (limits.refuseAll || !limits.allowFrom.Allows(peer)) {
      refusals.Refuse(s, RefusalReport::kFilter);
    } else if (connections.Count() >= effectiveMax) {
      refusals.Refuse(s, RefusalReport::kLimit);
    } else {
      StartConnection(s, std::move(peer));
    }
  }

  void StartConnection(io::Socket s, std::string peer) {
    io::SetNoDelay(s);
    io::SetKeepAlive(s, kKeepAlive);
    const std::string who = peer;
    const int err = connections.Launch(
        s, std::move(peer),
        detail::ConnectionContext{limits.lineTimeout, limits.writeTimeout, &stats,
                                  [this](const std::string& text) { Log(text); }});
    if (err != 0) {
      Log("TcpServer: could not start a thread for the connection from " + who + ": " + Errno(err) +
          "; connection closed");
    }
  }

  // Takes what one listener's backlog holds, a bounded batch at a time. False when accept()
  // ran short of descriptors or memory: the loop backs off.
  bool AcceptBatch(io::Socket listener) {
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
      io::Accepted a = io::Accept(listener);
      if (a.socket != io::kNoSocket) {
        shortageLogged = false;
        Admit(a.socket, std::move(a.peer));
        continue;
      }
      AcceptAction action = AcceptActionOf(a.error);
      if (action == AcceptAction::kUseReserve)
        action = refusals.RefuseForWantOfDescriptors(listener);
      switch (action) {
        case AcceptAction::kRetry:
          continue;
        case AcceptAction::kStopAndLog:
          Log("TcpServer: accept failed: " + Errno(a.err));
          return true;
        case AcceptAction::kBackOff:
          if (!shortageLogged) Log("TcpServer: accept failed: " + Errno(a.err));
          shortageLogged = true;
          return false;
        case AcceptAction::kStop:
        case AcceptAction::kUseReserve:  // not left after the reserve was used
          return true;
      }
    }
    return true;
  }

  // The listener's thread: waits on the listeners and the stop signal, and takes the waiting
  // connections; while it waits, it joins the threads of ended connections and reports
  // refusals.
  void AcceptLoop(std::vector<io::Socket> sockets, io::Socket wake) {
    std::vector<io::PollItem> polls;
    for (io::Socket s : sockets) polls.push_back({s});
    polls.push_back({wake});
    shortageLogged = false;
    // However the loop ends, the refusals not yet reported are, and the reserve goes.
    struct EndGuard {
      detail::Refusals& refusals;
      ~EndGuard() {
        refusals.Report(true);
        refusals.ReleaseReserve();
      }
    } endGuard{refusals};
    for (;;) {
      int pollError = 0;
      const int ready = io::Poll(polls.data(), polls.size(), kReapIntervalMs, pollError);
      connections.JoinFinished();
      refusals.KeepReserve();
      refusals.Report();
      if (ready < 0 && pollError != EINTR) {
        Log("TcpServer: poll failed: " + Errno(pollError));
        return;
      }
      if (polls.back().ready) return;  // Stop()
      bool shortage = false;
      for (size_t i = 0; i + 1 < polls.size() && !shortage; ++i)
        shortage = polls[i].ready && !AcceptBatch(polls[i].socket);
      // Waiting connections stay in the backlog until descriptors are free again.
      if (shortage && SignalledWithin(wake, kAcceptBackoffMs)) return;
    }
  }

  // True when Stop() signalled `wake` within `ms`.
  static bool SignalledWithin(io::Socket wake, int ms) {
    io::PollItem w{wake};
    int err = 0;
    return io::Poll(&w, 1, ms, err) > 0;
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
    refusals.SetLimit(effectiveMax);
  }

  void Start(uint16_t wantedPort) {
    SettleConnectionLimit();
    listeners =
        detail::ListenOnEveryAddress(wantedPort, [this](const std::string& text) { Log(text); });
    port = listeners.port;
    wakeup = std::make_unique<io::Wakeup>();
    try {
      if (!wakeup->Ok()) throw TcpError("Could not start the listener. " + Errno(errno));
      // Taken before the listener runs, while descriptors are surely free.
      refusals.KeepReserve();
      acceptThread = std::thread(&Impl::AcceptLoop, this, listeners.sockets, wakeup->ReadEnd());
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
    detail::CloseListeners(listeners);
    wakeup.reset();
    refusals.ReleaseReserve();  // the listener's thread has ended or never ran
  }

  void Stop() {
    if (acceptThread.joinable()) {
      wakeup->Signal();
      acceptThread.join();
    }
    CloseListeners();
    active = false;
    connections.CloseAllAndWait();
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
  return impl_->connections.Count();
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
  impl_->connections.SetStartHook(std::move(hook));
}

}  // namespace platform::tcp
