/*
 * Lifts the soft descriptor limit and works out how many connections fit. The capacity starts
 * unbounded, and a limit replaces it only when it leaves fewer connections, so the reason names
 * the tightest one. Since the capacity is computed from the soft limit in force, it sees a raise
 * only when that came first.
 */
#include "platform/tcp/process_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <mutex>

#include "platform/sys/sys.h"

namespace platform::tcp {
namespace {

// Compares before subtracting, as size_t would wrap below zero: with 64 spare, 1024 gives 960 and
// 50 gives 1.
size_t AfterSpare(size_t total, size_t spare) {
  return total > spare ? total - spare : 1;
}

// The system-wide thread limit; 0 when it cannot be read.
size_t SystemThreadLimit() {
  std::ifstream in("/proc/sys/kernel/threads-max");
  size_t value = 0;
  in >> value;
  // A failed read counts as no limit, so the caller skips it.
  return in ? value : 0;
}

}  // namespace

std::string RaiseOpenFileLimit() {
  static std::once_flag once;
  std::string line;
  std::call_once(once, [&line] {
    rlimit rl{};
    // Leaves the line empty when there is nothing to raise.
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
    const rlim_t before = rl.rlim_cur;
    rl.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &rl) == 0) {
      line = "TcpServer: open-file limit raised from " + std::to_string(before) + " to " +
             std::to_string(rl.rlim_max);
    } else {
      line = "TcpServer: open-file limit stays at " + std::to_string(before) + ": " +
             sys::SysErrorMessage(errno);
    }
  });
  return line;
}

ConnectionCapacity ProcessConnectionCapacity() {
  ConnectionCapacity c;
  c.connections = SIZE_MAX;
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
    c.connections = AfterSpare(rl.rlim_cur, kSpareDescriptors);
    c.reason = "the process may open " + std::to_string(rl.rlim_cur) + " descriptors";
  }
  // The user's process limit binds every user but root.
  if (::geteuid() != 0 && ::getrlimit(RLIMIT_NPROC, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      AfterSpare(rl.rlim_cur, kSpareThreads) < c.connections) {
    c.connections = AfterSpare(rl.rlim_cur, kSpareThreads);
    c.reason = "the user may run " + std::to_string(rl.rlim_cur) + " threads";
  }
  const size_t system = SystemThreadLimit();
  // On a tie the earlier reason stays.
  if (system != 0 && AfterSpare(system, kSpareThreads) < c.connections) {
    c.connections = AfterSpare(system, kSpareThreads);
    c.reason = "the system may run " + std::to_string(system) + " threads";
  }
  return c;
}

}  // namespace platform::tcp
