#include "platform/sys/process_stats.h"

#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

namespace platform::sys {

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
constexpr double kFileTimeTicksPerSecond = 1e7;

// A running process holds handles (its threads' and its modules' at least), so a count of 0
// is a count the system did not make: wine answers so.
std::optional<uint64_t> OpenHandles() {
  DWORD count = 0;
  if (!::GetProcessHandleCount(::GetCurrentProcess(), &count) || count == 0) return std::nullopt;
  return count;
}

std::optional<uint64_t> WorkingSetBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
    return std::nullopt;
  return static_cast<uint64_t>(counters.WorkingSetSize);
}

std::optional<double> CreationTimeSeconds() {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user))
    return std::nullopt;
  const uint64_t t = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  if (t < kUnixEpochAsFileTime) return std::nullopt;
  return static_cast<double>(t - kUnixEpochAsFileTime) / kFileTimeTicksPerSecond;
}

}  // namespace

ProcessStats ReadProcessStats() {
  ProcessStats s;
  s.openDescriptors = OpenHandles();
  s.residentBytes = WorkingSetBytes();
  s.startTimeSeconds = CreationTimeSeconds();
  return s;
}

}  // namespace platform::sys
