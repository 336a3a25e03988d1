// A peer that vanished (power, cable) is dropped within about two minutes: the kernel's own view
// of the server's accepted sockets, read through this process's descriptors (Linux: /proc and
// its TCP options).
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <vector>

#include "tests/platform/tcp_test_support.h"

namespace {

using tcptest::EchoServer;
using tcptest::HasIPv6Loopback;
using tcptest::RawClient;

// The descriptors of this process that are connected TCP sockets on local port `port`: the
// server's accepted connections (the listeners are not connected).
std::vector<int> AcceptedSockets(uint16_t port) {
  std::vector<int> found;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  while (const dirent* e = ::readdir(dir)) {
    const int fd = std::atoi(e->d_name);
    sockaddr_storage local{}, peer{};
    socklen_t localLength = sizeof local, peerLength = sizeof peer;
    if (e->d_name[0] == '.' || fd == ::dirfd(dir) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
      continue;
    const uint16_t localPort = local.ss_family == AF_INET
                                   ? ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port)
                                   : ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    if (localPort == port) found.push_back(fd);
  }
  ::closedir(dir);
  return found;
}

int IntOption(int fd, int level, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  return ::getsockopt(fd, level, name, &value, &length) == 0 ? value : -1;
}

// A peer that vanished (power, cable) is dropped within about two minutes: every accepted socket
// probes a silent peer and gives up on unacknowledged data in that time. The kernel's own view
// of the server's sockets, read from this process's descriptors.
TEST(TcpServerKeepAlive, EveryAcceptedConnectionDropsAVanishedPeerWithinAboutTwoMinutes) {
  constexpr int kAboutTwoMinutes = 130;  // seconds
  const bool v6 = HasIPv6Loopback();
  EchoServer s;
  std::vector<RawClient> clients;
  clients.push_back(s.Client());
  if (v6) clients.push_back(s.Client("::1"));
  const std::vector<int> accepted = AcceptedSockets(s.Port());
  ASSERT_EQ(accepted.size(), clients.size());
  for (int fd : accepted) {
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_GT(idle, 0);
    EXPECT_GT(interval, 0);
    EXPECT_GT(probes, 0);
    EXPECT_LE(idle + interval * probes, kAboutTwoMinutes)
        << idle << " + " << interval << " * " << probes;
    const int userTimeout = IntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_GT(userTimeout, 0);
    EXPECT_LE(userTimeout, kAboutTwoMinutes * 1000);
  }
}

}  // namespace
