#include "util/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#ifdef _WIN32
#define NOUSER  // no user-interface macros: only the date and time formats are needed
#include <windows.h>
#endif

#include "platform/sys/local_time.h"
#include "tests/support/system_words.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kBom = "\xEF\xBB\xBF";
#ifdef _WIN32
// The user locale's short date and long time: digits and their separators, perhaps AM or PM.
const char* const kHeaderPattern = R"(LOG-FILE Korvath [0-9./-]+ [0-9:.]+( [AP]M)?)";
#else
// The "C" locale's %m/%d/%y %H:%M:%S.
const char* const kHeaderPattern = R"(LOG-FILE Korvath \d\d/\d\d/\d\d \d\d:\d\d:\d\d)";
#endif

// A missing folder: ENOENT on Linux, ERROR_PATH_NOT_FOUND on Windows.
using testsupport::SystemWords;
using testsupport::Words;

SystemWords NoFolder() {
  return Words(ENOENT, 3);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

// Lines of a log file after its byte order mark, each of which must end with CR LF.
std::vector<std::string> FileLines(const std::string& data) {
  EXPECT_EQ(data.substr(0, 3), kBom);
  std::vector<std::string> lines;
  size_t i = 3;
  while (i < data.size()) {
    size_t e = data.find("\r\n", i);
    EXPECT_NE(e, std::string::npos) << "line without CR LF at byte " << i;
    if (e == std::string::npos) break;
    lines.push_back(data.substr(i, e - i));
    i = e + 2;
  }
  return lines;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.Path().empty());
    dir_ = tmp_.Path();
    path_ = dir_ / "Korvath.TXT";
    LogWithTime = false;
  }
  void TearDown() override {
    SetLogWriteFailureReporter({});
    InitLogFile("", "");  // later lines of this process go nowhere
    LogWithTime = false;
  }
  // Starts a run and returns the texts the run header line may have: the header with each
  // second between just before the start and just after `lines` were logged.
  std::set<std::string> Run(const std::vector<std::string>& lines,
                            const std::string& header = "LOG-FILE Korvath") {
    auto before = std::chrono::system_clock::now();
    InitLogFile(path_.string(), header);
    for (const auto& l : lines) SaveErr(l);
    auto after = std::chrono::system_clock::now();
    std::set<std::string> headers;
    for (auto t = before - std::chrono::seconds(1); t <= after + std::chrono::seconds(1);
         t += std::chrono::milliseconds(500)) {
      headers.insert(header + " " + HeaderTimeText(t));
    }
    return headers;
  }
  static std::string HeaderTimeText(std::chrono::system_clock::time_point tp) {
    std::time_t tt = std::chrono::system_clock::to_time_t(tp);
    std::tm tm{};
    localtime_r(&tt, &tm);
#ifdef _WIN32
    // Windows takes the formats of the user's locale, as its own programs do.
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    char date[64] = {}, time[64] = {};
    ::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof date);
    ::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, sizeof time);
    return std::string(date) + " " + time;
#else
    char buf[64];
    // The tests run in the "C" locale: short date %m/%d/%y, long time %H:%M:%S.
    std::strftime(buf, sizeof buf, "%m/%d/%y %H:%M:%S", &tm);
    return buf;
#endif
  }

  testsupport::TempDir tmp_{"korvath-log"};
  fs::path dir_;
  fs::path path_;
};

}  // namespace

TEST_F(LogTest, FirstRunWritesMarkBlankHeaderAndLines) {
  InitLogFile(path_.string(), "LOG-FILE Korvath");
  EXPECT_FALSE(fs::exists(path_)) << "InitLogFile must not touch the file";
  auto headers = Run({"first", "second"});
  auto lines = FileLines(ReadAll(path_));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], " ");
  EXPECT_TRUE(headers.count(lines[1])) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(kHeaderPattern))) << lines[1];
  EXPECT_EQ(lines[2], "first");
  EXPECT_EQ(lines[3], "second");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"first", "second"}));
  // Byte for byte: the mark, then every line with CR LF and nothing else.
  EXPECT_EQ(ReadAll(path_), kBom + " \r\n" + lines[1] + "\r\nfirst\r\nsecond\r\n");
}

