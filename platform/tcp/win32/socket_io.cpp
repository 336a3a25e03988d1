#include "platform/tcp/socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, whose types it uses.
#include <mstcpip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <vector>

#include "platform/sys/sys.h"
#include "platform/sys/win32/winsock.h"
#include "platform/tcp/address_text.h"

namespace platform::tcp::io {

namespace {

// TCP_MAXRT (ws2ipdef.h of newer SDKs): how long, in seconds, data may stay unacknowledged.
constexpr int kTcpMaxRetransmitTime = 5;
// The slice of a wait on a socket that another thread may shut down.
constexpr int kShutdownCheckMs = 100;
// Windows sends ten keepalive probes, a number it does not let a program change.
constexpr int kWindowsKeepAliveProbes = 10;

SOCKET Native(Socket s) {
  return static_cast<SOCKET>(s);
}

int Length(size_t size) {
  return static_cast<int>(size > INT_MAX ? INT_MAX : size);
}

// Makes `s` non-blocking (true) or blocking. FIONBIO is an unsigned constant above LONG_MAX that
// ioctlsocket takes as its long command: the cast keeps its bits.
void SetNonBlocking(SOCKET s, bool nonBlocking) {
  u_long mode = nonBlocking ? 1 : 0;
  ::ioctlsocket(s, static_cast<long>(FIONBIO), &mode);
}

// A socket that no child process inherits, in the mode asked for.
SOCKET NewSocket(int af, int type, int protocol, bool nonBlocking, int& err) {
  sys::EnsureWinsock();
  SOCKET s = ::socket(af, type, protocol);
  if (s == INVALID_SOCKET) {
    err = sys::LastSocketErrno();
    return INVALID_SOCKET;
  }
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  SetNonBlocking(s, nonBlocking);
  return s;
}

// Connects `s` to `addr` within `timeoutMs` (-1: as long as the system's connect does); 0 or
// the error number (ETIMEDOUT when the time passed). select, not WSAPoll, waits: WSAPoll does
// not report a connect that failed. The socket blocks again afterwards.
int ConnectWithin(SOCKET s, const addrinfo& addr, int timeoutMs) {
  const int length = static_cast<int>(addr.ai_addrlen);
  if (timeoutMs < 0) return ::connect(s, addr.ai_addr, length) == 0 ? 0 : sys::LastSocketErrno();
  SetNonBlocking(s, true);
  int result = ::connect(s, addr.ai_addr, length) == 0 ? 0 : sys::LastSocketErrno();
  if (result == EWOULDBLOCK || result == EINPROGRESS) {
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, nullptr, &writable, &failed, &wait);
    if (ready == 0) {
      result = ETIMEDOUT;
    } else if (ready < 0) {
      result = sys::LastSocketErrno();
    } else {
      int soError = 0;
      int size = sizeof soError;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
      result = soError == 0 ? 0 : sys::ErrnoOfWinsockError(soError);
    }
  }
  SetNonBlocking(s, false);
  return result;
}

// What is left of `timeoutMs` since `start`; -1 stays -1 (no limit).
int LeftOf(int timeoutMs, std::chrono::steady_clock::time_point start) {
  using namespace std::chrono;
  if (timeoutMs < 0) return -1;
  const auto spent = duration_cast<milliseconds>(steady_clock::now() - start).count();
  return static_cast<int>(std::max<int64_t>(0, timeoutMs - spent));
}

}  // namespace

Socket Listen(Family family, uint16_t port, int& err) {
  const int af = family == Family::kIPv4 ? AF_INET : AF_INET6;
  const SOCKET s = NewSocket(af, SOCK_STREAM, IPPROTO_TCP, true, err);
  if (s == INVALID_SOCKET) return kNoSocket;
  // No SO_REUSEADDR: on Windows it would let a second listener take a port in use. A port whose
  // old connections linger after a restart is bound again without it.
  const BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  if (family == Family::kIPv6) {
    const DWORD one = 1;
    ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&one), sizeof one);
  }
  sockaddr_storage addr{};
  const int length = detail::AnyAddress(family == Family::kIPv6, port, addr);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
    // An exclusive bind to a port that another socket holds may be refused as an access error
    // (wine does): it is the port in use.
    err = sys::LastSocketErrno();
    if (err == EACCES) err = EADDRINUSE;
    ::closesocket(s);
    return kNoSocket;
  }
  if (::listen(s, SOMAXCONN) != 0) {
    err = sys::LastSocketErrno();
    ::closesocket(s);
    return kNoSocket;
  }
  return static_cast<Socket>(s);
}

uint16_t LocalPort(Socket s) {
  sockaddr_storage addr{};
  int length = sizeof addr;
  if (::getsockname(Native(s), reinterpret_cast<sockaddr*>(&addr), &length) != 0) return 0;
  return detail::PortOf(addr);
}

Accepted Accept(Socket listener) {
  sockaddr_storage addr{};
  int length = sizeof addr;
  Accepted a;
  const SOCKET s = ::accept(Native(listener), reinterpret_cast<sockaddr*>(&addr), &length);
  if (s == INVALID_SOCKET) {
    const int wsaError = ::WSAGetLastError();
    a.err = sys::ErrnoOfWinsockError(wsaError);
    a.error = AcceptErrorOf(wsaError);
    return a;
  }
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  SetNonBlocking(s, true);
  a.socket = static_cast<Socket>(s);
  a.peer = detail::AddressText(reinterpret_cast<const sockaddr*>(&addr), length);
  return a;
}

