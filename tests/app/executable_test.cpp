// The real executable, copied into a folder of its own and started without a display: it
// serves with the port of its own settings file and logs to its own log file, whose size limit
// holds through a flood. The limits of the system it starts under: executable_limits_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/app_support.h"
#include "tests/support/process.h"
#include "util/version.h"

namespace {

using namespace apptest;
using testsupport::ChildProcess;

// A copy of the executable in `dir`, under the name it is started by.
std::string CopyExecutable(const TempDir& dir) {
  const std::string exe = dir.File(std::string("Korvath") + testsupport::kExeSuffix);
  std::filesystem::copy_file(KORVATH_EXE, exe);
  return exe;
}

// Runs the copy once: waits until it serves NAME, then asks it to end.
void RunOnce(const std::string& exe, uint16_t port) {
  ChildProcess p({exe});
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
  EXPECT_EQ(p.Terminate(kDeadline), 0);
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
  const std::string exe = CopyExecutable(dir);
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

// A request of the flood: MESG with the index of its connection and a filler whose length
// follows from the connection and the request's number, so that a log line cut short or glued
// to another cannot pass for a whole one.
std::string FloodArgs(int connection, uint64_t n) {
  const size_t fill =
      15000 + static_cast<size_t>((n * 7919 + static_cast<uint64_t>(connection) * 104729) % 1000);
  return std::to_string(connection) + " U1 n" + std::to_string(n) + " " + std::string(fill, '_');
}

// Whether a line of the log file is the time prefix and then a line of its own: a flood
// request's log line must be whole, any other line only needs the prefix.
bool WholeTimedLine(const std::string& line) {
  static const std::regex prefix(R"(\[\d\d:\d\d:\d\d\.(0|[1-9]\d{0,2})\] )");
  std::smatch m;
  const std::string head = line.substr(0, 20);
  if (!std::regex_search(head, m, prefix, std::regex_constants::match_continuous)) return false;
  const std::string text = line.substr(static_cast<size_t>(m.length(0)));
  const std::string lead = "GetNumItm: ";
  if (!text.starts_with(lead)) return true;
  int connection = -1;
  unsigned long long n = 0;
  if (std::sscanf(text.c_str() + lead.size(), "%d U1 n%llu ", &connection, &n) != 2) return false;
  return text == lead + FloodArgs(connection, n);
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// One connection's share of a flood: batches of `batch` MESG lines, each batch's replies read
// before the next is sent, until `sent` (shared by every connection) reaches `total` or `until`
// passes. False when the connection fails or a reply does not come.
bool FloodOneConnection(uint16_t port, int connection, int batch, uint64_t total,
                        Clock::time_point until, std::atomic<uint64_t>& sent) {
  Client client;
  if (!client.ConnectAndGreet(port)) return false;
  for (uint64_t n = 0; sent.load() < total && Clock::now() < until;) {
    std::string lines;
    for (int b = 0; b < batch; ++b, ++n)
      lines += Header() + "MESG" + FloodArgs(connection, n) + "\r\n";
    if (!client.SendRaw(lines)) return false;
    sent += lines.size();
    for (int replies = 0; replies < batch;) {
      const std::optional<std::string> line = client.ReadLine();
      if (!line) return false;
      replies += Payload(*line) == "U-1";
    }
  }
  return true;
}

// The log after a flood: no larger than `limit`, its byte order mark first, every line whole
// and timed, and the flood's lines at its end.
void ExpectWholeTimedLog(const std::string& log, uint64_t limit) {
  const std::optional<std::string> data = ReadFile(log);
  ASSERT_TRUE(data);
  EXPECT_LE(data->size(), limit);
  ASSERT_TRUE(data->starts_with("\xEF\xBB\xBF"));
  const std::vector<std::string> lines = SplitLines(data->substr(3));
  size_t flood = 0;
  for (const std::string& l : lines) {
    EXPECT_TRUE(WholeTimedLine(l)) << l.substr(0, 80);
    flood += l.find("] GetNumItm: ") != std::string::npos;
  }
  EXPECT_GE(flood, 20u) << "the file does not end with the flood";
}

// Four connections send 1 GiB (256 MiB on Windows) of MESG lines of about 16 KB, each of which the
// log writes as it came; the log file, limited to 4 MiB, never passes that, and every line in it is
// whole and begins with the time prefix. The flood is bounded by time too: a plain build sends the
// 1 GiB in about 15 s, one under ThreadSanitizer on two cores about 450 MiB in the 60 s.
TEST(Executable, AFloodOfMesgLinesKeepsTheLogUnderItsLimitWithEveryLineWhole) {
  constexpr uint64_t kLimit = 4u << 20;  // LogLimitMB=4
#ifdef _WIN32
  // Under wine the flood goes at about a quarter of the pace (1 GiB took 53 s); a quarter of it
  // still cuts the file 64 times.
  constexpr uint64_t kFloodBytes = 1ull << 28;
#else
  constexpr uint64_t kFloodBytes = 1ull << 30;
#endif
  constexpr auto kFloodTime = 60s;
  constexpr int kConnections = 4;
  constexpr int kBatch = 8;  // requests sent before their replies are read
  TempDir dir;
  const std::string exe = CopyExecutable(dir);
  const uint16_t port = FreePort();
  WriteFile(dir.File("Korvath.ini"),
            "[Korvath]\nPort=" + std::to_string(port) + "\nLogLimitMB=4\n");
  const std::string log = dir.File("Korvath.TXT");
  ChildProcess p({exe});
  ASSERT_TRUE(p.Started());
  Client first;
  ASSERT_TRUE(testsupport::Eventually([&] { return first.ConnectAndGreet(port).has_value(); },
                                      kDeadline, 10ms));
  first.Close();

  std::atomic<uint64_t> sent{0};
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> largest{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      largest.store(std::max(largest.load(), FileSize(log)));
      std::this_thread::sleep_for(1ms);  // a sample of the size, not a wait for the server
    }
  });
  const auto start = Clock::now();
  std::vector<std::thread> writers;
  for (int c = 0; c < kConnections; ++c) {
    writers.emplace_back([&, c] {
      if (!FloodOneConnection(port, c, kBatch, kFloodBytes, start + kFloodTime, sent)) ++failures;
    });
  }
  for (std::thread& w : writers) w.join();
  const auto took = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  watcher.join();
  EXPECT_EQ(p.Terminate(kDeadline), 0);

  std::printf(
      "[ measure  ] %llu MiB of MESG lines in %.1f s through a log limit of %llu MiB; "
      "largest file seen %llu bytes\n",
      static_cast<unsigned long long>(sent.load() >> 20), took,
      static_cast<unsigned long long>(kLimit >> 20),
      static_cast<unsigned long long>(largest.load()));
  EXPECT_EQ(failures.load(), 0);
  ASSERT_GE(sent.load(), 32 * kLimit) << "too little went through to cut the file many times";
  EXPECT_LE(largest.load(), kLimit);
  ExpectWholeTimedLog(log, kLimit);
}

}  // namespace

TEST(FileVersionText, TheServerExecutableCarriesTheProjectVersion) {
  EXPECT_EQ(FileVersionText(KORVATH_EXE), KORVATH_DEBUG_BUILD ? "1.0.0.1 debug" : "1.0.0.1");
}
