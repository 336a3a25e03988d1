#pragma once
// Wine with a desktop, for the tests that need Korvath.exe's windows (its orderly end, the
// installer): a prefix of the test's own, made fresh; a private Xvfb, whose display only the
// programs started here get; wine's virtual desktop, since without a window manager each window
// wine hides would wait 2 s for a state change that never comes; one wineserver for the prefix,
// ended (and with it every program of the prefix) when the object goes. Each test runs in a
// process of its own, so the WINE* variables this sets are the test's alone.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/wine_prefix.h"
#include "tests/support/wire.h"

namespace winetest {

using namespace std::chrono_literals;
using testsupport::ChildProcess;

// A program under wine starts in a few seconds.
inline constexpr auto kProgramDeadline = 120s;

inline bool WineThere() {
  namespace fs = std::filesystem;
  return fs::exists(KORVATH_WINE) && fs::exists(KORVATH_WINESERVER) &&
         fs::exists(KORVATH_WINEBOOT) && fs::exists(KORVATH_XVFB);
}

// A line of a program's output without its CR LF.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

class WineDesktop {
 public:
  // Makes the prefix `prefix` afresh (whatever was there goes) on a display of its own.
  explicit WineDesktop(std::string prefix) : prefix_(std::move(prefix)) {
    // Made by a test before it starts any thread. No Mono, no Gecko, no menu entries: a prefix
    // made in seconds, and no shortcut turned into a desktop entry of the machine.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    ::setenv("WINEPREFIX", prefix_.c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
    // NOLINTEND(concurrency-mt-unsafe)
    if (!StartDisplay()) return;
    if (!testsupport::MakeWinePrefix(prefix_, {KORVATH_WINE, KORVATH_WINEBOOT, KORVATH_WINESERVER},
                                     false, {"DISPLAY=" + display_}))
      return;
    ready_ = Wine({"reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Default", "/d",
                   "1024x768", "/f"}) == 0 &&
             Wine({"reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "Default",
                   "/f"}) == 0;
  }
  ~WineDesktop() { testsupport::RunWineTool({KORVATH_WINESERVER, "-k"}, {"DISPLAY=" + display_}); }
  WineDesktop(const WineDesktop&) = delete;
  WineDesktop& operator=(const WineDesktop&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Prefix() const { return prefix_; }

  // Starts `wine args...` on the display; it runs on when this returns.
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& args,
                                      const std::string& workDir = "") const {
    ChildProcess::Options options;
    options.workDir = workDir;
    options.environment = {"DISPLAY=" + display_};
    std::vector<std::string> command{KORVATH_WINE};
    command.insert(command.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(command, options);
  }
  // Runs `wine args...` to its end: its exit code, or nothing when it did not end in time.
  // `out` gets its stdout.
  std::optional<int> Wine(const std::vector<std::string>& args, std::string* out = nullptr,
                          std::chrono::milliseconds limit = kProgramDeadline) const {
    std::unique_ptr<ChildProcess> p = Start(args);
    if (!p->Started()) return std::nullopt;
    const std::optional<int> code = p->Wait(limit);
    if (out) *out = p->Stdout();
    return code;
  }

  // A variable of the Windows environment (%LOCALAPPDATA%), as cmd expands it.
  std::string Expand(const std::string& variable) const {
    std::string out;
    if (Wine({"cmd", "/c", "echo", "%" + variable + "%"}, &out) != 0) return "";
    const std::vector<std::string> lines = Lines(out);
    return lines.empty() ? "" : lines.front();
  }
  // Where a path of drive C: lies on Linux ("C:\users\x" is <prefix>/drive_c/users/x).
  std::string OnLinux(const std::string& windowsPath) const {
    if (windowsPath.size() < 3 || (windowsPath[0] != 'C' && windowsPath[0] != 'c') ||
        windowsPath.compare(1, 2, ":\\") != 0)
      return "";
    std::string rest = windowsPath.substr(3);
    for (char& c : rest)
      if (c == '\\') c = '/';
    return prefix_ + "/drive_c/" + rest;
  }
  // The data of a registry value as `reg query` prints it; nothing when the key or the value is
  // not there.
  std::optional<std::string> RegistryValue(const std::string& key, const std::string& name) const {
    std::string out;
    if (Wine({"reg", "query", key, "/v", name}, &out) != 0) return std::nullopt;
    for (const std::string& line : Lines(out)) {
      // "    <name>    <type>    <data>"
      const std::string lead = "    " + name + "    ";
      if (line.rfind(lead, 0) != 0) continue;
      const size_t data = line.find("    ", lead.size());
      return data == std::string::npos ? "" : line.substr(data + 4);
    }
    return std::nullopt;
  }
  bool RegistryKeyThere(const std::string& key) const { return Wine({"reg", "query", key}) == 0; }

 private:
  // Xvfb tells the display number it chose on stdout (-displayfd 1), so runs side by side never
  // race for one.
  bool StartDisplay() {
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{KORVATH_XVFB, "-displayfd", "1", "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset"});
    if (!xvfb_->Started() ||
        !xvfb_->WaitFor([&] { return xvfb_->Stdout().find('\n') != std::string::npos; }, 30s))
      return false;
    display_ = ":" + Lines(xvfb_->Stdout()).front();
    return true;
  }
  std::string prefix_;
  std::unique_ptr<ChildProcess> xvfb_;
  std::string display_;
  bool ready_ = false;
};

}  // namespace winetest
