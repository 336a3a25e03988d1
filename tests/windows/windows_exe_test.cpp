// Korvath.exe of the Windows build under wine, driven from Linux on loopback beside the Linux
// build: the road of a client's first requests byte for byte the same, the log file beside the
// executable in its format with the same lines, and the settings of Korvath.ini in force.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/missing.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wine_prefix.h"
#include "tests/support/wire.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::LineClient;

// Wine starts a program in a few seconds.
constexpr auto kStartDeadline = 60s;
// The begun line of the script's last client must end within the LineTimeout of the settings.
constexpr int kLineTimeoutSeconds = 1;

bool WineThere() {
  return fs::exists(KORVATH_WINDOWS_EXE) && fs::exists(KORVATH_WINE) &&
         fs::exists(KORVATH_WINESERVER) && fs::exists(KORVATH_WINEBOOT);
}

testsupport::WineTools WinePrograms() {
  return {KORVATH_WINE, KORVATH_WINEBOOT, KORVATH_WINESERVER};
}

class WindowsExe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!WineThere()) return;
    // The suite's set-up runs before any thread of its tests.
    // NOLINTBEGIN(concurrency-mt-unsafe)
    ::setenv("WINEPREFIX", KORVATH_WINE_PREFIX, 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
    // NOLINTEND(concurrency-mt-unsafe)
    prefixReady_ = testsupport::MakeWinePrefix(KORVATH_WINE_PREFIX, WinePrograms(), true);
  }
  static void TearDownTestSuite() {
    if (WineThere()) testsupport::RunWineTool({KORVATH_WINESERVER, "-k"}, {});
  }
  void SetUp() override {
    if (!WineThere()) KORVATH_SKIP_MISSING(KORVATH_WINDOWS_EXE << " or wine");
    ASSERT_TRUE(prefixReady_) << "no wine prefix in " << KORVATH_WINE_PREFIX
                              << " in which a program starts";
  }

 private:
  static inline bool prefixReady_ = false;
};

// A copy of an executable in a folder of its own with the settings file beside it.
struct Instance {
  testsupport::TempDir dir{"korvath-windows"};
  uint16_t port = testsupport::FreePort();
  std::string exe;
  std::optional<ChildProcess> process;

  Instance(const std::string& source, const std::string& name) {
    exe = dir.File(name);
    fs::copy_file(source, exe);
    fs::permissions(exe, fs::perms::owner_all, fs::perm_options::add);
    testsupport::WriteFile(dir.File("Korvath.ini"),
                           "[Korvath]\r\nPort=" + std::to_string(port) +
                               "\r\nLineTimeout=" + std::to_string(kLineTimeoutSeconds) + "\r\n");
  }
  bool Start(const std::vector<std::string>& args) {
    ChildProcess::Options options;
    options.workDir = dir.Path();
    process.emplace(args, options);
    return process->Started() &&
           testsupport::Eventually([&] { return LineClient(port).Ok(); }, kStartDeadline, 100ms);
  }
  std::string Log() const { return testsupport::ReadFile(dir.File("Korvath.TXT")).value_or(""); }
};

// One line as it came, CR LF included; a line with a valid header shows "#" in its place.
std::string Transcribed(LineClient& c) {
  std::string line;
  if (c.ReadLine(line, 10s) != LineClient::Read::Line) return "<none>";
  if (testsupport::Payload(line)) return "#" + line.substr(12) + "\\r";
  return line + "\\r";
}

// How many connections the log says have ended.
size_t Ended(const std::string& log) {
  size_t n = 0;
  for (size_t at = log.find("] IdTCPServer1Disconnect\r\n"); at != std::string::npos;
       at = log.find("] IdTCPServer1Disconnect\r\n", at + 1))
    ++n;
  return n;
}

