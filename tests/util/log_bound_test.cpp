// The log's bounds and its file under faults: the size limit through a flood, a full disk, a
// replacement of the file seen half-way, and a process that has run out of descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/file_writes_refused.h"
#include "tests/support/missing.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"
#include "util/log.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kBom = "\xEF\xBB\xBF";
const char kCutText[] = "SaveErr: log file cut at ";

// The lines of a log file after its byte order mark; a last line without CR LF is returned with
// the marker "<no CR LF>" so that it fails every shape.
std::vector<std::string> FileLines(const std::string& data) {
  std::vector<std::string> lines;
  size_t i = data.compare(0, 3, kBom) == 0 ? 3 : 0;
  while (i < data.size()) {
    const size_t e = data.find("\r\n", i);
    if (e == std::string::npos) {
      lines.push_back(data.substr(i) + "<no CR LF>");
      break;
    }
    lines.push_back(data.substr(i, e - i));
    i = e + 2;
  }
  return lines;
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// A line that says who wrote it and carries a filler of a length its own numbers give (up to
// `maxFill` characters), so that a cut or glued line cannot pass for a whole one.
std::string FloodLine(int thread, int n, int maxFill = 16000) {
  const size_t fill = 100 + static_cast<size_t>((n * 7919 + thread * 104729) % maxFill);
  return "GetNumItm: t" + std::to_string(thread) + " n" + std::to_string(n) + " m" +
         std::to_string(maxFill) + " " + std::string(fill, static_cast<char>('a' + thread % 26));
}

// Whether `line` is the time prefix and then one whole FloodLine or a cut note.
bool WholeFloodLine(const std::string& line) {
  static const std::regex prefix(R"(\[\d\d:\d\d:\d\d\.(0|[1-9]\d{0,2})\] )");
  std::smatch m;
  const std::string head = line.substr(0, 20);
  if (!std::regex_search(head, m, prefix) || m.position(0) != 0) return false;
  const std::string text = line.substr(static_cast<size_t>(m.length(0)));
  if (text.compare(0, sizeof kCutText - 1, kCutText) == 0) return true;
  int thread = -1, n = -1, maxFill = -1;
  if (std::sscanf(text.c_str(), "GetNumItm: t%d n%d m%d ", &thread, &n, &maxFill) != 3)
    return false;
  return thread >= 0 && n >= 0 && maxFill > 0 && FloodLine(thread, n, maxFill) == text;
}

class LogBoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    path_ = tmp_.File("Korvath.TXT");
    LogWithTime = true;
  }
  void TearDown() override {
    InitLogFile("", "");
    SetLogFileLimit(0);
    SetLogReplaceHook(nullptr);
    SetLogWriteFailureReporter({});
    LogWithTime = false;
  }

  testsupport::TempDir tmp_{"korvath-logbound"};
  std::string path_;
};

}  // namespace

