/*
 * Puts sockets, polling and wakeups behind calls that report failure through a return value and an
 * error number instead of throwing. Listeners do not block while accepted sockets do; the "Now"
 * variants ask for a non-blocking call one at a time. Connect resolves a name and tries its
 * addresses in turn under one shared time limit. The small classes at the end own a descriptor
 * each and close it through Close, which ignores kNoSocket.
 */
#include "platform/tcp/socket_io.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/sys/sys.h"
#include "platform/tcp/address_text.h"

namespace platform::tcp::io {

namespace {

int Fd(Socket s) {
  return static_cast<int>(s);
}

// Waits up to `timeoutMs` (-1: no limit) for a connect under way on `fd` (non-blocking, or
// interrupted by a signal), then gives its outcome as an error number: 0 connected, ETIMEDOUT
// when the time passed first.
int AwaitConnect(int fd, int timeoutMs) {
  using namespace std::chrono;
  // With -1 this deadline is already past, but nothing reads it then.
  const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    int waitMs = -1;
    if (timeoutMs >= 0) {
      // Worked out anew each round, so that signals do not lengthen the wait, and rounded up: 0.4
      // ms left waits 1 ms instead of timing out early.
      waitMs = static_cast<int>(
          std::max<int64_t>(0, ceil<milliseconds>(deadline - steady_clock::now()).count()));
    }
    const int ready = ::poll(&p, 1, waitMs);
    if (ready == 0) return ETIMEDOUT;
    if (ready > 0) break;
    if (errno != EINTR) return errno;
  }
  // A failed connect makes the socket ready too, so readiness alone does not mean connected;
  // SO_ERROR holds the outcome.
  int err = 0;
  socklen_t length = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
  return err;
}

// Connects `fd` to `addr` within `timeoutMs` (-1: as long as the system's connect does); 0 or
// the error number. The socket blocks again afterwards.
int ConnectWithin(int fd, const addrinfo& addr, int timeoutMs) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (timeoutMs >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int result = ::connect(fd, addr.ai_addr, addr.ai_addrlen) == 0 ? 0 : errno;
  // An interrupted connect carries on in the kernel. Calling connect again would report it as
  // already under way, so its end is awaited instead, even without a time limit.
  if (result == EINTR || (timeoutMs >= 0 && result == EINPROGRESS)) {
    result = AwaitConnect(fd, timeoutMs);
  }
  if (timeoutMs >= 0) ::fcntl(fd, F_SETFL, flags);
  return result;
}

// What is left of `timeoutMs` since `start`; -1 stays -1 (no limit).
int LeftOf(int timeoutMs, std::chrono::steady_clock::time_point start) {
  using namespace std::chrono;
  if (timeoutMs < 0) return -1;
  // Of 5000 ms with 1200 spent, 3800 are left; an overrun gives 0, never a negative number that
  // would read as no limit.
  const auto spent = duration_cast<milliseconds>(steady_clock::now() - start).count();
  return static_cast<int>(std::max<int64_t>(0, timeoutMs - spent));
}

long ReceiveWith(Socket s, char* buffer, size_t size, int flags, int& err) {
  const ssize_t n = ::recv(Fd(s), buffer, size, flags);
  // `err` is written only on failure; a result of 0 is the peer's orderly close and leaves it
  // untouched.
  if (n < 0) err = errno;
  return static_cast<long>(n);
}

// A peer that has gone raises no SIGPIPE.
long SendWith(Socket s, const char* data, size_t size, int flags, int& err) {
  const ssize_t n = ::send(Fd(s), data, size, flags | MSG_NOSIGNAL);
  if (n < 0) err = errno;
  return static_cast<long>(n);
}

}  // namespace