// The road of a client's first requests, then a second client, then a line that never ends.
// Each connection's end is waited for in the log before the next step: the log writes a line
// that repeats the one before it once only, so two ends logged side by side would leave out
// lines in an order of chance.
std::vector<std::string> Road(const Instance& korvath) {
  const uint16_t port = korvath.port;
  size_t ended = Ended(korvath.Log());
  auto waitEnd = [&](const std::string& what, std::vector<std::string>& out) {
    ++ended;
    if (!testsupport::Eventually([&] { return Ended(korvath.Log()) >= ended; }, 10s, 20ms))
      out.push_back("the end of " + what + " was not logged");
  };
  std::vector<std::string> out;
  LineClient a(port);
  out.push_back("greeting " + Transcribed(a));
  auto ask = [&](LineClient& c, const std::string& request) {
    c.SendLine(testsupport::Header() + request);
    out.push_back(request + " -> " + Transcribed(c));
  };
  ask(a, "LIST0 pcB(7)Editor");
  ask(a, "MAIN0 H11 S22 M0");
  ask(a, "stou 4711");
  ask(a, "stin");
  LineClient b(port);
  out.push_back("greeting " + Transcribed(b));
  ask(b, "LIST1 pcA(0)ORVOTEC");
  ask(b, "MAIN1 H100 S200 M1");
  ask(b, "MESG0 U1");
  ask(a, "INDX0 pcB(7)Editor");
  ask(a, "NAME");
  ask(a, "nonsense");
  ask(a, "QUIT0 pcB(7)Editor");
  out.push_back(std::string("after QUIT ") + (a.WaitClosed(10s) ? "closed" : "open"));
  waitEnd("the first client", out);
  b.Close();
  waitEnd("the second client", out);
  // A begun line: closed after the LineTimeout of Korvath.ini, not the default 30 s.
  LineClient c(port);
  out.push_back("greeting " + Transcribed(c));
  c.SendRaw("1234");
  const auto sent = testsupport::Clock::now();
  const bool closed = c.WaitClosed(10s);
  const bool inTime =
      testsupport::Clock::now() - sent < std::chrono::seconds(kLineTimeoutSeconds + 4);
  out.push_back(std::string("begun line ") + (closed && inTime ? "closed in time" : "kept"));
  waitEnd("the third client", out);
  return out;
}

// The log's lines after its run header, the time prefix taken off each (which must be there);
// the lines only one system writes (about its open-file limit) are left out.
std::vector<std::string> RunLines(const std::string& log, std::string& header,
                                  std::vector<std::string>& unprefixed) {
  static const std::regex prefix(R"(\[\d\d:\d\d:\d\d\.(0|[1-9]\d{0,2})\] )");
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  bool inRun = false;
  while (std::getline(in, line)) {
    if (line.empty() || line.back() != '\r') {
      unprefixed.push_back("no CR LF: " + line);
      continue;
    }
    line.pop_back();
    if (line.rfind("LOG-FILE ", 0) == 0) {
      header = line;
      inRun = true;
      continue;
    }
    if (!inRun) continue;
    std::smatch m;
    if (!std::regex_search(line, m, prefix) || m.position(0) != 0) {
      unprefixed.push_back(line);
      continue;
    }
    const std::string text = m.suffix();
    if (text.rfind("TcpServer: open-file limit", 0) == 0) continue;
    out.push_back(text);
  }
  return out;
}

// Where two line lists part: the index and the lines from there on, for a readable failure.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  auto rest = [i](const std::vector<std::string>& v) {
    return testing::PrintToString(
        std::vector<std::string>(v.begin() + static_cast<long>(std::min(i, v.size())), v.end()));
  };
  return "from line " + std::to_string(i) + ": " + rest(a) + " against " + rest(b);
}

TEST_F(WindowsExe, FirstRequestsLogAndSettingsAreThoseOfTheLinuxBuild) {
  Instance linux(KORVATH_EXE, "Korvath");
  ASSERT_TRUE(linux.Start({linux.exe})) << "the Linux build did not listen";
  Instance windows(KORVATH_WINDOWS_EXE, "Korvath.exe");
  ASSERT_TRUE(windows.Start({KORVATH_WINE, windows.exe}))
      << "Korvath.exe did not listen on the port of its Korvath.ini under wine";

  const std::vector<std::string> expected = Road(linux);
  ASSERT_EQ(expected.back(), "begun line closed in time") << testing::PrintToString(expected);
  const std::vector<std::string> road = Road(windows);
  for (const std::string& step : road) std::printf("[ road     ] %s\n", step.c_str());
  EXPECT_TRUE(road == expected) << FirstDifference(road, expected);

  // The log beside the executable: the mark, the run header, then the same lines in the same
  // order (the script waited for each connection's end).
  std::string linuxHeader, windowsHeader;
  std::vector<std::string> linuxBad, windowsBad;
  const std::vector<std::string> l = RunLines(linux.Log(), linuxHeader, linuxBad);
  const std::vector<std::string> w = RunLines(windows.Log(), windowsHeader, windowsBad);
  EXPECT_EQ(windows.Log().substr(0, 6), "\xEF\xBB\xBF \r\n") << "the mark line first";
  EXPECT_EQ(windowsHeader.rfind("LOG-FILE Korvath ", 0), 0u) << windowsHeader;
  EXPECT_TRUE(windowsBad.empty()) << testing::PrintToString(windowsBad);
  EXPECT_TRUE(linuxBad.empty()) << testing::PrintToString(linuxBad);
  EXPECT_EQ(std::count(w.begin(), w.end(), "IdTCPServer1Disconnect"), 4)
      << "the start's probe and the script's three clients";
  EXPECT_TRUE(w == l) << FirstDifference(w, l);
}

}  // namespace