// Four writers flood the log with request-sized lines for a time (or until 400 times the limit
// went through, whichever comes first); a watcher checks the file's size all along.
TEST_F(LogBoundTest, AFloodNeverTakesTheFilePastItsLimitAndLeavesOnlyWholeLines) {
  constexpr uint64_t kLimit = 256u << 10;
  constexpr auto kFloodTime = std::chrono::milliseconds(1500);
  SetLogFileLimit(kLimit);
  InitLogFile(path_, "LOG-FILE Korvath");
  SaveErr("start");
  const uint64_t bytesBefore = LogBytesWritten();

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> largest{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      const uint64_t size = FileSize(path_);
      if (size > largest.load()) largest.store(size);
      std::this_thread::yield();
    }
  });
  const auto until = Clock::now() + kFloodTime;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int n = 0; Clock::now() < until && LogBytesWritten() - bytesBefore < 400 * kLimit; ++n)
        SaveErr(FloodLine(t, n));
    });
  }
  for (auto& w : writers) w.join();
  stop = true;
  watcher.join();

  const uint64_t flooded = LogBytesWritten() - bytesBefore;
  std::printf("flooded %llu bytes through a limit of %llu bytes\n",
              static_cast<unsigned long long>(flooded), static_cast<unsigned long long>(kLimit));
  ASSERT_GE(flooded, 10 * kLimit) << "too little went through to cut the file many times";
  EXPECT_LE(largest.load(), kLimit);
  const std::optional<std::string> data = ReadFile(path_);
  ASSERT_TRUE(data);
  EXPECT_LE(data->size(), kLimit);
  EXPECT_EQ(data->compare(0, 3, kBom), 0);
  const std::vector<std::string> lines = FileLines(*data);
  ASSERT_GE(lines.size(), 2u);
  for (const std::string& l : lines) EXPECT_TRUE(WholeFloodLine(l)) << l.substr(0, 80);
  // The file ends with lines of the flood, and the copy knows of the cuts.
  int cuts = 0;
  for (const std::string& l : LogLines()) cuts += l.find(kCutText) != std::string::npos;
  EXPECT_GE(cuts, 1);
}

TEST_F(LogBoundTest, ACutKeepsTheLastLinesAndSaysHowMuchWent) {
  constexpr uint64_t kLimit = kLogFileLimitMin;
  SetLogFileLimit(kLimit);
  LogWithTime = false;
  InitLogFile(path_, "LOG-FILE Korvath");
  // Lines of 100 bytes with their CR LF: the 100 kept take 10,000 bytes, under half the limit.
  std::vector<std::string> sent;
  int n = 0;
  while (FileSize(path_) + 100 <= kLimit) {
    sent.push_back("line " + std::to_string(n++));
    sent.back().resize(98, '.');
    SaveErr(sent.back());
  }
  const uint64_t full = FileSize(path_);
  std::string passing = "the line that passes the limit";
  passing.resize(98, '!');
  SaveErr(passing);
  const std::vector<std::string> lines = FileLines(*ReadFile(path_));
  ASSERT_EQ(lines.size(), 102u);
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(lines[i], sent[sent.size() - 100 + i]);
  EXPECT_EQ(lines[100], "SaveErr: log file cut at " + std::to_string(full) + " bytes (limit " +
                            std::to_string(kLimit) + "): " + std::to_string(full - 3 - 10000) +
                            " bytes of older lines removed");
  EXPECT_EQ(lines[101], passing);
  // The copy shows the cut after the line that made it, as it shows a file error.
  const std::vector<std::string> copy = LogLines();
  ASSERT_GE(copy.size(), 2u);
  EXPECT_EQ(copy[copy.size() - 2], passing);
  EXPECT_EQ(copy.back(), lines[100]);
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

// A disk that takes no byte more once the file is full: the cut can write neither its new file
// nor the old one over in place. The log file stays as it was, whole, and the line that asked
// for the cut reaches the copy with its error record.
TEST_F(LogBoundTest, ACutThatFindsNoRoomLeavesTheFileAsItWas) {
  SetLogFileLimit(kLogFileLimitMin);
  LogWithTime = false;
  InitLogFile(path_, "LOG-FILE Korvath");
  for (int n = 0; FileSize(path_) + 100 <= kLogFileLimitMin; ++n)
    SaveErr("line " + std::to_string(n) + std::string(90, '.'));
  const std::optional<std::string> full = ReadFile(path_);
  ASSERT_TRUE(full);
  {
    testsupport::FileWritesRefused refused;
    ASSERT_TRUE(refused.Turn());
    SaveErr(std::string(98, '!'));  // 100 bytes with its CR LF: it passes the limit
  }
  const std::string after = ReadFile(path_).value_or("");
  EXPECT_TRUE(after == *full) << "the file of " << full->size() << " bytes now holds "
                              << after.size();
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
  const std::vector<std::string> copy = LogLines();
  ASSERT_FALSE(copy.empty());
  EXPECT_TRUE(copy.back().starts_with("SaveErr: IOR=27 ")) << copy.back();
  EXPECT_NE(copy.back().find(" on saving"), std::string::npos) << copy.back();
}

// What a kill at the worst moment would leave: the hook runs when the new content is complete in
// the temporary file and not yet renamed, for the start of a run and for a cut.
TEST_F(LogBoundTest, TheLogIsReplacedWholeByARename) {
  LogWithTime = false;
  std::string old = kBom;
  for (int i = 0; i < 150; ++i)
    old += (i == 120 ? "LOG-FILE old run" : "old " + std::to_string(i)) + "\r\n";
  WriteFile(path_, old);
  struct Seen {
    std::optional<std::string> log, temp;
  };
  std::vector<Seen> seen;
  SetLogReplaceHook([&](const std::string& temp) {
    seen.push_back({ReadFile(path_), ReadFile(temp)});
  });
  SetLogFileLimit(kLogFileLimitMin);
  InitLogFile(path_, "LOG-FILE Korvath");
  SaveErr("first");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].log, old) << "the old log is whole until the rename";
  ASSERT_TRUE(seen[0].temp);
  const std::string afterStart = *ReadFile(path_);
  EXPECT_EQ(afterStart, *seen[0].temp + "first\r\n");
  EXPECT_TRUE(afterStart.starts_with(kBom + "LOG-FILE old run\r\nold 121\r\n"));

  std::string before;
  for (int i = 0; seen.size() == 1 && i < 10000; ++i) {
    before = *ReadFile(path_);
    SaveErr("line " + std::to_string(i) + std::string(200, 'x'));
  }
  ASSERT_EQ(seen.size(), 2u) << "no cut";
  EXPECT_EQ(seen[1].log, before) << "the full log is whole until the rename";
  ASSERT_TRUE(seen[1].temp);
  EXPECT_TRUE(ReadFile(path_)->starts_with(*seen[1].temp));
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