Socket Connect(const std::string& host, uint16_t port, bool ipv6Too, int timeoutMs,
               std::string& error) {
  const auto start = std::chrono::steady_clock::now();
  sys::EnsureWinsock();
  addrinfo hints{};
  hints.ai_family = ipv6Too ? AF_UNSPEC : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    error = sys::SysErrorMessage(sys::ErrnoOfWinsockError(rc));
    return kNoSocket;
  }
  int err = EHOSTUNREACH;
  Socket connected = kNoSocket;
  for (addrinfo* a = found; a != nullptr && connected == kNoSocket; a = a->ai_next) {
    const int left = LeftOf(timeoutMs, start);
    if (left == 0) {
      err = ETIMEDOUT;
      break;
    }
    const SOCKET s = NewSocket(a->ai_family, a->ai_socktype, a->ai_protocol, false, err);
    if (s == INVALID_SOCKET) continue;
    const int result = ConnectWithin(s, *a, left);
    if (result == 0) {
      connected = static_cast<Socket>(s);
    } else {
      err = result;
      ::closesocket(s);
    }
  }
  ::freeaddrinfo(found);
  if (connected == kNoSocket) error = sys::SysErrorMessage(err);
  return connected;
}

// Accepted sockets are made non-blocking: a shutdown is not promised to end a blocked call.
bool AcceptedSocketsBlock() {
  return false;
}

long Receive(Socket s, char* buffer, size_t size, int& err) {
  const int n = ::recv(Native(s), buffer, Length(size), 0);
  if (n == SOCKET_ERROR) {
    err = sys::LastSocketErrno();
    return -1;
  }
  return n;
}

long Send(Socket s, const char* data, size_t size, int& err) {
  const int n = ::send(Native(s), data, Length(size), 0);
  if (n == SOCKET_ERROR) {
    err = sys::LastSocketErrno();
    return -1;
  }
  return n;
}

// An accepted socket never blocks here, so its reads and writes wait for nothing as they are.
long ReceiveNow(Socket s, char* buffer, size_t size, int& err) {
  return Receive(s, buffer, size, err);
}

long SendNow(Socket s, const char* data, size_t size, int& err) {
  return Send(s, data, size, err);
}

void Shutdown(Socket s) {
  ::shutdown(Native(s), SD_BOTH);
}

void Close(Socket s) {
  if (s != kNoSocket) ::closesocket(Native(s));
}

void SetNoDelay(Socket s) {
  const BOOL one = TRUE;
  ::setsockopt(Native(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
}

void SetKeepAlive(Socket s, const KeepAlive& k) {
  const BOOL one = TRUE;
  ::setsockopt(Native(s), SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&one),
               sizeof one);
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(k.idleSeconds) * 1000;
  // The same silence before the peer counts as gone, spread over Windows' ten probes.
  values.keepaliveinterval = static_cast<ULONG>(k.intervalSeconds) * 1000 *
                             static_cast<ULONG>(k.probes) / kWindowsKeepAliveProbes;
  DWORD returned = 0;
  ::WSAIoctl(Native(s), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
             nullptr);
  const DWORD seconds = k.userTimeoutMs / 1000;
  ::setsockopt(Native(s), IPPROTO_TCP, kTcpMaxRetransmitTime,
               reinterpret_cast<const char*>(&seconds), sizeof seconds);
}

int Poll(PollItem* items, size_t count, int timeoutMs, int& err) {
  std::vector<WSAPOLLFD> polls(count);
  for (size_t i = 0; i < count; ++i) {
    polls[i].fd = Native(items[i].socket);
    polls[i].events = static_cast<SHORT>(items[i].write ? POLLWRNORM : POLLRDNORM);
  }
  const int r = ::WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), timeoutMs);
  if (r == SOCKET_ERROR) err = sys::LastSocketErrno();
  for (size_t i = 0; i < count; ++i) items[i].ready = r > 0 && polls[i].revents != 0;
  return r == SOCKET_ERROR ? -1 : r;
}

int ShutdownCheckMs() {
  return kShutdownCheckMs;
}

// A UDP socket on loopback that sends to itself: one datagram makes it readable for good.
Wakeup::Wakeup() {
  int err = 0;
  const SOCKET s = NewSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP, true, err);
  if (s == INVALID_SOCKET) return;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof self;
  if (::bind(s, reinterpret_cast<sockaddr*>(&self), length) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&self), length) != 0) {
    ::closesocket(s);
    return;
  }
  readEnd_ = writeEnd_ = static_cast<Socket>(s);
}

Wakeup::~Wakeup() {
  Close(readEnd_);
}

void Wakeup::Signal() {
  const char byte = 1;
  ::send(Native(writeEnd_), &byte, 1, 0);
}

void DescriptorReserve::Keep() {}

void DescriptorReserve::Release() {
  fd_ = kNoSocket;
}

}  // namespace platform::tcp::io