TEST_F(LogTest, SecondRunCarriesTheFirstRunWithoutItsBlankLine) {
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back("run one line " + std::to_string(i));
  Run(ten);
  auto first = FileLines(ReadAll(path_));
  ASSERT_EQ(first.size(), 12u);
  Run({"run two"});
  EXPECT_EQ(LogLines(), std::vector<std::string>{"run two"}) << "a new run empties the copy";
  auto second = FileLines(ReadAll(path_));
  ASSERT_EQ(second.size(), 14u);
  EXPECT_EQ(second[0], first[1]);  // the first run's header line
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(second[static_cast<size_t>(i + 1)], ten[static_cast<size_t>(i)]);
  EXPECT_EQ(second[11], " ");
  EXPECT_EQ(second[12].substr(0, 17), "LOG-FILE Korvath ");
  EXPECT_EQ(second[13], "run two");
}

TEST_F(LogTest, CarryOverStartsAtTheFirstRunHeaderOfTheLastHundredLines) {
  struct Case {
    std::set<int> headerLines;  // 1-based line numbers of "LOG-FILE" lines in an old file
    int firstCarried;           // 0: nothing carried
    bool bom;
    std::string eol;
    size_t pad = 0;  // characters added to every old line
  } cases[] = {
      {{1, 200}, 200, true, "\r\n"},
      {{1, 130}, 0, true, "\r\n"},
      {{1, 151}, 151, true, "\r\n"},  // line 151 is the first of the last hundred
      {{1, 150}, 0, true, "\r\n"},
      {{1, 200}, 200, false, "\n"},  // a file without mark and with bare line feeds
      {{1, 200}, 200, false, "\r"},  // and with bare carriage returns
      // Old files of 3 MB, whose last hundred lines need more than the first piece of the end
      // that is read.
      {{1, 200}, 200, true, "\r\n", 12000},
      {{1, 160}, 160, true, "\n", 12000},
      {{1, 130}, 0, true, "\n", 12000},
  };
  for (const auto& c : cases) {
    std::string old = c.bom ? kBom : "";
    std::vector<std::string> oldLines;
    for (int i = 1; i <= 250; ++i) {
      std::string l = c.headerLines.count(i) ? "LOG-FILE Korvath old " + std::to_string(i)
                                             : "old line " + std::to_string(i);
      // A line that merely contains the word later is no run header.
      if (i == 220) l = " LOG-FILE not at the start";
      l += std::string(c.pad, static_cast<char>('a' + i % 26));
      oldLines.push_back(l);
      old += l + c.eol;
    }
    WriteAll(path_, old);
    Run({"new"});
    auto lines = FileLines(ReadAll(path_));
    std::vector<std::string> expect;
    if (c.firstCarried) {
      expect.assign(oldLines.begin() + (c.firstCarried - 1), oldLines.end());
    }
    ASSERT_EQ(lines.size(), expect.size() + 3) << "header at " << c.firstCarried;
    for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(lines[i], expect[i]);
    EXPECT_EQ(lines[expect.size()], " ");
    EXPECT_EQ(lines[expect.size() + 1].substr(0, 17), "LOG-FILE Korvath ");
    EXPECT_EQ(lines.back(), "new");
  }
}

TEST_F(LogTest, RepeatBlankAndEmptyLineRules) {
  std::string longLine(300, 'L');
  Run({"",  // the first line of a run equals the empty remembered text: dropped
       "a", "a", "b", "a", longLine, longLine, " x", " x", " ", "", "c", "", "\t"});
  auto lines = FileLines(ReadAll(path_));
  std::vector<std::string> expect = {"a", "b", "a", longLine, longLine, " ",
                                     "x", " ", "x", " ",      "c",      "\t"};
  ASSERT_EQ(lines.size(), expect.size() + 2);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expect);
  // The copy holds each accepted line without its leading blank; an empty line that follows a
  // non-empty one enters the copy only. " " leaves "" as remembered text, so the "" after it is
  // a repeat.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"a", "b", "a", longLine, longLine, "x", "x", "",
                                                  "c", "", "\t"}));
}