TEST_F(LogBoundTest, TheCopyIsBoundedInBytes) {
  LogWithTime = false;
  InitLogFile(path_, "LOG-FILE Korvath");
  const std::string fill(16000, 'c');
  const int total = static_cast<int>(2 * kLogCopyBytes / fill.size());
  for (int i = 0; i < total; ++i) SaveErr(std::to_string(i) + fill);
  const std::vector<std::string> copy = LogLines();
  size_t bytes = 0;
  for (const std::string& l : copy) bytes += l.size();
  EXPECT_LE(bytes, kLogCopyBytes);
  EXPECT_GT(bytes, kLogCopyBytes - 2 * fill.size());
  EXPECT_EQ(copy.back(), std::to_string(total - 1) + fill);
}

// Out of descriptors, a new run still starts its file (the reserve descriptor opens the old
// one), its lines reach the file, and so does a cut, which needs a new file.
TEST_F(LogBoundTest, AProcessOutOfDescriptorsStillLogsAndCuts) {
  LogWithTime = false;
  SetLogFileLimit(kLogFileLimitMin);
  InitLogFile(path_, "LOG-FILE Korvath");
  SaveErr("first run");
  InitLogFile(path_, "LOG-FILE Korvath");  // lets the file go
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (rlim_t i = 0; i < low.rlim_cur; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    taken.push_back(fd);
  }
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int probeErr = errno;
  SaveErr("second run");
  for (int i = 0; i < 1000 && FileSize(path_) + 300 < kLogFileLimitMin; ++i)
    SaveErr("while out of descriptors " + std::to_string(i) + std::string(200, 'd'));
  const std::string cutting = "the line that cuts " + std::string(400, 'c');
  SaveErr(cutting);
  SaveErr("after the cut");
  for (int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_LT(probe, 0) << "the descriptors did not run out";
  EXPECT_EQ(probeErr, EMFILE);

  const std::vector<std::string> lines = FileLines(*ReadFile(path_));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 1], "after the cut");
  EXPECT_EQ(lines[lines.size() - 2], cutting);
  EXPECT_EQ(lines[lines.size() - 3].rfind(kCutText, 0), 0u) << lines[lines.size() - 3];
  const std::vector<std::string> copy = LogLines();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(copy.front(), "second run");
  for (const std::string& l : copy) EXPECT_EQ(l.find("SaveErr: IOR="), std::string::npos) << l;
}