Socket Listen(Family family, uint16_t port, int& err) {
  const int af = family == Family::kIPv4 ? AF_INET : AF_INET6;
  // Non-blocking, so that accepting from an empty queue returns at once with EAGAIN, even if the
  // waiting connection vanished after a poll announced it.
  const int fd = ::socket(af, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    err = errno;
    return kNoSocket;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Without this the IPv6 socket would also claim the port for IPv4, where ListenOnEveryAddress
  // already has a listener, and the bind would fail.
  if (family == Family::kIPv6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  sockaddr_storage addr{};
  const socklen_t length = detail::AnyAddress(family == Family::kIPv6, port, addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    // Saved before the close, which may overwrite errno.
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

Accepted Accept(Socket listener) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  Accepted a;
  // Blocking: a read between lines is one recv, woken by the peer or by a Shutdown.
  const int fd = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&addr), &length, SOCK_CLOEXEC);
  if (fd < 0) {
    a.err = errno;
    a.error = AcceptErrorOf(a.err);
    return a;
  }
  a.socket = fd;
  a.peer = detail::AddressText(reinterpret_cast<const sockaddr*>(&addr), length);
  return a;
}

Socket Connect(const std::string& host, uint16_t port, bool ipv6Too, int timeoutMs,
               std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  addrinfo hints{};
  hints.ai_family = ipv6Too ? AF_UNSPEC : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    error = rc == EAI_SYSTEM ? sys::SysErrorMessage(errno) : ::gai_strerror(rc);
    return kNoSocket;
  }
  // Stands only if the loop tries no address; otherwise the last failure replaces it.
  int err = EHOSTUNREACH;
  Socket connected = kNoSocket;
  // Each address gets what the earlier ones left of the time. The name lookup counts as well,
  // though it cannot be cut short: if it used up the limit, no address is tried.
  for (addrinfo* a = found; a != nullptr && connected == kNoSocket; a = a->ai_next) {
    const int left = LeftOf(timeoutMs, start);
    if (left == 0) {
      err = ETIMEDOUT;
      break;
    }
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    const int result = ConnectWithin(fd, *a, left);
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

bool AcceptedSocketsBlock() {
  return true;
}

long Receive(Socket s, char* buffer, size_t size, int& err) {
  return ReceiveWith(s, buffer, size, 0, err);
}

long Send(Socket s, const char* data, size_t size, int& err) {
  return SendWith(s, data, size, 0, err);
}

long ReceiveNow(Socket s, char* buffer, size_t size, int& err) {
  // The flag holds for this call only, so the same socket can still be used with the blocking
  // Receive.
  return ReceiveWith(s, buffer, size, MSG_DONTWAIT, err);
}

long SendNow(Socket s, const char* data, size_t size, int& err) {
  return SendWith(s, data, size, MSG_DONTWAIT, err);
}

// Wakes a thread blocked in recv or poll on this socket. The descriptor stays open until Close, so
// its number cannot be given to another file while that thread still uses it.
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
  // After a time-out or failure no item is ready. Errors and hang-ups count as ready though not
  // asked for, so the caller meets them in its next read or write.
  for (size_t i = 0; i < count; ++i) items[i].ready = r > 0 && polls[i].revents != 0;
  return r;
}

int ShutdownCheckMs() {
  // A shutdown wakes poll by itself here, so waits need not be cut into slices to notice it.
  return -1;
}

Wakeup::Wakeup() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // One eventfd serves as both ends, which is why the destructor closes only one of them.
  if (fd >= 0) readEnd_ = writeEnd_ = fd;
}

Wakeup::~Wakeup() {
  Close(readEnd_);
}

void Wakeup::Signal() {
  const uint64_t one = 1;
  // The result can be ignored when the counter is full: the descriptor is then readable already,
  // and the wakeup is not lost.
  [[maybe_unused]] ssize_t n = ::write(Fd(writeEnd_), &one, sizeof one);
}

void DescriptorReserve::Keep() {
  // Does nothing while one is held. If the open fails the reserve stays empty, and a later Keep
  // tries again.
  if (fd_ == kNoSocket) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) fd_ = fd;
  }
}

void DescriptorReserve::Release() {
  Close(fd_);
  // Forgetting the number keeps a second Release from closing a descriptor that has since been
  // given to someone else.
  fd_ = kNoSocket;
}

}  // namespace platform::tcp::io