TEST_F(LogTest, TimePrefixInFileAndCopy) {
  EXPECT_EQ(LogTimePrefix(9, 5, 3, 7), "[09:05:03.7] ");
  EXPECT_EQ(LogTimePrefix(23, 59, 59, 70), "[23:59:59.70] ");
  EXPECT_EQ(LogTimePrefix(0, 0, 0, 0), "[00:00:00.0] ");
  EXPECT_EQ(LogTimePrefix(12, 1, 2, 999, "."), "[12.01.02.999] ");

  LogWithTime = true;
  Run({" x", " ", "y", "", "z"});
  auto lines = FileLines(ReadAll(path_));
  const std::regex prefix(R"(\[\d\d:\d\d:\d\d\.(0|[1-9]\d{0,2})\] )");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], " ");
  EXPECT_TRUE(std::regex_match(lines[3].substr(0, lines[3].size() - 1), prefix)) << lines[3];
  EXPECT_EQ(lines[3].back(), 'x');
  EXPECT_EQ(lines[4], " ");  // one blank alone: only the blank line
  EXPECT_TRUE(std::regex_match(lines[5].substr(0, lines[5].size() - 1), prefix)) << lines[5];
  EXPECT_EQ(lines[5].back(), 'y');
  EXPECT_EQ(lines[6].back(), 'z');
  auto copy = LogLines();
  ASSERT_EQ(copy.size(), 5u);
  EXPECT_TRUE(std::regex_match(copy[1], prefix)) << "bare prefix of the blank: " << copy[1];
  EXPECT_TRUE(std::regex_match(copy[3], prefix)) << "bare prefix of the empty line: " << copy[3];
}

TEST_F(LogTest, ControlCharactersBecomeQuestionMarks) {
  Run({"a\rb\nc\x01\td\x1f", "forged\r\n[00:00:00.0] line"});
  auto lines = FileLines(ReadAll(path_));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "a?b?c?\td?");
  EXPECT_EQ(lines[3], "forged??[00:00:00.0] line");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"a?b?c?\td?", "forged??[00:00:00.0] line"}));
}

TEST_F(LogTest, DeletedFileIsNotRecreatedAndLinesReachTheCopyWithErrorRecords) {
  Run({"before"});
  ASSERT_TRUE(fs::remove(path_));
  SaveErr("after one");
  SaveErr("after two");
  EXPECT_FALSE(fs::exists(path_));
  // Linux only: its numbers.
  const std::string record = "SaveErr: IOR=2 SysErrorMessage=No such file or directory on saving";
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"before", "after one", record + " with after one",
                                                  "after two", record + " with after two"}));
  EXPECT_EQ(TakePendingIOError(), 0) << "the record takes the pending error";
}

TEST_F(LogTest, UncreatableFileIsRecordedAtPreparationAndEachLine) {
  path_ = dir_ / "missing-folder" / "Korvath.TXT";
  Run({"one"});
  const std::string record =
      "SaveErr: IOR=" + NoFolder().number + " SysErrorMessage=" + NoFolder().text;
  auto copy = LogLines();
  ASSERT_EQ(copy.size(), 3u);
  EXPECT_EQ(copy[0], record + " on ReWrite " + path_.string() + " with one");
  EXPECT_EQ(copy[1], "one");
  EXPECT_EQ(copy[2], record + " on saving with one");
  // Preparation happens once per run: the next line is not retried as a rewrite.
  SaveErr("two");
  copy = LogLines();
  ASSERT_EQ(copy.size(), 5u);
  EXPECT_EQ(copy[4], record + " on saving with two");
}

// The operator is told once a run, with the file and the system's words for the error, on the
// thread of the line, where the report may log in its turn.
TEST_F(LogTest, AFileThatCannotBeWrittenIsReportedOnceARun) {
  std::vector<std::pair<std::string, std::string>> told;
  SetLogWriteFailureReporter([&](const std::string& path, const std::string& error) {
    told.emplace_back(path, error);
    SaveErr("told");
  });
  path_ = dir_ / "missing-folder" / "Korvath.TXT";
  Run({"one", "two", "three"});
  const std::pair<std::string, std::string> want{path_.string(), NoFolder().Both()};
  EXPECT_EQ(told, (std::vector<std::pair<std::string, std::string>>{want}));
  const std::vector<std::string> copy = LogLines();
  for (const char* line : {"one", "told", "two", "three"})
    EXPECT_NE(std::find(copy.begin(), copy.end(), line), copy.end()) << line;

  Run({"four", "five"});  // a new run is told again, once
  EXPECT_EQ(told.size(), 2u);
  path_ = dir_ / "Korvath.TXT";
  Run({"six"});  // a file that takes its lines tells nothing
  EXPECT_EQ(told.size(), 2u);
}

