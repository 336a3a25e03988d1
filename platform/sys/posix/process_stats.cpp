#include "platform/sys/process_stats.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

namespace platform::sys {

namespace {

std::optional<uint64_t> OpenDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return std::nullopt;
  const std::string own = std::to_string(::dirfd(dir));
  uint64_t count = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != own) ++count;
  }
  ::closedir(dir);
  return count;
}

std::optional<uint64_t> ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return std::nullopt;
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return std::nullopt;
  return resident * static_cast<uint64_t>(page);
}

std::optional<uint64_t> BootTimeSeconds() {
  std::ifstream stat("/proc/stat");
  std::string key;
  while (stat >> key) {
    if (key == "btime") {
      uint64_t btime = 0;
      if (stat >> btime) return btime;
      return std::nullopt;
    }
    stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::nullopt;
}

// The start of the process in clock ticks after boot: field 22 of /proc/self/stat. The command
// name (field 2) may hold blanks and parentheses, so the fields are counted after its last ')'.
std::optional<uint64_t> StartTicks() {
  std::ifstream in("/proc/self/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(paren + 1));
  constexpr int kFieldsBeforeStart = 19;  // fields 3 to 21
  std::string skipped;
  for (int i = 0; i < kFieldsBeforeStart; ++i)
    if (!(fields >> skipped)) return std::nullopt;
  uint64_t ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  return ticks;
}

std::optional<double> StartTimeSeconds() {
  const std::optional<uint64_t> boot = BootTimeSeconds();
  const std::optional<uint64_t> ticks = StartTicks();
  const long perSecond = ::sysconf(_SC_CLK_TCK);
  if (!boot || !ticks || perSecond <= 0) return std::nullopt;
  return static_cast<double>(*boot) + static_cast<double>(*ticks) / static_cast<double>(perSecond);
}

}  // namespace

ProcessStats ReadProcessStats() {
  // The start does not change: it is read once, at the first call.
  static const std::optional<double> start = StartTimeSeconds();
  ProcessStats s;
  s.openDescriptors = OpenDescriptors();
  s.residentBytes = ResidentBytes();
  s.startTimeSeconds = start;
  return s;
}

}  // namespace platform::sys
