// Soak and fault tests of the request server, each bounded to a few minutes: mixed load from
// 200 connections that drop and reconnect at random, 1,000 connections that send one byte a
// second, a flood of garbage lines, and the log's file refusing writes from the middle of it;
// then a separate run in which the system refuses to create threads.
//
// KORVATH_SOAK_SECONDS sets the length of the loaded phase (default 60); it runs on for a while
// with every slow connection open, however long a slow machine took to open them.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_net.h"
#include "server/request_server.h"
#include "tests/support/no_display.h"
#include "tests/support/wire.h"
#include "util/log.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int SoakSeconds() {
  const char* s = std::getenv("KORVATH_SOAK_SECONDS");
  int v = s ? std::atoi(s) : 60;
  return std::clamp(v, 10, 600);
}

std::string MakeTempDir() {
  char tmpl[] = "/tmp/korvath-soak.XXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? d : "";
}

// Removes the folder when the test ends, however it ends.
struct RemoveOnExit {
  std::string dir;
  ~RemoveOnExit() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

// Records every display change as the main window would show it, and checks its bounds.
class RecordingDisplay : public StatusDisplay {
 public:
  void ShowCommandWord(const std::string&) override { ++words; }
  void ShowStatusNumber(uint32_t) override {}
  void ShowGridRow(int row, const GridCells& cells, int rowCount) override {
    std::lock_guard lock(mu);
    if (row < 1 || row > kSlotCount || rowCount < row + 1 || rowCount > kSlotCount + 1)
      ++violations;
    rows[row] = cells;
  }
  void BlankGridRow(int row) override {
    std::lock_guard lock(mu);
    if (row < 1 || row > kSlotCount) ++violations;
    GridCells blank;
    blank.fill(" ");
    rows[row] = blank;
  }
  void ShowSummary(const std::string&) override {}
  void ShowTrayConnected(bool) override {}

