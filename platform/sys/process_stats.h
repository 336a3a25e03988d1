#pragma once
// What the running process holds of the system, for the operator's metrics: its open
// descriptors (handles on Windows), its resident memory and the time it started. Any thread;
// each call asks the system afresh and takes no lock of ours. A figure the system does not give
// (no /proc, a call that fails) stays empty rather than reading as 0.
#include <cstdint>
#include <optional>

namespace platform::sys {

struct ProcessStats {
  // Linux: the entries of /proc/self/fd, the descriptor the count itself opens not counted.
  // Windows: the process's open handles (empty under wine, which does not count them).
  std::optional<uint64_t> openDescriptors;
  // Linux: the resident pages of /proc/self/statm. Windows: the working set.
  std::optional<uint64_t> residentBytes;
  // Seconds since 1970-01-01 UTC. Linux: the boot time plus the start in clock ticks of
  // /proc/self/stat (to the tick, the boot time to the second). Windows: the creation time.
  std::optional<double> startTimeSeconds;
};

ProcessStats ReadProcessStats();

}  // namespace platform::sys
