// The bench's minimal line server: the least work a thread-per-connection line server can do
// on this machine. Each connection gets its own thread, which answers every read that holds
// complete lines with one write of as many fixed reply lines. It parses nothing beyond the LF,
// so it marks the floor that the request server is compared with.
//
//   korvath_line_server PORT      listens on 127.0.0.1:PORT (0: a free port) and prints
//                                 "port N" once it listens; runs until it is killed.
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/bench_net.h"

namespace {

void Serve(int fd) {
  uint64_t rng = static_cast<uint64_t>(fd) * uint64_t{0x9E3779B97F4A7C15} + 1;
  const std::string reply = bench::Header(rng) + "The server is active\r\n";
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.clear();
    for (ssize_t i = 0; i < n; ++i)
      if (buf[i] == '\n') out += reply;
    if (out.empty()) continue;
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) break;
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  bench::RaiseFileLimit();
  uint16_t want = argc > 1 ? static_cast<uint16_t>(std::atoi(argv[1])) : 0;
  uint16_t port = 0;
  int lfd = bench::ListenLoopback(want, port);
  if (lfd < 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("port %u\n", port);
  std::fflush(stdout);
  for (;;) {
    int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        ::usleep(1000);
        continue;
      }
      std::perror("accept");
      return 1;
    }
    // The same small stack the request server gives its connection threads would be fairer
    // still, but the default stack costs nothing until it is touched.
    try {
      std::thread(Serve, fd).detach();
    } catch (const std::system_error&) {
      ::close(fd);
    }
  }
}
