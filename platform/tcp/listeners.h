#pragma once
// The listening sockets of one port: every local IPv4 address, and every IPv6 address where the
// system has IPv6. The thread that starts the server; throws TcpError.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/tcp/socket_io.h"

namespace platform::tcp::detail {

struct Listeners {
  std::vector<io::Socket> sockets;  // IPv4 first
  uint16_t port = 0;                // the port listened on
};

// Listens on `wantedPort` (0: a free port, the same for both families; should the IPv6 side of
// the port the system gave be taken, another is tried a few times). Throws TcpError with a
// readable message ("Could not bind socket to port 7000. Address already in use") when it cannot
// listen on IPv4; without IPv6 it listens on IPv4 alone, and logs why unless the system simply
// has no IPv6.
Listeners ListenOnEveryAddress(uint16_t wantedPort,
                               const std::function<void(const std::string&)>& log);

// Closes every socket of `l`.
void CloseListeners(Listeners& l);

}  // namespace platform::tcp::detail
