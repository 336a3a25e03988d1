// A server with no free descriptor: every waiting connection is still taken off the queue and
// closed at once, and the refusals reach the log's file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/platform/tcp_test_support.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The child with its standard input and output on pipes; killed if it is still there at the end.
class Child {
 public:
  Child(const std::string& exe, const std::string& arg) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string a0 = exe, a1 = arg;
    char* argv[] = {a0.data(), a1.data(), nullptr};
    if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Child() {
    CloseInput();
    if (fromChild_ >= 0) ::close(fromChild_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  void CloseInput() {
    if (toChild_ >= 0) ::close(toChild_);
    toChild_ = -1;
  }
  // The next line of its output, or empty when none came within `timeout`.
  std::string ReadLine(std::chrono::milliseconds timeout) {
    const auto until = tcptest::Clock::now() + timeout;
    for (;;) {
      if (size_t lf = out_.find('\n'); lf != std::string::npos) {
        std::string line = out_.substr(0, lf);
        out_.erase(0, lf + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - tcptest::Clock::now());
      pollfd p{fromChild_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return {};
      char buf[256];
      const ssize_t n = ::read(fromChild_, buf, sizeof buf);
      if (n <= 0) return {};
      out_.append(buf, static_cast<size_t>(n));
    }
  }
  // Its exit status, or -1 when it did not end within `timeout`.
  int Wait(std::chrono::milliseconds timeout) {
    int status = 0;
    if (!tcptest::Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeout))
      return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string out_;
};

TEST(TcpServerDescriptors, WithNoDescriptorLeftEveryConnectionIsClosedAtOnceAndLogged) {
  testsupport::TempDir dir("korvath-descriptors");
  const std::string log = dir.File("server.TXT");
  Child child(EXHAUSTED_SERVER, log);
  ASSERT_TRUE(child.Started());
  const std::string portLine = child.ReadLine(20s);
  ASSERT_TRUE(portLine.starts_with("port ")) << "'" << portLine << "'";
  const auto port = static_cast<uint16_t>(std::stoi(portLine.substr(5)));

  constexpr int kClients = 50;
  for (int i = 0; i < kClients; ++i) {
    tcptest::RawClient c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port)) << i;
    // Without the reserve the connection would wait in the queue for as long as it likes.
    EXPECT_TRUE(c.ClosedByPeer(1s)) << "connection " << i << " left waiting";
    EXPECT_EQ(c.Unread(), "");
  }

  child.CloseInput();
  const std::string counted = child.ReadLine(20s);
  EXPECT_EQ(counted, "refusedDescriptors " + std::to_string(kClients));
  EXPECT_EQ(child.Wait(20s), 0);

  // The reports reached the file though the server had no descriptor to spare, and they count
  // every refusal.
  const std::string text = testsupport::ReadFile(log).value_or("");
  uint64_t reported = 0;
  const std::string lead = "TcpServer: refused ";
  for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    reported += std::stoull(text.substr(at + lead.size()));
  }
  EXPECT_EQ(reported, static_cast<uint64_t>(kClients)) << text;
  EXPECT_NE(text.find("for want of a free descriptor"), std::string::npos) << text;
}

}  // namespace
