#pragma once
// The socket calls of the TCP layer under one set of names, implemented once per system:
// posix/socket_io.cpp (Linux) and win32/socket_io.cpp (Winsock, started on first use). The
// server and the client (tcp_server.cpp and the files beside it, tcp_client.cpp) are written
// against these only.
//
// Error numbers are errno values on both systems (EAGAIN, EINTR, EMFILE, EADDRINUSE, ...): the
// Winsock implementation maps its WSA codes to them, so the shared code and its messages do not
// differ. A failed Accept also gives the kind of its failure (accept_errors.h), told from the
// system's own code before it is mapped. Any thread; nothing throws.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/tcp/accept_errors.h"

namespace platform::tcp::io {

// A descriptor on Linux, a SOCKET on Windows.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

enum class Family { kIPv4, kIPv6 };

// A non-blocking listener on every address of `family` at `port` (0: a free port), the address
// reusable at once after a restart (without letting a second listener take a port in use), IPv6
// only for kIPv6. kNoSocket with `err` on failure (EAFNOSUPPORT: the system has no IPv6).
Socket Listen(Family family, uint16_t port, int& err);
// The local port of a bound socket; 0 when it cannot be told.
uint16_t LocalPort(Socket s);
// What Accept gave: a connection, or why there was none.
struct Accepted {
  Socket socket = kNoSocket;  // blocking where AcceptedSocketsBlock(), else non-blocking
  std::string peer;           // "127.0.0.1", "::1"; an IPv4-mapped peer as dotted IPv4
  int err = 0;                // on failure: the error number, for the message
  AcceptError error = AcceptError::kNoneWaiting;  // on failure: what it means
};
// The next waiting connection, taken without blocking.
Accepted Accept(Socket listener);
// Resolves `host` (a name or dotted IPv4; with `ipv6Too` also an IPv6 address such as "::1")
// and connects to the first of its addresses that takes the connection, IPv4 only unless
// `ipv6Too`. The connects take at most `timeoutMs` together (-1: each as long as the system's
// connect does). kNoSocket with a readable `error` when the name cannot be resolved or no
// address takes the connection in time (ETIMEDOUT's text). The socket returned blocks.
Socket Connect(const std::string& host, uint16_t port, bool ipv6Too, int timeoutMs,
               std::string& error);

// Whether accepted sockets block (Linux): a Receive on one waits in the system until data come,
// the peer closes, or a Shutdown from another thread ends it. Where false (Windows, whose
// shutdown does not promise to end a blocked call) they never block, and a wait is a Poll in
// slices of ShutdownCheckMs().
bool AcceptedSocketsBlock();

// Read and write as the socket's mode says: accepted sockets block where AcceptedSocketsBlock(),
// connected client sockets always do. The count of bytes moved; 0 from Receive when the peer has
// closed; -1 with `err` (EAGAIN: nothing to read or no room to write). A peer that has gone
// raises no signal.
long Receive(Socket s, char* buffer, size_t size, int& err);
long Send(Socket s, const char* data, size_t size, int& err);
// The same for an accepted socket, never waiting whatever its mode: EAGAIN when nothing has
// arrived or there is no room.
long ReceiveNow(Socket s, char* buffer, size_t size, int& err);
long SendNow(Socket s, const char* data, size_t size, int& err);
// Ends both directions; a call blocked on the socket in another thread returns (a blocked
// Receive with 0). The socket stays valid until Close.
void Shutdown(Socket s);
void Close(Socket s);

// Lines go out at once (no Nagle delay).
void SetNoDelay(Socket s);
// TCP keepalive: the first probe after `idleSeconds` of silence, then one every
// `intervalSeconds`; a peer that answers none is dropped, and so is one that leaves data
// unacknowledged for `userTimeoutMs`. Where the system fixes the probe count (Windows: 10) the
// interval is chosen so that the silence still ends after about idle + interval * probes.
struct KeepAlive {
  int idleSeconds = 60;
  int intervalSeconds = 10;
  int probes = 6;
  unsigned userTimeoutMs = 120000;
};
void SetKeepAlive(Socket s, const KeepAlive& k);

// One socket to wait for; `ready` is set by Poll when it can be read (or written, with
// `write`), or has failed or been closed.
struct PollItem {
  Socket socket = kNoSocket;
  bool write = false;
  bool ready = false;
};
// Waits until one of `items` is ready or `timeoutMs` has passed (-1: no limit). The count of
// ready items, 0 on time-out, -1 with `err`.
int Poll(PollItem* items, size_t count, int timeoutMs, int& err);

// How long a Poll on a socket may wait at most before it is made again, to notice a Shutdown
// from another thread; -1 where the Shutdown itself ends the Poll (Linux). Winsock does not
// promise that, so a wait there is taken in slices.
int ShutdownCheckMs();

// Something Poll can wait on that another thread makes ready: the listener's stop signal.
class Wakeup {
 public:
  Wakeup();  // Ok() tells whether it could be made
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  bool Ok() const { return readEnd_ != kNoSocket; }
  // Waited on with Poll; stays ready once Signal was called.
  Socket ReadEnd() const { return readEnd_; }
  void Signal();

 private:
  Socket readEnd_ = kNoSocket;
  Socket writeEnd_ = kNoSocket;  // the same as readEnd_ where one object does both
};

// A descriptor held back so that a connection can still be taken off the queue and closed when
// the process has no descriptor left (accept fails with EMFILE). Only Linux limits a process's
// descriptors: on Windows sockets are kernel handles without a per-process limit, nothing is
// held, and Release() gives nothing back (an accept that fails for want of memory waits a moment
// and tries again, its connections queued).
class DescriptorReserve {
 public:
  ~DescriptorReserve() { Release(); }
  // Takes the reserve when it is not held (and the system has one).
  void Keep();
  void Release();
  bool Held() const { return fd_ != kNoSocket; }

 private:
  Socket fd_ = kNoSocket;
};

}  // namespace platform::tcp::io
