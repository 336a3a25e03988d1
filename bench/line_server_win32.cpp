// The bench's minimal line server on Windows (Winsock), the same floor as line_server.cpp: each
// connection gets its own thread, which answers every read that holds complete lines with one
// write of as many fixed reply lines, parsing nothing beyond the LF. bench/run --windows runs it
// under wine beside Korvath.exe, so that what wine itself costs is in both.
//
//   korvath_line_server PORT      listens on 127.0.0.1:PORT (0: a free port) and prints
//                                 "port N" once it listens; runs until it is killed.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "bench/bench_header.h"

namespace {

constexpr int kBacklog = 4096;

void Serve(SOCKET s) {
  uint64_t rng = static_cast<uint64_t>(s) * 0x9E3779B97F4A7C15ull + 1;
  const std::string reply = bench::Header(rng) + "The server is active\r\n";
  std::string out;
  char buf[16384];
  for (;;) {
    const int n = ::recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.clear();
    for (int i = 0; i < n; ++i)
      if (buf[i] == '\n') out += reply;
    if (out.empty()) continue;
    if (::send(s, out.data(), static_cast<int>(out.size()), 0) != static_cast<int>(out.size()))
      break;
  }
  ::closesocket(s);
}

// A listening socket on 127.0.0.1; `port` 0 lets the system choose.
SOCKET ListenLoopback(uint16_t port, uint16_t& actual) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(s, kBacklog) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  actual = ntohs(a.sin_port);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  WSADATA wsa;
  if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    std::fprintf(stderr, "WSAStartup failed\n");
    return 1;
  }
  const uint16_t want = argc > 1 ? static_cast<uint16_t>(std::atoi(argv[1])) : 0;
  uint16_t port = 0;
  const SOCKET listener = ListenLoopback(want, port);
  if (listener == INVALID_SOCKET) {
    std::fprintf(stderr, "listen: error %d\n", ::WSAGetLastError());
    return 1;
  }
  std::printf("port %u\n", port);
  std::fflush(stdout);
  for (;;) {
    const SOCKET s = ::accept(listener, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
      const int error = ::WSAGetLastError();
      if (error == WSAECONNRESET || error == WSAEINTR) continue;
      if (error == WSAEMFILE || error == WSAENOBUFS) {
        ::Sleep(1);  // the server's own pace while it has no socket left
        continue;
      }
      std::fprintf(stderr, "accept: error %d\n", error);
      return 1;
    }
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    try {
      std::thread(Serve, s).detach();
    } catch (const std::system_error&) {
      ::closesocket(s);
    }
  }
}
