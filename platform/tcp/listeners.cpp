/*
 * Binds IPv4 first and then asks for the same port on IPv6, so both families share one number. The
 * IPv4 socket decides the outcome: without it the call throws, while a failed IPv6 bind leaves a
 * list of one socket.
 */
#include "platform/tcp/listeners.h"

#include <cerrno>

#include "platform/sys/sys.h"
#include "platform/tcp/tcp_server.h"

namespace platform::tcp::detail {
namespace {

// Free ports tried for port 0 when the IPv6 side of the one the system gave is taken.
constexpr int kFreePortAttempts = 8;

}  // namespace

Listeners ListenOnEveryAddress(uint16_t wantedPort,
                               const std::function<void(const std::string&)>& log) {
  for (int attempt = 1;; ++attempt) {
    int err = 0;
    const io::Socket v4 = io::Listen(io::Family::kIPv4, wantedPort, err);
    if (v4 == io::kNoSocket) {
      throw TcpError("Could not bind socket to port " + std::to_string(wantedPort) + ". " +
                     sys::SysErrorMessage(err));
    }
    Listeners l{{v4}, io::LocalPort(v4)};
    const io::Socket v6 = io::Listen(io::Family::kIPv6, l.port, err);
    if (v6 != io::kNoSocket) {
      l.sockets.push_back(v6);
      return l;
    }
    // The IPv4 socket must be closed before the next round, or each try would leave one open.
    // Attempts 1 to 7 may retry; the eighth falls through, logs the error and returns IPv4 alone.
    if (err == EADDRINUSE && wantedPort == 0 && attempt < kFreePortAttempts) {
      io::Close(v4);
      continue;
    }
    if (err != EAFNOSUPPORT && err != EADDRNOTAVAIL) {
      log("TcpServer: listening on IPv4 only, port " + std::to_string(l.port) + ": " +
          sys::SysErrorMessage(err));
    }
    return l;
  }
}

void CloseListeners(Listeners& l) {
  for (io::Socket s : l.sockets) io::Close(s);
  l.sockets.clear();
}

}  // namespace platform::tcp::detail