// A small disk of this test's own (a tmpfs in a mount namespace of this process's own) fills
// up while lines are written, then gets room again: no line in the file is cut or glued to
// another, and lines after the room came back are in the file.
TEST_F(LogBoundTest, AFullDiskThenFreedLeavesOnlyWholeLines) {
  if (::geteuid() != 0) KORVATH_SKIP_MISSING("root, for a tmpfs of its own");
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    KORVATH_SKIP_MISSING("a mount namespace: " << std::generic_category().message(errno));
  const std::string disk = tmp_.File("disk");
  ASSERT_TRUE(std::filesystem::create_directory(disk));
  ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k"), 0)
      << std::generic_category().message(errno);
  struct Unmount {
    std::string dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{disk};
  const std::string path = disk + "/Korvath.TXT";
  const std::string filler = disk + "/filler";
  WriteFile(filler, std::string(128u << 10, 'f'));

  InitLogFile(path, "LOG-FILE Korvath");
  int n = 0;
  auto logUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) SaveErr(FloodLine(0, n++, 2000));
  };
  auto failures = [] {
    int f = 0;
    for (const std::string& l : LogLines()) f += l.find("IOR=28 ") != std::string::npos;
    return f;
  };
  logUntil([&] { return failures() >= 20; });
  ASSERT_GE(failures(), 20) << "the disk never filled";
  const uint64_t whenFull = LogLinesWritten();
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  logUntil([&] { return LogLinesWritten() >= whenFull + 20; });
  EXPECT_GE(LogLinesWritten(), whenFull + 20)
      << "no line reached the file after the room came back";

  const std::vector<std::string> lines = FileLines(*ReadFile(path));
  ASSERT_GE(lines.size(), 22u);
  for (size_t i = 2; i < lines.size(); ++i)
    EXPECT_TRUE(WholeFloodLine(lines[i])) << "line " << i << ": " << lines[i].substr(0, 60);
}

// A folder that takes no file, and a disk that takes no more bytes: each tells the operator
// once, with the file and the system's own words, and the lines stay in the copy.
TEST_F(LogBoundTest, AReadOnlyFolderOrAFullDiskIsToldOnceWithTheSystemsError) {
  std::vector<std::pair<std::string, std::string>> told;
  SetLogWriteFailureReporter(
      [&](const std::string& path, const std::string& error) { told.emplace_back(path, error); });
  const std::string folder = tmp_.File("read-only");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  {
    testsupport::Unprivileged nobody;
    ASSERT_TRUE(nobody.Ok());
    InitLogFile(folder + "/Korvath.TXT", "LOG-FILE Korvath");
    SaveErr("one");
    SaveErr("two");
  }
  EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{
                      {folder + "/Korvath.TXT", "Permission denied (13)"}}));
  EXPECT_FALSE(std::filesystem::exists(folder + "/Korvath.TXT"));
  const std::vector<std::string> copy = LogLines();
  EXPECT_TRUE(std::any_of(copy.begin(), copy.end(),
                          [](const std::string& l) { return l.ends_with("] two"); }));

  told.clear();
  InitLogFile(path_, "LOG-FILE Korvath");
  SaveErr("before");
  testsupport::FileWritesRefused full;
  ASSERT_TRUE(full.Turn());
  for (int i = 0; i < 5; ++i) SaveErr("full " + std::to_string(i));
  full.Restore();
  EXPECT_EQ(told,
            (std::vector<std::pair<std::string, std::string>>{{path_, "File too large (27)"}}));
}
