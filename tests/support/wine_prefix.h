#pragma once
// The wine prefix of a test that runs Windows programs under wine (Linux only): made by
// wineboot and kept only when a program starts in it. Now and then wineboot reports a prefix
// made and leaves it without a part of its system folder (kernel32.dll, say), so that no program
// starts in it ("could not load kernel32.dll, status c0000135"); such a prefix is made again, up
// to kWinePrefixTries times. From then on every program the process starts runs without
// address-space randomization (WineProgramsUnrandomized). Runs on the caller's thread and sets
// no variable: the caller has set WINEPREFIX and the other WINE* variables of its process.
// Bounded: every tool run has its deadline.
#include <sys/personality.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace testsupport {

// Wine's programs, by their paths.
struct WineTools {
  std::string wine;
  std::string wineboot;
  std::string wineserver;
};

// Wine's programs as the shell finds them on PATH; a program not found is an empty path.
inline WineTools WineToolsOnPath() {
  const char* path = std::getenv("PATH");  // NOLINT(concurrency-mt-unsafe): nobody sets it
  const auto find = [&](const std::string& name) -> std::string {
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / name;
      if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
  };
  return {find("wine"), find("wineboot"), find("wineserver")};
}

// A program under wine starts in a few seconds; a fresh prefix takes longer.
inline constexpr std::chrono::seconds kWinePrefixDeadline{180};
inline constexpr int kWinePrefixTries = 3;
// How long the wineserver stays after its last program ends.
inline constexpr const char kWineserverPersistence[] = "-p60";

// Runs a tool of wine's to its end with `environment` added (a display: the desktop wineboot
// starts lives on the display it was given); its exit code, or nothing when it did not end in
// time.
inline std::optional<int> RunWineTool(const std::vector<std::string>& args,
                                      const std::vector<std::string>& environment,
                                      std::chrono::milliseconds limit = kWinePrefixDeadline) {
  ChildProcess::Options options;
  options.environment = environment;
  ChildProcess p(args, options);
  return p.Started() ? p.Wait(limit) : std::nullopt;
}

// The programs this process starts from now on, and theirs, are laid out without address-space
// randomization where the system allows it, as scripts/no-aslr.sh runs a command: wine's loader
// then never finds its heap on the page that wine maps at a fixed place in every process (see
// there), which now and then ended a start with 1 before the program ran.
inline void WineProgramsUnrandomized() {
  constexpr unsigned long kQuery = 0xffffffffUL;
  const int current = ::personality(kQuery);
  if (current != -1) ::personality(static_cast<unsigned long>(current) | ADDR_NO_RANDOMIZE);
}

// Whether a program starts and ends in the prefix.
inline bool WinePrefixStartsPrograms(const WineTools& tools,
                                     const std::vector<std::string>& environment) {
  return RunWineTool({tools.wine, "cmd", "/c", "exit"}, environment) == 0;
}

// Makes the prefix `prefix` (the process's WINEPREFIX) afresh, or keeps the one there when
// `reuse` and a program starts in it; true when a program starts in the prefix. Either way one
// wineserver stays for it, kept kWineserverPersistence after its last program (`wineserver -k`
// ends it; a wineserver asked to persist while one runs leaves that one, and ends with 2).
inline bool MakeWinePrefix(const std::string& prefix, const WineTools& tools, bool reuse,
                           const std::vector<std::string>& environment = {}) {
  namespace fs = std::filesystem;
  WineProgramsUnrandomized();
  if (reuse && fs::exists(fs::path(prefix) / "system.reg")) {
    RunWineTool({tools.wineserver, kWineserverPersistence}, environment);
    if (WinePrefixStartsPrograms(tools, environment)) return true;
  }
  for (int attempt = 0; attempt < kWinePrefixTries; ++attempt) {
    RunWineTool({tools.wineserver, "-k"}, environment);
    fs::remove_all(prefix);
    fs::create_directories(prefix);
    RunWineTool({tools.wineserver, kWineserverPersistence}, environment);
    // Without the 32-bit wine, wineboot may report a failure of its 32-bit part; the prefix is
    // complete for 64-bit programs all the same.
    if (!RunWineTool({tools.wineboot, "-i"}, environment)) continue;
    if (WinePrefixStartsPrograms(tools, environment)) return true;
  }
  return false;
}

}  // namespace testsupport
