#pragma once
// A copy of Korvath in a folder of its own with the given settings lines below [Korvath]: the
// Linux build (KORVATH_EXE), or, when KORVATH_VIEW_EXE names a Korvath.exe, that one under wine
// (a Linux test driving the Windows build). Optionally started under a lower open-file limit.
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/app_support.h"
#include "tests/support/process.h"
#include "tests/support/wine_prefix.h"

namespace statustest {

using namespace apptest;

// The Windows build to run under wine instead of the Linux one; empty: none.
inline std::string WindowsExe() {
  const char* exe = std::getenv("KORVATH_VIEW_EXE");
  return exe ? exe : "";
}
inline bool UnderWine() {
  return !WindowsExe().empty();
}

// Whether the Windows build and wine's programs are there to run it.
inline bool WineThere() {
  const testsupport::WineTools wine = testsupport::WineToolsOnPath();
  return std::filesystem::exists(WindowsExe()) && !wine.wine.empty() && !wine.wineboot.empty() &&
         !wine.wineserver.empty();
}

// Makes the wine prefix (WINEPREFIX) unless one in which a program starts is there, and keeps
// one wineserver for the tests that follow; whether a program starts in it. Once per process.
inline bool WinePrefixReady() {
  static const bool ready = [] {
    const char* prefix = std::getenv("WINEPREFIX");
    return prefix && testsupport::MakeWinePrefix(prefix, testsupport::WineToolsOnPath(), true);
  }();
  return ready;
}

class Korvath {
 public:
  struct Options {
    int openFileLimit = 0;  // soft and hard RLIMIT_NOFILE of the process; 0: the test's own
  };

  explicit Korvath(const std::string& extraSettings) : Korvath(extraSettings, Options{}) {}
  Korvath(const std::string& extraSettings, const Options& options) : port_(FreePort()) {
    const bool wine = UnderWine();
    exe_ = dir_.File(wine ? "Korvath.exe" : "Korvath");
    std::filesystem::copy_file(wine ? WindowsExe() : std::string(KORVATH_EXE), exe_);
    WriteFile(dir_.File("Korvath.ini"),
              "[Korvath]\nPort=" + std::to_string(port_) + "\n" + extraSettings);
    std::vector<std::string> args = {exe_};
    if (wine) args = {"/usr/bin/env", "wine", exe_};
    if (options.openFileLimit > 0) {
      // The shell lowers both limits (so that Korvath cannot raise them again) and becomes it.
      args = {"/bin/sh", "-c",
              "ulimit -n " + std::to_string(options.openFileLimit) + " && exec \"$0\"", exe_};
    }
    testsupport::ChildProcess::Options o;
    o.workDir = dir_.Path();
    process_ = std::make_unique<testsupport::ChildProcess>(args, o);
  }
  // Waits until the request port greets.
  bool Serving() {
    return process_->Started() && testsupport::Eventually(
                                      [&] {
                                        Client c;
                                        return c.ConnectAndGreet(port_).has_value();
                                      },
                                      UnderWine() ? 6 * kDeadline : kDeadline, 10ms);
  }
  uint16_t Port() const { return port_; }
  pid_t Pid() const { return process_->Pid(); }
  testsupport::ChildProcess& Process() { return *process_; }
  int Terminate() { return process_->Terminate(kDeadline).value_or(-1); }
  std::string Log() const { return ReadFile(dir_.File("Korvath.TXT")).value_or(""); }

 private:
  TempDir dir_;
  uint16_t port_;
  std::string exe_;
  std::unique_ptr<testsupport::ChildProcess> process_;
};

// A number of kB from /proc/<pid>/status ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline long ProcStatusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0)
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

// Descriptors the process holds now; -1 when they cannot be counted.
inline long OpenDescriptors(pid_t pid) {
  std::error_code ec;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return ec ? -1 : n;
}

}  // namespace statustest
