#pragma once
// A program started by a test: its arguments, its stdin from the test, its stdout and stderr
// collected (stdout optionally on a pseudo-terminal of its own, so that it sees a terminal), the
// display variables removed from its environment unless the options set them. Bounded waits
// only; a process still running when the object goes is killed. On Windows the same calls are
// tests/support/process_win32.h.
#ifdef _WIN32
#include "tests/support/process_win32.h"

namespace testsupport {
// What the name of an executable ends with: a copy of one must keep it to be started.
inline constexpr const char kExeSuffix[] = ".exe";
}  // namespace testsupport
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace testsupport {

inline constexpr const char kExeSuffix[] = "";

class ChildProcess {
 public:
  struct Options {
    bool stdoutOnTerminal = false;  // stdout on a pseudo-terminal instead of a pipe
    std::string workDir;            // empty: the test's own
    // NAME=value pairs set for the program after the display variables are removed (a private
    // display for a program under wine).
    std::vector<std::string> environment;
  };

  explicit ChildProcess(const std::vector<std::string>& args) : ChildProcess(args, Options{}) {}
  ChildProcess(const std::vector<std::string>& args, const Options& options) {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    if (options.stdoutOnTerminal) {
      out[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (out[0] < 0 || ::grantpt(out[0]) != 0 || ::unlockpt(out[0]) != 0) return;
      char name[128] = {};
      if (::ptsname_r(out[0], name, sizeof name) != 0) return;
      // Held open here too until the program has ended, so that the terminal does not report
      // its end before the program has opened it.
      terminal_ = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (terminal_ < 0) return;
    } else if (::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (options.stdoutOnTerminal) {
      ::posix_spawn_file_actions_adddup2(&actions, terminal_, 1);
    } else {
      ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.workDir.empty()) {
      ::posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM") {
        env.push_back(var);
      }
    }
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    std::vector<std::string> argStore = args;
    std::vector<char*> argv, envp;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argStore[0].c_str(), &actions, nullptr, argv.data(), envp.data()) !=
        0) {
      pid_ = -1;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    if (out[1] >= 0) ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_, terminal_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0 || exitCode_.has_value(); }
  // The process id while it runs; -1 once it has been reaped.
  pid_t Pid() const { return pid_; }

  // Writes to the program's stdin; false when it does not take it all.
  bool Write(std::string_view text) {
    while (!text.empty() && stdin_ >= 0) {
      const ssize_t n = ::write(stdin_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<size_t>(n));
    }
    return text.empty();
  }
  void CloseStdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // Collects output until `done` holds or `timeout` passes; true when it held.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (done()) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      Pump(std::min<int>(static_cast<int>(left.count()), 50));
    }
  }
  // Waits for the end; the exit code (128 + the signal when a signal ended it), or nothing
  // when it still runs after `timeout`. All output written until then has been collected.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    WaitFor([this] { return Reap(); }, timeout);
    if (exitCode_) {
      while (Pump(0)) {
      }
    }
    return exitCode_;
  }
  // SIGTERM, then Wait.
  std::optional<int> Terminate(std::chrono::milliseconds timeout) {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    return Wait(timeout);
  }

  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }

 private:
  // True once the process has ended (and has been reaped).
  bool Reap() {
    if (exitCode_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }
  // Reads what stdout and stderr have, waiting at most `ms`; false when nothing came.
  bool Pump(int ms) {
    pollfd p[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    if (::poll(p, 2, ms) <= 0) return false;
    bool got = false;
    std::string* sinks[2] = {&out_, &err_};
    int* fds[2] = {&stdout_, &stderr_};
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(*fds[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        got = true;
      } else if (n == 0 || errno != EINTR) {
        // The end of a pipe, or EIO of a terminal whose other side has closed.
        ::close(*fds[i]);
        *fds[i] = -1;
      }
    }
    return got;
  }

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1, terminal_ = -1;
  std::string out_, err_;
};

}  // namespace testsupport

#endif  // _WIN32