TEST_F(LogTest, PendingIOError) {
  Run({"start"});
  LogPendingIOError();
  EXPECT_EQ(LogLines().size(), 1u) << "no pending error, no line";
  SetPendingIOError(13);
  LogPendingIOError();
  EXPECT_EQ(TakePendingIOError(), 0);
  LogPendingIOError();
  const SystemWords denied = Words(EACCES, 5);  // ERROR_ACCESS_DENIED on Windows
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"start", denied.number + ": " + denied.text}));
  // The pending error belongs to the thread that left it.
  SetPendingIOError(2);
  int seen = -1;
  std::thread([&] { seen = TakePendingIOError(); }).join();
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(TakePendingIOError(), 2);
}

TEST_F(LogTest, SixteenThreadsLoseNoLineAndWriteEachWhole) {
  constexpr int kThreads = 16;
  constexpr int kLines = 400;
  Run({"start"});
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        SaveErr("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                std::string(static_cast<size_t>(40 + (i % 60)), static_cast<char>('a' + t)));
      }
    });
  }
  for (auto& th : threads) th.join();
  auto lines = FileLines(ReadAll(path_));
  ASSERT_EQ(lines.size(), 3u + kThreads * kLines);
  std::vector<int> next(kThreads, 0);
  const std::regex shape(R"(thread (\d+) line (\d+) ([a-p]+))");
  for (size_t k = 3; k < lines.size(); ++k) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[k], m, shape)) << "broken line: " << lines[k];
    int t = std::stoi(m[1]);
    int i = std::stoi(m[2]);
    EXPECT_EQ(i, next[static_cast<size_t>(t)]++) << "thread " << t << " out of order";
    EXPECT_EQ(m[3].str(),
              std::string(static_cast<size_t>(40 + (i % 60)), static_cast<char>('a' + t)));
  }
  for (int n : next) EXPECT_EQ(n, kLines);
  EXPECT_EQ(LogLines().size(), 1u + kThreads * kLines);
}

// Every thread that logs leaves the log's thread-locals behind when it ends: with the emulated
// thread-locals of the Windows build, one of them with a destructor was destroyed in memory the
// thread's end had already freed, and now and then that took the process down.
TEST_F(LogTest, ThousandsOfThreadsThatLogOnceAndEndLeaveTheProcessWhole) {
  constexpr int kRounds = 200;
  constexpr int kThreads = 16;
  Run({"start"});
  for (int r = 0; r < kRounds; ++r) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back(
          [r, t] { SaveErr("round " + std::to_string(r) + " thread " + std::to_string(t)); });
    for (auto& th : threads) th.join();
  }
  EXPECT_EQ(FileLines(ReadAll(path_)).size(), 3u + kRounds * kThreads);
}

TEST_F(LogTest, CopyKeepsTheNewestLinesUpToItsLimit) {
  InitLogFile(path_.string(), "LOG-FILE Korvath");
  const int total = static_cast<int>(kLogCopyLimit) + 25;
  for (int i = 0; i < total; ++i) SaveErr("n" + std::to_string(i));
  auto copy = LogLines();
  ASSERT_EQ(copy.size(), kLogCopyLimit);
  EXPECT_EQ(copy.front(), "n25");
  EXPECT_EQ(copy.back(), "n" + std::to_string(total - 1));
  EXPECT_EQ(FileLines(ReadAll(path_)).size(), static_cast<size_t>(total) + 2)
      << "the file keeps all";
}

TEST_F(LogTest, HeaderIsCutTo255Characters) {
  std::string header = "LOG-FILE " + std::string(300, 'h');
  Run({"x"}, header);
  auto lines = FileLines(ReadAll(path_));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, 256), header.substr(0, 255) + " ");
}
