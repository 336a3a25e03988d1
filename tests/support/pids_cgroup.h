#pragma once
// A pids cgroup of the test's own, whose pids.max bounds the tasks (processes and threads) of
// what runs in it: thread creation beyond it fails with EAGAIN, as on a host whose limit is
// spent. cgroup v2 at /sys/fs/cgroup (where the pids controller is on for its children, as
// systemd has it), else the v1 pids hierarchy at /sys/fs/cgroup/pids. Making one needs root's
// right to change the cgroup tree; Why() says why there is none. Linux only.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace testsupport {

class PidsCgroup {
 public:
  PidsCgroup(const std::string& name, int pidsMax) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string base;
    if (fs::exists("/sys/fs/cgroup/cgroup.controllers", ec)) {
      base = "/sys/fs/cgroup";
      if (Read(base + "/cgroup.subtree_control").find("pids") == std::string::npos) {
        why_ = "the pids controller is not on in " + base + "/cgroup.subtree_control";
        return;
      }
    } else if (fs::exists("/sys/fs/cgroup/pids/cgroup.procs", ec)) {
      base = "/sys/fs/cgroup/pids";
    } else {
      why_ = "no pids cgroup on this system";
      return;
    }
    dir_ = base + "/" + name + "-" + std::to_string(::getpid());
    if (!fs::create_directory(dir_, ec) || !Write(dir_ + "/pids.max", std::to_string(pidsMax))) {
      why_ = "cannot make " + dir_ + " with pids.max " + std::to_string(pidsMax);
      fs::remove(dir_, ec);
      dir_.clear();
    }
  }
  // The processes in it must have ended; the kernel lets the folder go once they are reaped.
  ~PidsCgroup() {
    if (dir_.empty()) return;
    std::error_code ec;
    for (int i = 0; i < 100 && !std::filesystem::remove(dir_, ec); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  PidsCgroup(const PidsCgroup&) = delete;
  PidsCgroup& operator=(const PidsCgroup&) = delete;

  bool Ok() const { return !dir_.empty(); }
  const std::string& Why() const { return why_; }

  // The command that runs `program` inside: a shell that moves itself in and then becomes the
  // program, so the program's first thread is already bounded. LeakSanitizer's check at the
  // end needs a thread of its own, which the limit may refuse: it is left out.
  std::vector<std::string> Command(const std::string& program) const {
    const std::string script =
        "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; "
        "echo $$ > \"$1\" && exec \"$0\"";
    return {"/bin/sh", "-c", script, program, dir_ + "/cgroup.procs"};
  }

 private:
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
  }
  static bool Write(const std::string& path, const std::string& value) {
    std::ofstream out(path);
    out << value;
    out.flush();
    return static_cast<bool>(out);
  }

  std::string dir_;
  std::string why_;
};

}  // namespace testsupport
