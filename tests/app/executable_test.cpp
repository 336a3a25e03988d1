// The real executable, copied into a folder of its own and started without a display: it
// serves with the port of its own settings file and logs to its own log file.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp/process_limits.h"
#include "tests/app/app_support.h"
#include "util/version.h"

extern char** environ;

namespace {

using namespace apptest;

// What a copy of the executable starts under; zeros leave the test's own.
struct ChildLimits {
  rlimit files{0, 0};  // open-file limit, soft and hard
  rlim_t threads = 0;  // the user's process and thread limit (RLIMIT_NPROC)
  uid_t uid = 0;       // runs as this user (and `gid`) when not 0
  gid_t gid = 0;
};

// A started copy of the executable; ended with SIGTERM (SIGKILL if it hangs) when it goes.
class Process {
 public:
  // With `fileLimit`, the copy runs under that open-file limit (soft and hard).
  explicit Process(const std::string& exe, rlim_t fileLimit = 0)
      : Process(exe, ChildLimits{.files = {fileLimit, fileLimit}}) {}
  Process(const std::string& exe, const ChildLimits& limits) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
        env.push_back(var);
    }
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string arg0 = exe;
    char* argv[] = {arg0.data(), nullptr};
    const bool files = limits.files.rlim_cur != 0 || limits.files.rlim_max != 0;
    if (!files && limits.threads == 0 && limits.uid == 0) {
      if (::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
      return;
    }
    const rlimit threads{limits.threads, limits.threads};
    // Only async-signal-safe calls between fork and exec.
    pid_ = ::fork();
    if (pid_ == 0) {
      if ((!files || ::setrlimit(RLIMIT_NOFILE, &limits.files) == 0) &&
          (limits.threads == 0 || ::setrlimit(RLIMIT_NPROC, &threads) == 0) &&
          (limits.uid == 0 || (::setgid(limits.gid) == 0 && ::setuid(limits.uid) == 0)))
        ::execve(exe.c_str(), argv, envp.data());
      ::_exit(127);
    }
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Sends SIGTERM and waits for the end; the exit status, or -1 when it did not end in time.
  int Terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!testsupport::Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                 kDeadline)) {
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

// Runs the copy once: waits until it serves NAME, then ends it with SIGTERM.
void RunOnce(const std::string& exe, uint16_t port) {
  Process p(exe);
  ASSERT_TRUE(p.Started());
  Client c;
  std::optional<int> slot;
  testsupport::Eventually([&] { return (slot = c.ConnectAndGreet(port)).has_value(); }, kDeadline,
                          10ms);
  ASSERT_EQ(slot, 0) << "no greeting on port " << port;
  const std::optional<std::string> reply = c.Request("NAME");
  ASSERT_TRUE(reply);
  EXPECT_EQ(Payload(*reply).value_or(""), "The server is active");
  c.Close();
  EXPECT_EQ(p.Terminate(), 0);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(Executable, ServesWithItsOwnSettingsAndCarriesItsLogOver) {
  TempDir dir;
  const std::string exe = dir.File("Korvath");
  std::filesystem::copy_file(KORVATH_EXE, exe);
  const uint16_t port = FreePort();
  // Blanks around the value: an orderly end would rewrite the line, an end by signal keeps it.
  const std::string ini = "[Korvath]\nPort = " + std::to_string(port) + "\n";
  WriteFile(dir.File("Korvath.ini"), ini);

  ASSERT_NO_FATAL_FAILURE(RunOnce(exe, port));
  const std::optional<std::string> first = ReadFile(dir.File("Korvath.TXT"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->starts_with("\xEF\xBB\xBF \r\n")) << *first;
  const std::vector<std::string> lines = SplitLines(first->substr(3));
  ASSERT_GE(lines.size(), 3u);
  const std::regex header("LOG-FILE Korvath \\S.*\\S");
  const std::regex timed("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{1,3}\\] \\S.*");
  EXPECT_EQ(lines[0], " ");
  EXPECT_TRUE(std::regex_match(lines[1], header)) << lines[1];
  bool connected = false;
  for (size_t i = 2; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], timed)) << lines[i];
    connected = connected || lines[i].ends_with("] IdTCPServer1Connect: m=0");
  }
  EXPECT_TRUE(connected);
  EXPECT_EQ(ReadFile(dir.File("Korvath.ini")), ini);

  // The second run carries the first one over from its header line on, then starts its own.
  ASSERT_NO_FATAL_FAILURE(RunOnce(exe, port));
  const std::optional<std::string> second = ReadFile(dir.File("Korvath.TXT"));
  ASSERT_TRUE(second);
  const std::string carried = "\xEF\xBB\xBF" + first->substr(3 + 3);
  ASSERT_TRUE(second->starts_with(carried + " \r\nLOG-FILE Korvath ")) << *second;
  const std::vector<std::string> rest = SplitLines(second->substr(carried.size()));
  ASSERT_GE(rest.size(), 3u);
  EXPECT_TRUE(std::regex_match(rest[1], header)) << rest[1];
  for (size_t i = 2; i < rest.size(); ++i) EXPECT_TRUE(std::regex_match(rest[i], timed)) << rest[i];
  EXPECT_EQ(ReadFile(dir.File("Korvath.ini")), ini);
}