  std::mutex mu;
  std::map<int, GridCells> rows;
  int violations = 0;
  std::atomic<uint64_t> words{0};
};

// Counts and keeps the first few faults a load thread saw.
struct Faults {
  std::mutex mu;
  std::vector<std::string> samples;
  std::atomic<uint64_t> count{0};
  void Add(const std::string& what) {
    ++count;
    std::lock_guard lock(mu);
    if (samples.size() < 10) samples.push_back(what);
  }
  std::string Text() {
    std::lock_guard lock(mu);
    std::string s;
    for (auto& x : samples) s += "  " + x + "\n";
    return s;
  }
};

bool Headed(const std::string& line, std::string& payload) {
  std::string_view p;
  if (!bench::SplitHeader(line, p)) return false;
  payload = std::string(p);
  return true;
}

bool IsInt(const std::string& s) {
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Makes every write that would grow a file fail from Turn() on, the way a full disk or a spent
// quota refuses the log's appends ("File too large"): the process's file size limit goes to 0,
// with SIGXFSZ ignored. The file stays where it is, open or not, so its size shows whether
// anything reached it afterwards. The limit and the signal's handling come back at the end.
class FileWritesRefused {
 public:
  FileWritesRefused() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileWritesRefused() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileWritesRefused(const FileWritesRefused&) = delete;
  FileWritesRefused& operator=(const FileWritesRefused&) = delete;
  bool Turn() {
    rlimit none{0, saved_.rlim_max};
    return ::setrlimit(RLIMIT_FSIZE, &none) == 0;
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

// True when one byte appended to `path` is refused.
bool AppendRefused(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  const bool refused = ::write(fd, "x", 1) < 0 && errno == EFBIG;
  ::close(fd);
  return refused;
}

bool IsErrorRecord(const std::string& line) {
  return line.rfind("SaveErr: IOR=", 0) == 0 && line.find(" on saving") != std::string::npos;
}

// The end of the loaded phase, shared by every load thread. It can only move later: the slow
// connections extend it so that the load goes on for a while with all of them open, however
// long a small or instrumented machine took to open them.
class LoadEnd {
 public:
  explicit LoadEnd(Clock::time_point at) : ns_(at.time_since_epoch().count()) {}
  Clock::time_point Get() const { return Clock::time_point(Clock::duration(ns_.load())); }
  bool Passed() const { return Clock::now() >= Get(); }
  void AtLeast(Clock::time_point at) {
    Clock::rep want = at.time_since_epoch().count();
    Clock::rep now = ns_.load();
    while (now < want && !ns_.compare_exchange_weak(now, want)) {
    }
  }

 private:
  std::atomic<Clock::rep> ns_;
};

struct Counters {
  std::atomic<uint64_t> requests{0}, refused{0}, drops{0}, quits{0}, garbage{0}, garbageClosed{0},
      slowReplies{0};
};

// One of the 200 mixed clients: registers one of 30 identities, sends a random mix of every
// command, and now and then drops its connection (sometimes in the middle of a line).
void MixedClient(uint16_t port, int idx, const LoadEnd& end, Counters& n, Faults& f) {
  std::mt19937 rng(static_cast<unsigned>(idx) * 7919u + 1);
  uint64_t hrng = static_cast<uint64_t>(idx) * 0x9E3779B97F4A7C15ull + 1;
  auto R = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int who = idx % 30;
  const std::string ident =
      " soak" + std::to_string(who) + "(" + std::to_string(who) + ")SoakApp" + std::to_string(who);
  bench::Client c;
  while (!end.Passed()) {
    if (!c.Connect(port)) {
      f.Add("connect failed");
      std::this_thread::sleep_for(10ms);
      continue;
    }
    std::string line, p;
    if (!c.ReadLine(line, 30000)) {
      ++n.refused;  // every slot in use: closed without a greeting
      c.Close();
      std::this_thread::sleep_for(5ms);
      continue;
    }
    if (!Headed(line, p) || !IsInt(p) || std::stoi(p) > 36) {
      f.Add("bad greeting '" + line + "'");
      c.Close();
      continue;
    }
    const std::string g = p;
    for (int k = R(1, 30); k > 0 && !end.Passed(); --k) {
      const int op = R(0, 99);
      const std::string r = std::to_string(R(0, 40));  // also indexes above 36
      auto expect = [&](bool ok, const std::string& what) {
        if (!ok) f.Add(what + " -> '" + line + "'");
        ++n.requests;
        return ok;
      };
      bool ok = true;
      if (op < 15) {
        ok = c.WriteLine(bench::Header(hrng) + "LIST" + g + ident) && c.ReadLine(line, 30000) &&
             expect(line == "OK", "LIST");
      } else if (op < 25) {
        ok = c.WriteLine(bench::Header(hrng) + "MAIN" + r + " H" + std::to_string(R(0, 9)) + " S" +
                         std::to_string(R(0, 9)) + " M" + std::to_string(R(-1, 1))) &&
             c.ReadLine(line, 30000) &&
             expect(Headed(line, p) && p.size() > 1 && p[0] == 'M' && IsInt(p.substr(1)), "MAIN");
      } else if (op < 35) {
        ok = c.WriteLine(bench::Header(hrng) + "MESG" + r + " U" + std::to_string(R(0, 1)));
        for (int i = 0; ok && i < 40; ++i) {
          ok = c.ReadLine(line, 30000) && Headed(line, p) && !p.empty() && p[0] == 'U';
          if (ok && p == "U-1") break;
        }
        expect(ok && p == "U-1", "MESG");
      } else if (op < 45) {
        ok = c.WriteLine(bench::Header(hrng) + "INFO" + r + " \"host" + r + "\" \"dom\"") &&
             c.ReadLine(line, 30000) && expect(line == "OK", "INFO");
      } else if (op < 55) {
        ok = c.WriteLine(bench::Header(hrng) + "INDX" + g + ident) && c.ReadLine(line, 30000) &&
             expect(
                 Headed(line, p) && p.size() > 2 && p[0] == 'I' && p.find('P') != std::string::npos,
                 "INDX");
      } else if (op < 70) {
        ok = c.WriteLine(bench::Header(hrng) + "NAME") && c.ReadLine(line, 30000) &&
             expect(Headed(line, p) && p == "The server is active", "NAME");
      } else if (op < 78) {
        const std::string v = std::to_string(R(0, 100000));
        ok = c.WriteLine(bench::Header(hrng) + "stou" + v) && c.ReadLine(line, 30000) &&
             expect(Headed(line, p) && p == v, "stou");
      } else if (op < 86) {
        ok = c.WriteLine(bench::Header(hrng) + "stin") && c.ReadLine(line, 30000) &&
             expect(Headed(line, p) && IsInt(p), "stin");
      } else if (op < 90) {
        ok = c.WriteLine(bench::Header(hrng) + "ERAS" + g + ident) && c.ReadLine(line, 30000) &&
             expect(line == "OK", "ERAS");
      } else if (op < 94) {
        ok = c.WriteLine(bench::Header(hrng) + "QUIT" + g + ident) && c.ReadLine(line, 30000) &&
             expect(line == "OK", "QUIT");
        ++n.quits;
        if (ok && !c.WaitClosed(10000)) f.Add("QUIT left the connection open");
        break;
      } else {
        // Drop: sometimes in the middle of a request line.
        if (R(0, 1)) {
          std::string half = bench::Header(hrng) + "LIST" + g + ident;
          ::send(c.fd(), half.data(), half.size() / 2, MSG_NOSIGNAL);
        }
        ++n.drops;
        break;
      }
      if (!ok) {
        f.Add(std::string("connection lost during a request: ") + c.why);
        break;
      }
    }
    c.Close();
  }
}

// Garbage lines: random bytes of any value (NUL, CR, bytes above 127), valid headers with
// words that are no keyword, keywords with random arguments, and now and then a line beyond
// the 16384-character limit, which ends the connection.
void GarbageClient(uint16_t port, int idx, const LoadEnd& end, Counters& n, Faults& f) {
  std::mt19937 rng(static_cast<unsigned>(idx) * 104729u + 7);
  uint64_t hrng = static_cast<uint64_t>(idx) * 0xBF58476D1CE4E5B9ull + 3;
  auto R = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::string noKeyword = "0123456789#%&*_-=+abcdeghjklmpqrvwxyz";
  const char* words[] = {"LIST", "MAIN", "MESG", "INFO", "INDX", "ERAS", "stou", "NAME", "QUIT"};
  bench::Client c;
  while (!end.Passed()) {
    if (!c.Open()) {
      std::string greet;
      if (!c.Connect(port) || !c.ReadLine(greet, 10000)) {
        c.Close();
        std::this_thread::sleep_for(5ms);
        continue;
      }
    }
    std::string line;
    const int kind = R(0, 99);
    if (kind < 40) {
      line.resize(static_cast<size_t>(R(0, 200)));
      for (auto& ch : line) {
        ch = static_cast<char>(R(0, 255));
        if (ch == '\n') ch = 'x';
      }
    } else if (kind < 60) {
      line = bench::Header(hrng);
      for (int i = 0; i < 4; ++i) line += noKeyword[static_cast<size_t>(R(0, 36))];
      for (int i = R(0, 40); i > 0; --i) line += static_cast<char>(R(32, 126));
    } else if (kind < 98) {
      line = bench::Header(hrng) + words[R(0, 8)];
      for (int i = R(0, 60); i > 0; --i) line += static_cast<char>(R(1, 255));
      for (auto& ch : line)
        if (ch == '\n') ch = '(';
    } else {
      line.assign(static_cast<size_t>(R(16385, 20000)), 'G');
    }
    ++n.garbage;
    // A NAME request follows each garbage line, so its reply marks the end of whatever the
    // garbage got (nothing at all for a LIST that yields no slot).
    if (!c.WriteLine(line) || !c.WriteLine(bench::Header(hrng) + "NAME")) {
      c.Close();
      continue;
    }
    // Whatever the reply: every line of it is "OK", "Wrong code" or a headed line, or the
    // server closed the connection (an over-long line, an unreadable number, QUIT).
    for (int i = 0; i < 64; ++i) {
      std::string reply, p;
      if (!c.ReadLine(reply, 30000)) {
        if (std::string(c.why) == "closed by the peer") {
          ++n.garbageClosed;
        } else {
          f.Add(std::string("garbage got no reply: ") + c.why);
        }
        c.Close();
        break;
      }
      if (reply != "OK" && reply != "Wrong code" && !Headed(reply, p))
        f.Add("garbage got '" + reply.substr(0, 60) + "'");
      if (p == "The server is active") break;
    }
  }
}

constexpr int kSlowConnections = 1000;
// How long the load goes on with every slow connection open, at the least.
constexpr auto kSlowUnderLoad = 20s;

struct Slow {
  bench::Client c;
  std::string pending;  // what is still to be sent of the current request
  bool awaiting = false;
  Clock::time_point sentAt;
  int done = 0;
};

// Opens the slow connections in batches: a batch's connects are all queued before its greetings
// are read, so that a loaded server's latency is paid once a batch, not once a connection. A
// connection that arrives while the garbage has filled every slot is closed without a greeting,
// and tries again in the next batch. The opening is bounded by what the machine showed it can
// do: four times the time the first batches took, projected to all of them, and at least 60 s.
// Returns how many are open.
int OpenSlow(uint16_t port, std::vector<Slow>& conns, uint64_t& hrng) {
  constexpr size_t kBatch = 50;
  constexpr size_t kProbe = 200;  // connections opened before the bound is projected
  const auto begin = Clock::now();
  auto until = begin + 300s;  // bound of last resort, until the first rate is measured
  size_t opened = 0;
  bool projected = false;
  while (opened < conns.size() && Clock::now() < until) {
    const size_t batchEnd = std::min(conns.size(), opened + kBatch);
    for (size_t i = opened; i < batchEnd; ++i) conns[i].c.Connect(port);
    for (size_t i = opened; i < batchEnd; ++i) {
      std::string greet;
      if (!conns[i].c.Open() || !conns[i].c.ReadLine(greet, 10000)) conns[i].c.Close();
    }
    // Keep the open ones in front, so that the next batch retries the refused ones.
    auto mid = std::stable_partition(conns.begin() + static_cast<ptrdiff_t>(opened),
                                     conns.begin() + static_cast<ptrdiff_t>(batchEnd),
                                     [](const Slow& s) { return s.c.Open(); });
    const size_t openNow = static_cast<size_t>(mid - conns.begin());
    if (openNow == opened) std::this_thread::sleep_for(5ms);  // every slot was taken: wait
    opened = openNow;
    if (!projected && opened >= kProbe) {
      const auto perConnection = (Clock::now() - begin) / opened;
      until = begin + std::max<Clock::duration>(60s, 4 * perConnection * conns.size());
      projected = true;
    }
  }
  for (size_t i = 0; i < opened; ++i) conns[i].pending = bench::Header(hrng) + "NAME\n";
  return static_cast<int>(opened);
}

// What the slow connections saw of their opening.
struct SlowOpening {
  int opened = 0;
  double seconds = 0;  // from the first connect to the last greeting
};

// 1,000 connections that each send a NAME request one byte a second and read its reply. Once
// all are open, the load goes on for at least kSlowUnderLoad: room for one whole request.
void SlowClients(uint16_t port, int count, LoadEnd& end, Counters& n, Faults& f,
                 SlowOpening& opening) {
  uint64_t hrng = 99;
  std::vector<Slow> conns(static_cast<size_t>(count));
  const auto begin = Clock::now();
  opening.opened = OpenSlow(port, conns, hrng);
  opening.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  end.AtLeast(Clock::now() + kSlowUnderLoad);
  const auto slowEnd = end.Get();
  while (Clock::now() + 1s < slowEnd) {
    auto tick = Clock::now() + 1s;
    for (auto& s : conns) {
      if (!s.c.Open()) continue;
      if (s.awaiting) {
        std::string line, p;
        if (s.c.ReadLine(line, 0)) {
          if (!Headed(line, p) || p != "The server is active")
            f.Add("slow NAME got '" + line + "'");
          ++n.slowReplies;
          ++s.done;
          s.awaiting = false;
          s.pending = bench::Header(hrng) + "NAME\n";
        } else if (Clock::now() - s.sentAt > 15s) {
          f.Add("slow NAME got no reply");
          s.c.Close();
        }
        continue;
      }
      if (::send(s.c.fd(), s.pending.data(), 1, MSG_NOSIGNAL) != 1) {
        f.Add("slow connection lost");
        s.c.Close();
        continue;
      }
      s.pending.erase(0, 1);
      if (s.pending.empty()) {
        s.awaiting = true;
        s.sentAt = Clock::now();
      }
    }
    std::this_thread::sleep_until(tick);
  }
}

size_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

void RaiseFileLimit() {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
}

TEST(Soak, MixedLoadSlowClientsGarbageAndRefusedLogWrites) {
  RaiseFileLimit();
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  RemoveOnExit cleanup{dir};
  const std::string logPath = dir + "/Korvath.TXT";
  FileWritesRefused writesRefused;

  LogWithTime = true;
  InitLogFile(logPath, "LOG-FILE Korvath");
  RecordingDisplay display;
  auto server = std::make_unique<RequestServer>(display);
  server->Start(0);
  const uint16_t port = server->Port();
  bench::Client observer;
  std::string greeting;
  ASSERT_TRUE(observer.Connect(port) && observer.ReadLine(greeting, 10000));

  const int seconds = SoakSeconds();
  const auto start = Clock::now();
  LoadEnd end(start + std::chrono::seconds(seconds));
  Counters n;
  Faults f;
  SlowOpening slow;
  std::vector<std::thread> threads;
  threads.emplace_back(SlowClients, port, kSlowConnections, std::ref(end), std::ref(n), std::ref(f),
                       std::ref(slow));
  for (int i = 0; i < 200; ++i)
    threads.emplace_back(MixedClient, port, i, std::cref(end), std::ref(n), std::ref(f));
  for (int i = 0; i < 4; ++i)
    threads.emplace_back(GarbageClient, port, i, std::cref(end), std::ref(n), std::ref(f));

  // Half-way, the log's file stops taking writes.
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds / 2));
  const size_t sizeBefore = FileSize(logPath);
  ASSERT_TRUE(writesRefused.Turn()) << std::strerror(errno);
  EXPECT_TRUE(AppendRefused(logPath)) << "the log's file still takes writes";
  // Lines are written one at a time: once a line after the switch has failed, no write from
  // before it is still under way, and the file has its final size.
  EXPECT_TRUE(testsupport::Eventually(
      [] {
        const std::vector<std::string> copy = LogLines();
        return !copy.empty() && IsErrorRecord(copy.back());
      },
      10s))
      << "no line failed after the switch";
  const size_t sizeAtSwitch = FileSize(logPath);

  for (auto& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  // The table is consistent: 37 slots, the grid within 38 rows, every used slot's row shows it.
  {
    std::lock_guard lock(server->lockvars);
    std::lock_guard dlock(display.mu);
    EXPECT_LE(server->table.gridRowCount, kSlotCount + 1);
    EXPECT_EQ(display.violations, 0);
    for (int slot = 0; slot < kSlotCount; ++slot) {
      const TCliente& s = server->table.slots[static_cast<size_t>(slot)];
      auto it = display.rows.find(slot + 1);
      if (s.fold.empty()) {
        if (it != display.rows.end()) {
          EXPECT_TRUE(it->second[0].empty() || it->second[0] == " ") << "free slot " << slot;
        }
        continue;
      }
      ASSERT_NE(it, display.rows.end()) << "used slot " << slot << " was never shown";
      const GridCells& cells = it->second;
      EXPECT_EQ(cells[0], s.fold) << "slot " << slot;
      EXPECT_EQ(cells[1], s.IdPcApp) << "slot " << slot;
      EXPECT_EQ(cells[3], s.IP) << "slot " << slot;
      const char* kind = s.tipo == 0 ? "user" : s.tipo == 1 ? "main" : "local";
      EXPECT_EQ(cells[2], kind) << "slot " << slot;
    }
    for (auto& [row, cells] : display.rows) EXPECT_LE(row, kSlotCount) << "row beyond slot 36";
  }

  // Afterwards the server still answers NAME: on the connection held since the start, and,
  // once that connection has freed every slot, on a new one, which is greeted with slot 0.
  {
    std::string line, p;
    uint64_t h = 5;
    ASSERT_TRUE(observer.WriteLine(bench::Header(h) + "NAME"));
    ASSERT_TRUE(observer.ReadLine(line, 10000));
    ASSERT_TRUE(Headed(line, p));
    EXPECT_EQ(p, "The server is active");
    for (int slot = 0; slot < kSlotCount; ++slot) {
      ASSERT_TRUE(observer.WriteLine(bench::Header(h) + "ERAS" + std::to_string(slot) + " x"));
      ASSERT_TRUE(observer.ReadLine(line, 10000));
      ASSERT_EQ(line, "OK");
    }
    bench::Client c;
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.ReadLine(line, 30000));
    ASSERT_TRUE(Headed(line, p));
    EXPECT_EQ(p, "0");
    ASSERT_TRUE(c.WriteLine(bench::Header(h) + "NAME"));
    ASSERT_TRUE(c.ReadLine(line, 30000));
    ASSERT_TRUE(Headed(line, p));
    EXPECT_EQ(p, "The server is active");
  }

  EXPECT_EQ(f.count.load(), 0u) << f.Text();
  EXPECT_EQ(slow.opened, kSlowConnections) << "slow connections opened in " << slow.seconds << " s";
  EXPECT_GE(n.slowReplies.load(), static_cast<uint64_t>(slow.opened));
  EXPECT_GT(n.requests.load(), 1000u);

  // The file stopped at the switch, and the in-memory copy kept the lines with their error
  // records. The server stops first: a connection thread still ending would otherwise log a
  // line whose error record follows a moment after the copy was read.
  server->Stop();
  const size_t sizeAfter = FileSize(logPath);
  EXPECT_EQ(sizeAfter, sizeAtSwitch);
  const std::vector<std::string> copy = LogLines();
  size_t errorRecords = 0;
  for (const std::string& l : copy)
    if (IsErrorRecord(l)) ++errorRecords;
  EXPECT_GT(errorRecords, 0u);
  ASSERT_FALSE(copy.empty());
  EXPECT_TRUE(IsErrorRecord(copy.back())) << copy.back();

  server.reset();
  std::printf(
      "soak: %.0f s, %d slow connections opened in %.1f s (%llu slow replies), %llu mixed "
      "requests (%.0f/s), "
      "%llu refused greetings, %llu drops, %llu quits, %llu garbage lines (%llu connections "
      "closed by the server), log writes refused at %.0f s: file %zu -> %zu bytes, %zu at the "
      "end; %zu error records among the last %zu in-memory lines\n",
      elapsed, slow.opened, slow.seconds, static_cast<unsigned long long>(n.slowReplies.load()),
      static_cast<unsigned long long>(n.requests.load()), n.requests.load() / elapsed,
      static_cast<unsigned long long>(n.refused.load()),
      static_cast<unsigned long long>(n.drops.load()),
      static_cast<unsigned long long>(n.quits.load()),
      static_cast<unsigned long long>(n.garbage.load()),
      static_cast<unsigned long long>(n.garbageClosed.load()), seconds / 2.0, sizeBefore,
      sizeAtSwitch, sizeAfter, errorRecords, copy.size());
  std::printf("soak: the newest in-memory line: %s\n", copy.back().substr(0, 160).c_str());
}

// Reads one byte from `fd`, waiting at most `ms`; 0 on time-out or end.
char ReadByte(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  char b = 0;
  if (::poll(&p, 1, ms) <= 0 || ::read(fd, &b, 1) != 1) return 0;
  return b;
}

// Tasks (threads) that belong to the real user `uid` on the whole system, as RLIMIT_NPROC
// counts them.
long TasksOfUser(uid_t uid) {
  long total = 0;
  DIR* d = ::opendir("/proc");
  if (!d) return -1;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/status");
    std::string key;
    long real = -1, threads = 0;
    while (f >> key) {
      if (key == "Uid:") f >> real;
      if (key == "Threads:") f >> threads;
      std::string rest;
      std::getline(f, rest);
    }
    if (real == static_cast<long>(uid)) total += threads;
  }
  ::closedir(d);
  return total;
}

using testsupport::NoDisplay;

// The server half of the test, in a forked child: as an unprivileged user (root ignores
// RLIMIT_NPROC) it serves, and once told, lowers RLIMIT_NPROC to the tasks its user has now,
// so that no further thread can be created. Never returns.
[[noreturn]] void RefusingServerChild(const std::string& dir, int in, int out) {
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(10);
  LogWithTime = false;
  InitLogFile(dir + "/Korvath.TXT", "LOG-FILE Korvath");
  NoDisplay display;
  {
    RequestServer server(display);
    try {
      server.Start(0);
    } catch (...) {
      ::_exit(11);
    }
    const std::string port = std::to_string(server.Port()) + "\n";
    if (::write(out, port.data(), port.size()) != static_cast<ssize_t>(port.size())) ::_exit(12);
    if (ReadByte(in, 60000) != 'L') ::_exit(13);
    const long tasks = TasksOfUser(::getuid());
    rlimit rl{static_cast<rlim_t>(tasks), static_cast<rlim_t>(tasks)};
    if (tasks <= 0 || ::setrlimit(RLIMIT_NPROC, &rl) != 0) ::_exit(14);
    if (::write(out, "R", 1) != 1) ::_exit(15);
    if (ReadByte(in, 60000) != 'Q') ::_exit(16);
    server.Stop();
  }
  ::_exit(0);
}

TEST(Fault, RefusedThreadCreationClosesNewConnectionsAndKeepsServingOthers) {
  const std::string dir = MakeTempDir();
  ASSERT_FALSE(dir.empty());
  RemoveOnExit cleanup{dir};
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);  // the unprivileged child writes its log here
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(toChild[1]);
    ::close(toParent[0]);
    RefusingServerChild(dir, toChild[0], toParent[1]);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  auto finish = [&](char how) {
    if (how) (void)!::write(toChild[1], &how, 1);
    int status = -1;
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(100ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  };

  std::string portText;
  for (char b; (b = ReadByte(toParent[0], 20000)) != 0 && b != '\n';) portText += b;
  ASSERT_FALSE(portText.empty()) << "child status " << finish(0);
  const auto port = static_cast<uint16_t>(std::stoi(portText));

  uint64_t h = 77;
  std::string line, p;
  std::vector<bench::Client> kept(3);
  for (auto& c : kept) {
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(c.ReadLine(line, 30000) && Headed(line, p)) << "greeting before the limit";
  }
  ASSERT_EQ(::write(toChild[1], "L", 1), 1);
  ASSERT_EQ(ReadByte(toParent[0], 20000), 'R') << "child status " << finish(0);

  // New connections are accepted by the system, then closed without a greeting.
  for (int i = 0; i < 3; ++i) {
    bench::Client c;
    ASSERT_TRUE(c.Connect(port));
    EXPECT_FALSE(c.ReadLine(line, 30000)) << "greeted although no thread could start";
    EXPECT_TRUE(c.WaitClosed(10000)) << "new connection " << i << " left open";
  }
  // The connections that have their threads are served as before.
  for (auto& c : kept) {
    ASSERT_TRUE(c.WriteLine(bench::Header(h) + "NAME"));
    ASSERT_TRUE(c.ReadLine(line, 30000));
    ASSERT_TRUE(Headed(line, p));
    EXPECT_EQ(p, "The server is active");
  }
  kept.clear();
  const int status = finish('Q');
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  std::ifstream log(dir + "/Korvath.TXT", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  size_t refused = 0;
  for (size_t at = 0; (at = text.find("could not start a thread", at)) != std::string::npos; ++at)
    ++refused;
  // The three refusals give the same text, which the log writes once.
  EXPECT_EQ(refused, 1u) << text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
  ::close(toChild[1]);
  ::close(toParent[0]);
}

// The listener stopped and started again while 100 clients keep it busy, as the port field
// does when the operator changes it: every connection ends, Stop returns within bounds, no
// client sees a malformed reply, and the server serves again on its new port.
TEST(Fault, StopAndStartUnderLoadEndsEveryConnectionAndServesAgain) {
  RaiseFileLimit();
  RecordingDisplay display;
  RequestServer server(display);
  std::atomic<bool> stop{false};
  std::atomic<uint16_t> port{0};
  std::atomic<uint64_t> served{0}, bad{0};
  server.Start(0);
  port = server.Port();
  std::vector<std::thread> clients;
  for (int i = 0; i < 100; ++i) {
    clients.emplace_back([&, i] {
      uint64_t h = static_cast<uint64_t>(i) + 11;
      const std::string ident = " restart" + std::to_string(i % 20) + "(1)App";
      bench::Client c;
      const auto until = Clock::now() + 120s;  // bound of last resort
      while (!stop && Clock::now() < until) {
        std::string line, p;
        if (!c.Open()) {
          if (!c.Connect(port) || !c.ReadLine(line, 30000)) {
            c.Close();
            std::this_thread::sleep_for(2ms);
            continue;
          }
        }
        const bool list = h % 3 == 0;
        if (!c.WriteLine(bench::Header(h) +
                         (list ? "LIST" + std::to_string(i % 37) + ident : std::string("NAME")))) {
          c.Close();
          continue;
        }
        if (!c.ReadLine(line, 30000)) {  // the server went away in between: connect again
          c.Close();
          continue;
        }
        if (list ? line != "OK" : !(Headed(line, p) && p == "The server is active")) ++bad;
        ++served;
      }
    });
  }
  for (int round = 0; round < 3; ++round) {
    const uint64_t before = served.load();
    const auto loadedFor = Clock::now() + 1s;  // a second of load before each stop
    const auto busyUntil = Clock::now() + 30s;
    while ((served.load() < before + 2000 || Clock::now() < loadedFor) && Clock::now() < busyUntil)
      std::this_thread::sleep_for(10ms);
    EXPECT_GE(served.load(), before + 2000) << "round " << round << ": the clients are not served";
    const auto t0 = Clock::now();
    server.Stop();
    const double stopSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_LT(stopSeconds, 10.0) << "round " << round;
    EXPECT_FALSE(server.Active());
    server.Start(0);
    port = server.Port();
  }
  stop = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(bad.load(), 0u);

  bench::Client c;
  std::string line, p;
  uint64_t h = 3;
  ASSERT_TRUE(c.Connect(port));
  ASSERT_TRUE(c.ReadLine(line, 30000));
  ASSERT_TRUE(c.WriteLine(bench::Header(h) + "NAME"));
  ASSERT_TRUE(c.ReadLine(line, 30000));
  ASSERT_TRUE(Headed(line, p));
  EXPECT_EQ(p, "The server is active");
  c.Close();
  server.Stop();
  std::printf("restart: %llu requests served across three stops and starts\n",
              static_cast<unsigned long long>(served.load()));
}

}  // namespace
