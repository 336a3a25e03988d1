// The resident cost of idle connections, measured with a child process that holds them
// (fork, rlimits and /proc/self/status of Linux).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/platform/tcp_test_support.h"
#include "tests/support/missing.h"

namespace {

using tcptest::EchoServer;

constexpr std::chrono::milliseconds kScaleDeadline{60000};

// Sanitizers add shadow memory to every thread, so resident sizes mean nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 12, '\n');
  }
  return -1;
}

// Opens `n` connections to the port in a child process (so that only the server's ends count
// against this process's descriptors and memory), reads each greeting, reports on `ready`, and
// holds them until `release` is closed. Uses nothing but system calls after the fork.
pid_t HoldConnectionsInChild(uint16_t port, long n, const int (&ready)[2],
                             const int (&release)[2]) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  ::close(ready[0]);
  ::close(release[1]);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char status = 'y';
  for (long i = 0; i < n && status == 'y'; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      status = 'n';
      break;
    }
    char greeting[4];
    size_t got = 0;
    while (got < sizeof greeting) {
      ssize_t r = ::recv(fd, greeting + got, sizeof greeting - got, 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (got != sizeof greeting) status = 'n';
  }
  [[maybe_unused]] ssize_t w = ::write(ready[1], &status, 1);
  char ignored;
  [[maybe_unused]] ssize_t r = ::read(release[0], &ignored, 1);
  _exit(0);
}

// Idle connections each hold a thread; their resident cost must stay small. The count can be
// raised with KORVATH_TCP_IDLE_CONNECTIONS (10000 measured by hand).
TEST(TcpServerScale, IdleConnectionsStayCheapInResidentMemory) {
  long wanted = 1000;
  if (const char* env = std::getenv("KORVATH_TCP_IDLE_CONNECTIONS")) wanted = std::atol(env);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  getrlimit(RLIMIT_NOFILE, &files);
  const long n = std::min(wanted, static_cast<long>(files.rlim_cur) - 200);
  if (n < 100) KORVATH_SKIP_MISSING("an open-file limit of 300 or more, for the measurement");

  EchoServer s;
  s.Client();  // warm up: first thread, first arena
  const long before = ResidentKiB();
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = HoldConnectionsInChild(s.Port(), n, ready, release);
  ASSERT_GT(child, 0);
  close(ready[1]);
  close(release[0]);
  char status = 0;
  pollfd p{ready[0], POLLIN, 0};
  const bool answered = poll(&p, 1, 120000) == 1 && read(ready[0], &status, 1) == 1;
  const bool allHeld = answered && status == 'y' && tcptest::Eventually([&] {
                         return s.server->ConnectionCount() == static_cast<size_t>(n);
                       });
  const long after = ResidentKiB();
  close(release[1]);  // the child closes its connections and ends
  close(ready[0]);
  int childStatus = 0;
  waitpid(child, &childStatus, 0);
  ASSERT_TRUE(allHeld) << "the child could not hold " << n << " connections";

  const double perConnection = static_cast<double>(after - before) / static_cast<double>(n);
  std::printf("%ld idle connections: %.1f KiB resident each\n", n, perConnection);
  RecordProperty("resident_kib_per_connection", std::to_string(perConnection));
  if (!kSanitized) {
    EXPECT_LT(perConnection, 64.0);
  }
  EXPECT_TRUE(s.events.WaitCount("disconnect", static_cast<size_t>(n) + 1, kScaleDeadline));
}

}  // namespace