// Connections opened one after another and kept open.
struct Crowd {
  std::vector<Client> clients;
  int greeted = 0;
  int refused = 0;  // closed without a greeting
};
// Opens `count` connections; each must be greeted or closed within a second.
void OpenCrowd(uint16_t port, int count, Crowd& crowd) {
  crowd.clients.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(crowd.clients[i].Connect(port)) << i;
    std::string line;
    switch (crowd.clients[i].LineClient::ReadLine(line, 1s)) {
      case testsupport::LineClient::Read::Line:
        ++crowd.greeted;
        break;
      case testsupport::LineClient::Read::Closed:
        ++crowd.refused;
        break;
      case testsupport::LineClient::Read::Timeout:
        FAIL() << "connection " << i << " neither greeted nor closed within a second";
    }
  }
}

// At an open-file limit of 256, 400 connections at once: each is greeted or closed within a
// second, the refusals are in the log's file, and the registered client is served all along.
TEST(Executable, AtTheDescriptorLimitNoClientHangsAndTheRefusalsAreLogged) {
  constexpr rlim_t kFileLimit = 256;
  constexpr int kConnections = 400;
  TempDir dir;
  const std::string exe = dir.File("Korvath");
  std::filesystem::copy_file(KORVATH_EXE, exe);
  const uint16_t port = FreePort();
  WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=" + std::to_string(port) + "\n");
  Process p(exe, kFileLimit);
  ASSERT_TRUE(p.Started());

  Client registered;
  std::optional<int> slot;
  testsupport::Eventually([&] { return (slot = registered.ConnectAndGreet(port)).has_value(); },
                          kDeadline, 10ms);
  ASSERT_EQ(slot, 0);
  ASSERT_EQ(registered.Request("LIST0 pc(1)Editor"), "OK");

  Crowd crowd;
  ASSERT_NO_FATAL_FAILURE(OpenCrowd(port, kConnections, crowd));
  EXPECT_GT(crowd.greeted, 0);
  EXPECT_GT(crowd.refused, 0);
  // The registered client is served, and its slot looked up anew gets its name, never the
  // mark of a missing one.
  EXPECT_EQ(registered.Request("ERAS0 pc(1)Editor"), "OK");
  EXPECT_EQ(registered.Request("LIST0 pc(1)Editor"), "OK");
  EXPECT_EQ(registered.Request("LIST0 pc(1)Editor"), "OK");
  crowd.clients.clear();
  registered.Close();
  EXPECT_EQ(p.Terminate(), 0);

  const std::string log = ReadFile(dir.File("Korvath.TXT")).value_or("");
  const std::string limit = std::to_string(kFileLimit - platform::tcp::kSpareDescriptors);
  EXPECT_NE(log.find("TcpServer: MaxConnections 4096 lowered to " + limit +
                     ": the process may open 256 descriptors"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("over the limit of " + limit + " open connections"), std::string::npos) << log;
  EXPECT_EQ(log.find("*Not Available*"), std::string::npos) << log;
  // The last LIST logs the host name that the one before it stored.
  const std::string listed = "] LIST: [0] ";
  const size_t last = log.rfind(listed);
  ASSERT_NE(last, std::string::npos);
  EXPECT_NE(log[last + listed.size()], ' ') << log.substr(last, 80);
}

// The soft open-file limit of a started copy is raised to its hard one, and the connection
// limit follows the raised limit.
TEST(Executable, AtStartTheSoftOpenFileLimitIsRaisedToTheHardOne) {
  constexpr rlim_t kSoft = 256;
  constexpr rlim_t kHard = 512;
  const std::string hard = std::to_string(kHard);
  TempDir dir;
  const std::string exe = dir.File("Korvath");
  std::filesystem::copy_file(KORVATH_EXE, exe);
  const uint16_t port = FreePort();
  WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=" + std::to_string(port) + "\n");
  Process p(exe, ChildLimits{.files = {kSoft, kHard}});
  ASSERT_TRUE(p.Started());
  Client c;
  ASSERT_TRUE(testsupport::Eventually([&] { return c.ConnectAndGreet(port).has_value(); },
                                      kDeadline, 10ms));
  // The kernel's own account of the running process's limits: soft and hard.
  const std::string limits = ReadFile("/proc/" + std::to_string(p.Pid()) + "/limits").value_or("");
  EXPECT_TRUE(std::regex_search(limits, std::regex("Max open files +" + hard + " +" + hard + " ")))
      << limits;
  c.Close();
  EXPECT_EQ(p.Terminate(), 0);

  const std::string log = ReadFile(dir.File("Korvath.TXT")).value_or("");
  EXPECT_NE(
      log.find("TcpServer: open-file limit raised from " + std::to_string(kSoft) + " to " + hard),
      std::string::npos)
      << log;
  const std::string limit = std::to_string(kHard - platform::tcp::kSpareDescriptors);
  EXPECT_NE(log.find("TcpServer: MaxConnections 4096 lowered to " + limit +
                     ": the process may open " + hard + " descriptors"),
            std::string::npos)
      << log;
}

// Run as a user whose thread limit does not allow MaxConnections, the copy lowers its
// connection limit to what the threads allow and says why; the connections beyond it are closed
// at once.
TEST(Executable, AUserThreadLimitLowersTheConnectionLimit) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start the copy as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody'";
  constexpr rlim_t kThreads = 200;
  const int limit = static_cast<int>(kThreads - platform::tcp::kSpareThreads);
  TempDir dir;
  ASSERT_EQ(::chown(dir.Path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string exe = dir.File("Korvath");
  std::filesystem::copy_file(KORVATH_EXE, exe);
  const uint16_t port = FreePort();
  WriteFile(dir.File("Korvath.ini"), "[Korvath]\nPort=" + std::to_string(port) + "\n");
  Process p(exe, ChildLimits{.threads = kThreads, .uid = nobody->pw_uid, .gid = nobody->pw_gid});
  ASSERT_TRUE(p.Started());
  Client first;
  ASSERT_TRUE(testsupport::Eventually([&] { return first.ConnectAndGreet(port).has_value(); },
                                      kDeadline, 10ms));

  Crowd crowd;
  ASSERT_NO_FATAL_FAILURE(OpenCrowd(port, limit + 20, crowd));
  EXPECT_EQ(crowd.greeted, limit - 1) << "the first client holds one place";
  EXPECT_EQ(crowd.refused, 21);
  crowd.clients.clear();
  first.Close();
  EXPECT_EQ(p.Terminate(), 0);

  const std::string log = ReadFile(dir.File("Korvath.TXT")).value_or("");
  EXPECT_NE(log.find("TcpServer: MaxConnections 4096 lowered to " + std::to_string(limit) +
                     ": the user may run " + std::to_string(kThreads) + " threads"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("over the limit of " + std::to_string(limit) + " open connections"),
            std::string::npos)
      << log;
}

// A request of the flood: MESG with the index of its connection and a filler whose length
// follows from the connection and the request's number, so that a log line cut short or glued
// to another cannot pass for a whole one.
std::string FloodArgs(int connection, uint64_t n) {
  const size_t fill = 15000 + static_cast<size_t>((n * 7919 + connection * 104729) % 1000);
  return std::to_string(connection) + " U1 n" + std::to_string(n) + " " + std::string(fill, '_');
}

// Whether a line of the log file is the time prefix and then a line of its own: a flood
// request's log line must be whole, any other line only needs the prefix.
bool WholeTimedLine(const std::string& line) {
  static const std::regex prefix(R"(\[\d\d:\d\d:\d\d\.(0|[1-9]\d{0,2})\] )");
  std::smatch m;
  const std::string head = line.substr(0, 20);
  if (!std::regex_search(head, m, prefix, std::regex_constants::match_continuous)) return false;
  const std::string text = line.substr(static_cast<size_t>(m.length(0)));
  const std::string lead = "GetNumItm: ";
  if (!text.starts_with(lead)) return true;
  int connection = -1;
  unsigned long long n = 0;
  if (std::sscanf(text.c_str() + lead.size(), "%d U1 n%llu ", &connection, &n) != 2) return false;
  return text == lead + FloodArgs(connection, n);
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// One connection's share of a flood: batches of `batch` MESG lines, each batch's replies read
// before the next is sent, until `sent` (shared by every connection) reaches `total` or `until`
// passes. False when the connection fails or a reply does not come.
bool FloodOneConnection(uint16_t port, int connection, int batch, uint64_t total,
                        Clock::time_point until, std::atomic<uint64_t>& sent) {
  Client client;
  if (!client.ConnectAndGreet(port)) return false;
  for (uint64_t n = 0; sent.load() < total && Clock::now() < until;) {
    std::string lines;
    for (int b = 0; b < batch; ++b, ++n)
      lines += Header() + "MESG" + FloodArgs(connection, n) + "\r\n";
    if (!client.SendRaw(lines)) return false;
    sent += lines.size();
    for (int replies = 0; replies < batch;) {
      const std::optional<std::string> line = client.ReadLine();
      if (!line) return false;
      replies += Payload(*line) == "U-1";
    }
  }
  return true;
}

// The log after a flood: no larger than `limit`, its byte order mark first, every line whole
// and timed, and the flood's lines at its end.
void ExpectWholeTimedLog(const std::string& log, uint64_t limit) {
  const std::optional<std::string> data = ReadFile(log);
  ASSERT_TRUE(data);
  EXPECT_LE(data->size(), limit);
  ASSERT_TRUE(data->starts_with("\xEF\xBB\xBF"));
  const std::vector<std::string> lines = SplitLines(data->substr(3));
  size_t flood = 0;
  for (const std::string& l : lines) {
    EXPECT_TRUE(WholeTimedLine(l)) << l.substr(0, 80);
    flood += l.find("] GetNumItm: ") != std::string::npos;
  }
  EXPECT_GE(flood, 20u) << "the file does not end with the flood";
}

// Four connections send 1 GiB of MESG lines of about 16 KB, each of which the log writes as it
// came; the log file, limited to 4 MiB, never passes that, and every line in it is whole and
// begins with the time prefix. The flood is bounded by time too: a plain build sends the 1 GiB
// in about 15 s, one under ThreadSanitizer on two cores about 450 MiB in the 60 s.
TEST(Executable, AFloodOfMesgLinesKeepsTheLogUnderItsLimitWithEveryLineWhole) {
  constexpr uint64_t kLimit = 4u << 20;  // LogLimitMB=4
  constexpr uint64_t kFloodBytes = 1ull << 30;
  constexpr auto kFloodTime = 60s;
  constexpr int kConnections = 4;
  constexpr int kBatch = 8;  // requests sent before their replies are read
  TempDir dir;
  const std::string exe = dir.File("Korvath");
  std::filesystem::copy_file(KORVATH_EXE, exe);
  const uint16_t port = FreePort();
  WriteFile(dir.File("Korvath.ini"),
            "[Korvath]\nPort=" + std::to_string(port) + "\nLogLimitMB=4\n");
  const std::string log = dir.File("Korvath.TXT");
  Process p(exe);
  ASSERT_TRUE(p.Started());
  Client first;
  ASSERT_TRUE(testsupport::Eventually([&] { return first.ConnectAndGreet(port).has_value(); },
                                      kDeadline, 10ms));
  first.Close();

  std::atomic<uint64_t> sent{0};
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> largest{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      largest.store(std::max(largest.load(), FileSize(log)));
      std::this_thread::sleep_for(1ms);  // a sample of the size, not a wait for the server
    }
  });
  const auto start = Clock::now();
  std::vector<std::thread> writers;
  for (int c = 0; c < kConnections; ++c) {
    writers.emplace_back([&, c] {
      if (!FloodOneConnection(port, c, kBatch, kFloodBytes, start + kFloodTime, sent)) ++failures;
    });
  }
  for (std::thread& w : writers) w.join();
  const auto took = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  watcher.join();
  EXPECT_EQ(p.Terminate(), 0);

  std::printf(
      "[ measure  ] %llu MiB of MESG lines in %.1f s through a log limit of %llu MiB; "
      "largest file seen %llu bytes\n",
      static_cast<unsigned long long>(sent.load() >> 20), took,
      static_cast<unsigned long long>(kLimit >> 20),
      static_cast<unsigned long long>(largest.load()));
  EXPECT_EQ(failures.load(), 0);
  ASSERT_GE(sent.load(), 32 * kLimit) << "too little went through to cut the file many times";
  EXPECT_LE(largest.load(), kLimit);
  ExpectWholeTimedLog(log, kLimit);
}

}  // namespace

TEST(FileVersionText, TheServerExecutableCarriesTheProjectVersion) {
  EXPECT_EQ(FileVersionText(KORVATH_EXE), KORVATH_DEBUG_BUILD ? "1.0.0.1 debug" : "1.0.0.1");
}
