// Process entry: a headless Korvath that serves the request protocol until SIGINT or SIGTERM.
// The desktop main window replaces this start order once it exists.
#include <atomic>
#include <cctype>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/sys/sys.h"
#include "server/display.h"
#include "server/request_server.h"
#include "util/log.h"
#include "util/numbers.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void OnStopSignal(int) {
  stopRequested = 1;
}

// Shows nothing: there is no window yet.
class NoDisplay : public StatusDisplay {
 public:
  void ShowCommandWord(const std::string&) override {}
  void ShowStatusNumber(uint32_t) override {}
  void ShowGridRow(int, const GridCells&, int) override {}
  void BlankGridRow(int) override {}
  void ShowSummary(const std::string&) override {}
  void ShowTrayConnected(bool) override {}
};

// The executable's path without the extension of its file name.
std::string WithoutExtension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// "Port" of `section` in the settings file; 7000 when the file, the section or the key is
// missing or the value is not an integer.
int32_t ReadPort(const std::string& iniPath, const std::string& section) {
  int32_t port = 7000;
  std::ifstream in(iniPath);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      inSection = line.back() == ']' && EqualNoCase(line.substr(1, line.size() - 2), section);
      continue;
    }
    size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos || !EqualNoCase(Trim(line.substr(0, eq)), "Port"))
      continue;
    std::string value = Trim(line.substr(eq + 1));
    if (auto v = value.empty() ? std::nullopt : StrictInt32(value)) port = static_cast<int32_t>(*v);
    break;  // the first key of that name counts
  }
  return port;
}

}  // namespace

int main() {
  std::setlocale(LC_TIME, "");
  const std::string exe = platform::sys::ExecutablePath();
  const std::string base = WithoutExtension(exe);
  const std::string section = base.substr(base.rfind('/') + 1);

  LogWithTime = true;
  InitLogFile(base + ".TXT", "LOG-FILE Korvath");
  const int32_t port = ReadPort(base + ".ini", section);

  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);

  NoDisplay display;
  RequestServer server(display);
  try {
    // The listener takes the setting's low 16 bits.
    server.Start(static_cast<uint16_t>(port));
  } catch (const std::exception& e) {
    SaveErr(std::string("SetPort: ") + e.what());
    std::fprintf(stderr, "Korvath: cannot listen on port %d: %s\n", port, e.what());
    return 1;
  }
  std::fprintf(stderr, "Korvath: listening on port %u\n", server.Port());
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  server.Stop();
  return 0;
}
