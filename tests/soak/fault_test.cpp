// Fault tests of the request server: the system refusing to create threads, and the listener
// stopped and started again under load.
#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_net.h"
#include "server/request_server.h"
#include "tests/soak/soak_support.h"
#include "tests/support/no_display.h"
#include "tests/support/temp_dir.h"
#include "util/log.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using soak::Headed;
using soak::RecordingDisplay;

// Reads one byte from `fd`, waiting at most `ms`; 0 on time-out or end.
char ReadByte(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  char b = 0;
  if (::poll(&p, 1, ms) <= 0 || ::read(fd, &b, 1) != 1) return 0;
  return b;
}

// Tasks (threads) that belong to the real user `uid` on the whole system, as RLIMIT_NPROC
// counts them.
long TasksOfUser(uid_t uid) {
  long total = 0;
  DIR* d = ::opendir("/proc");
  if (!d) return -1;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/status");
    std::string key;
    long real = -1, threads = 0;
    while (f >> key) {
      if (key == "Uid:") f >> real;
      if (key == "Threads:") f >> threads;
      std::string rest;
      std::getline(f, rest);
    }
    if (real == static_cast<long>(uid)) total += threads;
  }
  ::closedir(d);
  return total;
}

using testsupport::NoDisplay;

// The server half of the test, in a forked child: as an unprivileged user (root ignores
// RLIMIT_NPROC) it serves, and once told, lowers RLIMIT_NPROC to the tasks its user has now,
// so that no further thread can be created. Never returns.
[[noreturn]] void RefusingServerChild(const std::string& dir, int in, int out) {
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(10);
  LogWithTime = false;
  InitLogFile(dir + "/Korvath.TXT", "LOG-FILE Korvath");
  NoDisplay display;
  {
    RequestServer server(display);
    try {
      server.Start(0);
    } catch (...) {
      ::_exit(11);
    }
    const std::string port = std::to_string(server.Port()) + "\n";
    if (::write(out, port.data(), port.size()) != static_cast<ssize_t>(port.size())) ::_exit(12);
    if (ReadByte(in, 60000) != 'L') ::_exit(13);
    const long tasks = TasksOfUser(::getuid());
    rlimit rl{static_cast<rlim_t>(tasks), static_cast<rlim_t>(tasks)};
    if (tasks <= 0 || ::setrlimit(RLIMIT_NPROC, &rl) != 0) ::_exit(14);
    if (::write(out, "R", 1) != 1) ::_exit(15);
    if (ReadByte(in, 60000) != 'Q') ::_exit(16);
    server.Stop();
  }
  ::_exit(0);
}

// Sends `how` to the child (nothing when 0) and waits at most 30 s for it to end, else kills
// it. Its wait status; -1 when it had to be killed.
int FinishChild(pid_t pid, int toChild, char how) {
  if (how) (void)!::write(toChild, &how, 1);
  int status = -1;
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(100ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(Fault, RefusedThreadCreationClosesNewConnectionsAndKeepsServingOthers) {
  testsupport::TempDir temp("korvath-fault");
  const std::string& dir = temp.Path();
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);  // the unprivileged child writes its log here
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(toChild[1]);
    ::close(toParent[0]);
    RefusingServerChild(dir, toChild[0], toParent[1]);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  auto finish = [&](char how) { return FinishChild(pid, toChild[1], how); };

  std::string portText;
  for (char b; (b = ReadByte(toParent[0], 20000)) != 0 && b != '\n';) portText += b;
  ASSERT_FALSE(portText.empty()) << "child status " << finish(0);
  const auto port = static_cast<uint16_t>(std::stoi(portText));

  uint64_t h = 77;
  std::string line, p;
  std::vector<bench::Client> kept(3);
  for (auto& c : kept) {
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.ReadLine(line, 30000) && Headed(line, p)) << "greeting before the limit";
  }
  ASSERT_EQ(::write(toChild[1], "L", 1), 1);
  ASSERT_EQ(ReadByte(toParent[0], 20000), 'R') << "child status " << finish(0);

  // New connections are accepted by the system, then closed without a greeting.
  for (int i = 0; i < 3; ++i) {
    bench::Client c;
    ASSERT_TRUE(c.Connect(port));
    EXPECT_FALSE(c.ReadLine(line, 30000)) << "greeted although no thread could start";
    EXPECT_TRUE(c.WaitClosed(10000)) << "new connection " << i << " left open";
  }
  // The connections that have their threads are served as before.
  for (auto& c : kept) {
    ASSERT_TRUE(c.WriteLine(bench::Header(h) + "NAME"));
    ASSERT_TRUE(c.ReadLine(line, 30000));
    ASSERT_TRUE(Headed(line, p));
    EXPECT_EQ(p, "The server is active");
  }
  kept.clear();
  const int status = finish('Q');
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  const std::string text = testsupport::ReadFile(temp.File("Korvath.TXT")).value_or("");
  size_t refused = 0;
  for (size_t at = 0; (at = text.find("could not start a thread", at)) != std::string::npos; ++at)
    ++refused;
  // The three refusals give the same text, which the log writes once.
  EXPECT_EQ(refused, 1u) << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
  ::close(toChild[1]);
  ::close(toParent[0]);
}

