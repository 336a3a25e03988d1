// The real executable under the limits of the system it starts under: an open-file limit, the
// user's thread limit. Each copy is started by a fork of its own that sets the limits first.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/tcp/process_limits.h"
#include "tests/app/app_support.h"
#include "tests/support/missing.h"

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

// Connections opened one after another and kept open.
struct Crowd {
  std::vector<Client> clients;
  int greeted = 0;
  int refused = 0;  // closed without a greeting
};
// Opens `count` connections; each must be greeted or closed within a second.
void OpenCrowd(uint16_t port, int count, Crowd& crowd) {
  crowd.clients.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < crowd.clients.size(); ++i) {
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
  if (::geteuid() != 0) KORVATH_SKIP_MISSING("root, to start the copy as another user");
  const passwd* nobody = ::getpwnam("nobody");  // NOLINT(concurrency-mt-unsafe): one thread
  if (nobody == nullptr) KORVATH_SKIP_MISSING("the user 'nobody'");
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

}  // namespace
