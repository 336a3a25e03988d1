// The orderly end of Korvath.exe the Windows way, under wine on a desktop of its own: a plain
// taskkill and the end of the session each end it with its connections closed, the end logged
// whole, and the settings file untouched (only "Close App..." saves).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/missing.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/wine_desktop.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::LineClient;

struct EndCase {
  const char* name;
  std::vector<std::string> command;  // under wine
  const char* logged;                // the line the end request writes
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

const EndCase kEnds[] = {
    {"Taskkill",
     {"taskkill", "/IM", "Korvath.exe"},
     "RequestEnd: WM_CLOSE: asked to end (taskkill)"},
    {"SessionEnd", {"wineboot", "--end-session"}, "RequestEnd: WM_ENDSESSION: the session ends"},
};

class WindowsEnd : public ::testing::TestWithParam<EndCase> {
 protected:
  void SetUp() override {
    if (!fs::exists(KORVATH_WINDOWS_EXE) || !winetest::WineThere())
      KORVATH_SKIP_MISSING(KORVATH_WINDOWS_EXE << ", wine or Xvfb");
  }
};

// The lines of the log after the last run header; `unended` gets a last line without CR LF.
std::vector<std::string> LastRun(const std::string& log, std::string& unended) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find("\r\n", at);
    if (end == std::string::npos) {
      unended = log.substr(at);
      break;
    }
    const std::string line = log.substr(at, end - at);
    if (line.rfind("LOG-FILE ", 0) == 0) lines.clear();
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

// The index of the first line from `from` on that ends with `text`; lines.size() when none.
size_t Find(const std::vector<std::string>& lines, const std::string& text, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].size() >= text.size() &&
        lines[i].compare(lines[i].size() - text.size(), text.size(), text) == 0)
      return i;
  return lines.size();
}

TEST_P(WindowsEnd, EndsInOrderWithoutSaving) {
  const EndCase& c = GetParam();
  testsupport::TempDir home("korvath-winend");
  winetest::WineDesktop wine(home.File("prefix"));
  ASSERT_TRUE(wine.Ready()) << "no wine prefix with a desktop";

  // Korvath in a folder of its own, its port written in hexadecimal: a save would write it
  // in decimal.
  const std::string dir = home.File("Korvath");
  fs::create_directories(dir);
  const std::string exe = dir + "/Korvath.exe";
  fs::copy_file(KORVATH_WINDOWS_EXE, exe);
  const uint16_t port = testsupport::FreePort();
  char ini[64];
  std::snprintf(ini, sizeof ini, "[Korvath]\r\nPort=0x%X\r\n", port);
  testsupport::WriteFile(dir + "/Korvath.ini", ini);

  std::unique_ptr<testsupport::ChildProcess> korvath = wine.Start({exe}, dir);
  ASSERT_TRUE(testsupport::Eventually([&] { return LineClient(port).Ok(); },
                                      winetest::kProgramDeadline, 100ms))
      << "Korvath.exe did not listen on " << port;
  LineClient client(port);
  std::string greeting, reply;
  ASSERT_EQ(client.ReadLine(greeting, 10s), LineClient::Read::Line);
  client.SendLine(testsupport::Header() + "LIST0 pcB(7)Editor");
  ASSERT_EQ(client.ReadLine(reply, 10s), LineClient::Read::Line);
  ASSERT_EQ(reply, "OK") << "an unheaded OK";

  std::string said;
  EXPECT_EQ(wine.Wine(c.command, &said), 0) << said;
  EXPECT_TRUE(client.WaitClosed(60s)) << "the client's connection stayed open";
  EXPECT_EQ(korvath->Wait(60s), 0) << "Korvath.exe did not end by itself";

  EXPECT_EQ(testsupport::ReadFile(dir + "/Korvath.ini").value_or(""), ini)
      << "the settings file was written";
  std::string unended;
  const std::vector<std::string> run =
      LastRun(testsupport::ReadFile(dir + "/Korvath.TXT").value_or(""), unended);
  EXPECT_EQ(unended, "") << "the log's last line is cut";
  const size_t asked = Find(run, c.logged);
  ASSERT_LT(asked, run.size()) << "the end was not logged: " << testing::PrintToString(run);
  EXPECT_LT(Find(run, "] IdTCPServer1Disconnect", asked), run.size())
      << "the client's end was not logged after the request to end: "
      << testing::PrintToString(run);
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowsEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& end) { return std::string(end.param.name); });

}  // namespace