// What the clients of the restart test share: where the server is now, when to stop, and what
// they counted.
struct RestartLoad {
  std::atomic<bool> stop{false};
  std::atomic<uint16_t> port{0};
  std::atomic<uint64_t> served{0}, bad{0};
};

// One client of the restart test: NAME and LIST requests without pause, connecting again to
// whatever port is current whenever the server went away.
void RestartClient(int i, RestartLoad& load) {
  uint64_t h = static_cast<uint64_t>(i) + 11;
  const std::string ident = " restart" + std::to_string(i % 20) + "(1)App";
  bench::Client c;
  const auto until = Clock::now() + 120s;  // bound of last resort
  while (!load.stop && Clock::now() < until) {
    std::string line, p;
    if (!c.Open()) {
      if (!c.Connect(load.port) || !c.ReadLine(line, 30000)) {
        c.Close();
        std::this_thread::sleep_for(2ms);
        continue;
      }
    }
    const bool list = h % 3 == 0;
    if (!c.WriteLine(bench::Header(h) +
                     (list ? "LIST" + std::to_string(i % 37) + ident : std::string("NAME")))) {
      c.Close();
      continue;
    }
    if (!c.ReadLine(line, 30000)) {  // the server went away in between: connect again
      c.Close();
      continue;
    }
    if (list ? line != "OK" : !(Headed(line, p) && p == "The server is active")) ++load.bad;
    ++load.served;
  }
}

// The listener stopped and started again while 100 clients keep it busy, as the port field
// does when the operator changes it: every connection ends, Stop returns within bounds, no
// client sees a malformed reply, and the server serves again on its new port.
TEST(Fault, StopAndStartUnderLoadEndsEveryConnectionAndServesAgain) {
  bench::RaiseFileLimit();
  RecordingDisplay display;
  RequestServer server(display);
  RestartLoad load;
  std::atomic<bool>& stop = load.stop;
  std::atomic<uint16_t>& port = load.port;
  std::atomic<uint64_t>& served = load.served;
  std::atomic<uint64_t>& bad = load.bad;
  server.Start(0);
  port = server.Port();
  std::vector<std::thread> clients;
  for (int i = 0; i < 100; ++i) clients.emplace_back(RestartClient, i, std::ref(load));
  for (int round = 0; round < 3; ++round) {
    const uint64_t before = served.load();
    const auto loadedFor = Clock::now() + 1s;  // a second of load before each stop
    const auto busyUntil = Clock::now() + 30s;
    while ((served.load() < before + 2000 || Clock::now() < loadedFor) && Clock::now() < busyUntil)
      std::this_thread::sleep_for(10ms);
    EXPECT_GE(served.load(), before + 2000) << "round " << round << ": the clients are not served";
    const auto t0 = Clock::now();
    server.Stop();
    const double stopSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_LT(stopSeconds, 10.0) << "round " << round;
    EXPECT_FALSE(server.Active());
    server.Start(0);
    port = server.Port();
  }
  stop = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(bad.load(), 0u);

  bench::Client c;
  std::string line, p;
  uint64_t h = 3;
  ASSERT_TRUE(c.Connect(port));
  ASSERT_TRUE(c.ReadLine(line, 30000));
  ASSERT_TRUE(c.WriteLine(bench::Header(h) + "NAME"));
  ASSERT_TRUE(c.ReadLine(line, 30000));
  ASSERT_TRUE(Headed(line, p));
  EXPECT_EQ(p, "The server is active");
  c.Close();
  server.Stop();
  std::printf("restart: %llu requests served across three stops and starts\n",
              static_cast<unsigned long long>(served.load()));
}

}  // namespace
