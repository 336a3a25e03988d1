#include "platform/tcp/socket_io.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/sys/sys.h"
#include "platform/tcp/address_text.h"

namespace platform::tcp::io {

namespace {

int Fd(Socket s) {
  return static_cast<int>(s);
}

// Waits for a connect that a signal interrupted, then gives its outcome as an error number.
int FinishInterruptedConnect(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0) {
    if (errno != EINTR) return errno;
  }
  int err = 0;
  socklen_t length = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
  return err;
}

}  // namespace

Socket Listen(Family family, uint16_t port, int& err) {
  const int af = family == Family::kIPv4 ? AF_INET : AF_INET6;
  const int fd = ::socket(af, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    err = errno;
    return kNoSocket;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (family == Family::kIPv6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_storage addr{};
  const socklen_t length = detail::AnyAddress(family == Family::kIPv6, port, addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    err = errno;
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

uint16_t LocalPort(Socket s) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return detail::PortOf(addr);
}

Socket Accept(Socket listener, std::string& peer, int& err) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  const int fd = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&addr), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    err = errno;
    return kNoSocket;
  }
  peer = detail::AddressText(reinterpret_cast<const sockaddr*>(&addr), length);
  return fd;
}

Socket ConnectIPv4(const std::string& host, uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    error = rc == EAI_SYSTEM ? sys::SysErrorMessage(errno) : ::gai_strerror(rc);
    return kNoSocket;
  }
  int err = EHOSTUNREACH;
  Socket connected = kNoSocket;
  for (addrinfo* a = found; a != nullptr && connected == kNoSocket; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (result == EINTR) result = FinishInterruptedConnect(fd);
    if (result == 0) {
      connected = fd;
    } else {
      err = result;
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (connected == kNoSocket) error = sys::SysErrorMessage(err);
  return connected;
}

long Receive(Socket s, char* buffer, size_t size, int& err) {
  const ssize_t n = ::recv(Fd(s), buffer, size, 0);
  if (n < 0) err = errno;
  return static_cast<long>(n);
}

long Send(Socket s, const char* data, size_t size, int& err) {
  const ssize_t n = ::send(Fd(s), data, size, MSG_NOSIGNAL);
  if (n < 0) err = errno;
  return static_cast<long>(n);
}

void Shutdown(Socket s) {
  ::shutdown(Fd(s), SHUT_RDWR);
}

void Close(Socket s) {
  if (s != kNoSocket) ::close(Fd(s));
}

void SetNoDelay(Socket s) {
  const int one = 1;
  ::setsockopt(Fd(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void SetKeepAlive(Socket s, const KeepAlive& k) {
  const int fd = Fd(s);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idleSeconds, sizeof k.idleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.intervalSeconds, sizeof k.intervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.probes, sizeof k.probes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &k.userTimeoutMs, sizeof k.userTimeoutMs);
}

int Poll(PollItem* items, size_t count, int timeoutMs, int& err) {
  std::vector<pollfd> polls(count);
  for (size_t i = 0; i < count; ++i)
    polls[i] = {Fd(items[i].socket), static_cast<short>(items[i].write ? POLLOUT : POLLIN), 0};
  const int r = ::poll(polls.data(), polls.size(), timeoutMs);
  if (r < 0) err = errno;
  for (size_t i = 0; i < count; ++i) items[i].ready = r > 0 && polls[i].revents != 0;
  return r;
}

int ShutdownCheckMs() {
  return -1;
}

Wakeup::Wakeup() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd >= 0) readEnd_ = writeEnd_ = fd;
}

Wakeup::~Wakeup() {
  Close(readEnd_);
}

void Wakeup::Signal() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(Fd(writeEnd_), &one, sizeof one);
}

void DescriptorReserve::Keep() {
  if (fd_ == kNoSocket) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) fd_ = fd;
  }
}

void DescriptorReserve::Release() {
  Close(fd_);
  fd_ = kNoSocket;
}

}  // namespace platform::tcp::io
