#pragma once
// What the tests of the forms on screen share besides tests/app/app_support.h: the lines the
// application logged, and a program of the desktop (a tray host) started and ended by its PID.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace onscreentest {

// The lines the application logged since the tests began (main installs the sink).
inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}

// A program of the desktop, with the test's environment (its DISPLAY); ended by its PID when
// the object goes.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Program() { Stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return pid_ > 0; }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace onscreentest
