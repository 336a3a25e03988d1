// The real executable, copied into a folder of its own and started without a display: it
// serves with the port of its own settings file and logs to its own log file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/app_support.h"
#include "util/version.h"

extern char** environ;

namespace {

using namespace apptest;

// A started copy of the executable; ended with SIGTERM (SIGKILL if it hangs) when it goes.
class Process {
 public:
  explicit Process(const std::string& exe) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
        env.push_back(var);
    }
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string arg0 = exe;
    char* argv[] = {arg0.data(), nullptr};
    if (::posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  // Sends SIGTERM and waits for the end; the exit status, or -1 when it did not end in time.
  int Terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    if (!testsupport::Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                 kDeadline)) {
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

// Runs the copy once: waits until it serves NAME, then ends it with SIGTERM.
void RunOnce(const std::string& exe, uint16_t port) {
  Process p(exe);
  ASSERT_TRUE(p.Started());
  Client c;
  std::optional<int> slot;
  testsupport::Eventually([&] { return (slot = c.ConnectAndGreet(port)).has_value(); }, kDeadline,
                          10ms);
  ASSERT_EQ(slot, 0) << "no greeting on port " << port;
  const std::optional<std::string> reply = c.Request("NAME");
  ASSERT_TRUE(reply);
  EXPECT_EQ(Payload(*reply).value_or(""), "The server is active");
  c.Close();
  EXPECT_EQ(p.Terminate(), 0);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(Executable, ServesWithItsOwnSettingsAndCarriesItsLogOver) {
  TempDir dir;
  const std::string exe = dir.File("Korvath");
  std::filesystem::copy_file(KORVATH_EXE, exe);
  const uint16_t port = FreePort();
  // Blanks around the value: an orderly end would rewrite the line, an end by signal keeps it.
  const std::string ini = "[Korvath]\nPort = " + std::to_string(port) + "\n";
  WriteFile(dir.File("Korvath.ini"), ini);

  ASSERT_NO_FATAL_FAILURE(RunOnce(exe, port));
  const std::optional<std::string> first = ReadFile(dir.File("Korvath.TXT"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->starts_with("\xEF\xBB\xBF \r\n")) << *first;
  const std::vector<std::string> lines = SplitLines(first->substr(3));
  ASSERT_GE(lines.size(), 3u);
  const std::regex header("LOG-FILE Korvath \\S.*\\S");
  const std::regex timed("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{1,3}\\] \\S.*");
  EXPECT_EQ(lines[0], " ");
  EXPECT_TRUE(std::regex_match(lines[1], header)) << lines[1];
  bool connected = false;
  for (size_t i = 2; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], timed)) << lines[i];
    connected = connected || lines[i].ends_with("] IdTCPServer1Connect: m=0");
  }
  EXPECT_TRUE(connected);
  EXPECT_EQ(ReadFile(dir.File("Korvath.ini")), ini);

  // The second run carries the first one over from its header line on, then starts its own.
  ASSERT_NO_FATAL_FAILURE(RunOnce(exe, port));
  const std::optional<std::string> second = ReadFile(dir.File("Korvath.TXT"));
  ASSERT_TRUE(second);
  const std::string carried = "\xEF\xBB\xBF" + first->substr(3 + 3);
  ASSERT_TRUE(second->starts_with(carried + " \r\nLOG-FILE Korvath ")) << *second;
  const std::vector<std::string> rest = SplitLines(second->substr(carried.size()));
  ASSERT_GE(rest.size(), 3u);
  EXPECT_TRUE(std::regex_match(rest[1], header)) << rest[1];
  for (size_t i = 2; i < rest.size(); ++i) EXPECT_TRUE(std::regex_match(rest[i], timed)) << rest[i];
  EXPECT_EQ(ReadFile(dir.File("Korvath.ini")), ini);
}

}  // namespace

TEST(FileVersionText, TheServerExecutableCarriesTheProjectVersion) {
  EXPECT_EQ(FileVersionText(KORVATH_EXE), KORVATH_DEBUG_BUILD ? "1.0.0.1 debug" : "1.0.0.1");
}
