#pragma once
// The raw sockets of the tests' own clients and listeners under one set of names on Linux and
// on Windows (Winsock, started on first use), so that a test talks to the code under test with
// the system's calls rather than with that code.
#ifdef _WIN32
// Without the macros of the user-interface calls (MessageBox, CreateWindow), which would rename
// methods of our own.
#ifndef NOUSER
#define NOUSER
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string_view>

namespace testsupport {

#ifdef _WIN32
using RawSocket = SOCKET;
inline constexpr RawSocket kNoRawSocket = INVALID_SOCKET;
using PollEntry = WSAPOLLFD;
inline constexpr int kNoSigPipe = 0;  // Winsock raises no signal

inline void StartSockets() {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
inline int PollSockets(PollEntry* entries, size_t count, int timeoutMs) {
  if (count == 0) {
    ::Sleep(static_cast<DWORD>(timeoutMs));
    return 0;
  }
  return ::WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}
inline void CloseSocket(RawSocket s) {
  ::closesocket(s);
}
#else
using RawSocket = int;
inline constexpr RawSocket kNoRawSocket = -1;
using PollEntry = pollfd;
inline constexpr int kNoSigPipe = MSG_NOSIGNAL;

inline void StartSockets() {}
inline int PollSockets(PollEntry* entries, size_t count, int timeoutMs) {
  return ::poll(entries, count, timeoutMs);
}
inline void CloseSocket(RawSocket s) {
  ::close(s);
}
#endif

// A stream socket of `family` that no child process inherits; kNoRawSocket on failure.
inline RawSocket OpenStreamSocket(int family) {
  StartSockets();
#ifdef _WIN32
  const RawSocket s = ::socket(family, SOCK_STREAM, 0);
  if (s != kNoRawSocket)
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
#else
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

// The next connection of a listening socket, not inherited by child processes.
inline RawSocket AcceptSocket(RawSocket listener) {
#ifdef _WIN32
  const RawSocket s = ::accept(listener, nullptr, nullptr);
  if (s != kNoRawSocket)
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
#else
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

// Waits up to `timeoutMs` until `s` can be read (or is closed); true when it can.
inline bool WaitReadable(RawSocket s, int timeoutMs) {
  PollEntry p{};
  p.fd = s;
  p.events = POLLIN;
  return PollSockets(&p, 1, timeoutMs) == 1;
}

// Sends all of `bytes`, a short send going on with the rest; false once a send fails.
inline bool SendAll(RawSocket s, std::string_view bytes) {
  while (!bytes.empty()) {
#ifdef _WIN32
    const int size = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
    const int n = ::send(s, bytes.data(), size, kNoSigPipe);
#else
    const ssize_t n = ::send(s, bytes.data(), bytes.size(), kNoSigPipe);
#endif
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Sleeps for about `ms` milliseconds without a signal to wait for.
inline void PauseMs(int ms) {
  PollSockets(nullptr, 0, ms);
}

}  // namespace testsupport
