#pragma once
// What the process can hold: its open-file limit, raised once to the most it may have, and how
// many connections its descriptors and threads allow. Each connection holds one descriptor and
// one thread.
#include <cstddef>
#include <string>

namespace platform::tcp {

// Descriptors kept for everything but connections: listeners, the log, the settings file, name
// lookups, the network browser, the toolkit.
inline constexpr size_t kSpareDescriptors = 64;
// Threads kept for everything but connections.
inline constexpr size_t kSpareThreads = 32;

// Raises the soft open-file limit to the hard one. Only the first call in a process does
// anything; it returns a line for the log when it raised the limit or failed to, else empty.
std::string RaiseOpenFileLimit();

struct ConnectionCapacity {
  size_t connections = 0;  // connections the process can hold at most (at least 1)
  std::string reason;      // what bounds it ("the process may open 1024 descriptors")
};
// From the current open-file limit, the thread limit of the user (RLIMIT_NPROC, not for root)
// and the system's thread limit, less the spares above.
ConnectionCapacity ProcessConnectionCapacity();

}  // namespace platform::tcp
