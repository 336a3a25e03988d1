// The soak test of the request server, bounded to a few minutes: mixed load from 200
// connections that drop and reconnect at random, 1,000 connections that send one byte a second,
// a flood of garbage lines, a crowd that meets the connection limit, strangers that AllowFrom
// refuses, stalled lines that the line time-out ends, and the log's file, held to a small
// limit, refusing writes from the middle of it.
//
// KORVATH_SOAK_SECONDS sets the length of the loaded phase (default 60); it runs on for a while
// with every slow connection open, however long a slow machine took to open them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/bench_net.h"
#include "platform/tcp/tcp_server.h"
#include "server/request_server.h"
#include "server/server_settings.h"
#include "tests/soak/soak_support.h"
#include "tests/support/file_writes_refused.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"
#include "util/log.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using soak::Headed;
using soak::RecordingDisplay;
using testsupport::FileWritesRefused;

int SoakSeconds() {
  const char* s = std::getenv("KORVATH_SOAK_SECONDS");
  int v = s ? std::atoi(s) : 60;
  return std::clamp(v, 10, 600);
}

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

// True when `why` (bench::Client::why) says the server ended the connection.
bool EndedByServer(const std::string& w) {
  return w == "closed by the peer" || w == std::generic_category().message(ECONNRESET);
}

bool IsInt(const std::string& s) {
  size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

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

// What became of a mixed client's connection after one request.
enum class Outcome { kGoOn, kEnded, kLost };

// What a mixed client's requests need: its connection and randomness, the slot its greeting
// offered, its identification, and the counters.
struct MixedSession {
  bench::Client& c;
  std::mt19937& rng;
  uint64_t& hrng;
  const std::string& g;
  const std::string& ident;
  Counters& n;
  Faults& f;
  int R(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
};

// One request of the mixed clients, of the kind `op` (0..99) picks in the proportions below,
// with its reply checked; a drop closes the connection instead, sometimes in the middle of a
// request line. A table of cases.
Outcome MixedRequest(MixedSession& x, int op) {
  bench::Client& c = x.c;
  uint64_t& hrng = x.hrng;
  const std::string& g = x.g;
  const std::string& ident = x.ident;
  Counters& n = x.n;
  Faults& f = x.f;
  auto R = [&](int lo, int hi) { return x.R(lo, hi); };
  const std::string r = std::to_string(R(0, 40));  // also indexes above 36
  std::string line, p;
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
         expect(Headed(line, p) && p.size() > 2 && p[0] == 'I' && p.find('P') != std::string::npos,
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
    return ok ? Outcome::kEnded : Outcome::kLost;
  } else {
    // Drop: sometimes in the middle of a request line.
    if (R(0, 1)) {
      std::string half = bench::Header(hrng) + "LIST" + g + ident;
      ::send(c.fd(), half.data(), half.size() / 2, MSG_NOSIGNAL);
    }
    ++n.drops;
    return Outcome::kEnded;
  }
  return ok ? Outcome::kGoOn : Outcome::kLost;
}

// One of the 200 mixed clients: registers one of 30 identities, sends a random mix of every
// command, and now and then drops its connection (sometimes in the middle of a line).
void MixedClient(uint16_t port, int idx, const LoadEnd& end, Counters& n, Faults& f) {
  std::mt19937 rng(static_cast<unsigned>(idx) * 7919u + 1);
  uint64_t hrng = static_cast<uint64_t>(idx) * uint64_t{0x9E3779B97F4A7C15} + 1;
  auto R = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int who = idx % 30;
  const std::string ident =
      " soak" + std::to_string(who) + "(" + std::to_string(who) + ")SoakApp" + std::to_string(who);
  bench::Client c;
  while (!end.Passed()) {
    if (!c.Connect(port)) {
      f.Add(std::string("connect failed: ") + std::generic_category().message(errno));
      std::this_thread::sleep_for(10ms);
      continue;
    }
    std::string line, p;
    if (!c.ReadLine(line, 30000)) {
      // Every slot in use, or the connection limit: closed without a greeting, never left
      // hanging.
      if (!EndedByServer(c.why)) f.Add(std::string("no greeting and no close: ") + c.why);
      ++n.refused;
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
    MixedSession session{c, rng, hrng, g, ident, n, f};
    for (int k = R(1, 30); k > 0 && !end.Passed(); --k) {
      const Outcome o = MixedRequest(session, R(0, 99));
      if (o == Outcome::kLost) f.Add(std::string("connection lost during a request: ") + c.why);
      if (o != Outcome::kGoOn) break;
    }
    c.Close();
  }
}

// Garbage lines: random bytes of any value (NUL, CR, bytes above 127), valid headers with
// words that are no keyword, keywords with random arguments, and now and then a line beyond
// the 16384-character limit, which ends the connection.
void GarbageClient(uint16_t port, int idx, const LoadEnd& end, Counters& n, Faults& f) {
  std::mt19937 rng(static_cast<unsigned>(idx) * 104729u + 7);
  uint64_t hrng = static_cast<uint64_t>(idx) * uint64_t{0xBF58476D1CE4E5B9} + 3;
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
  double seconds = 0;             // from the first connect to the last greeting
  std::atomic<bool> over{false};  // set once the opening has ended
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
  opening.over = true;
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

// The bounds the soak runs under, written to a settings file and read the way Korvath reads its
// own. The connection limit leaves room for the load's own connections and not much more, so
// that a crowd meets it; AllowFrom admits loopback's first address alone, so that strangers
// from 127.0.0.2 are refused; the log file is held to 1 MiB, so that the flood cuts it again and
// again; slow lines take 17 s, well inside the line time-out.
constexpr int kMixedClients = 200;
constexpr int kGarbageClients = 4;
constexpr int kStalledConnections = 50;
constexpr int kLoadConnections =
    1 + kSlowConnections + kMixedClients + kGarbageClients + kStalledConnections;
constexpr int kMaxConnections = kLoadConnections + 100;
constexpr int kLineTimeoutSeconds = 30;
constexpr int kLogLimitMB = 1;
constexpr const char* kAllowFrom = "127.0.0.1, ::1";
constexpr const char* kStranger = "127.0.0.2";
constexpr int kStrangers = 5;

ServerSettings WriteAndReadSettings(const testsupport::TempDir& dir) {
  const std::string ini = dir.File("Korvath.ini");
  testsupport::WriteFile(
      ini, "[Korvath]\r\nPort=7000\r\nMaxConnections=" + std::to_string(kMaxConnections) +
               "\r\nLineTimeout=" + std::to_string(kLineTimeoutSeconds) + "\r\nLogLimitMB=" +
               std::to_string(kLogLimitMB) + "\r\nAllowFrom=" + kAllowFrom + "\r\n");
  return ReadServerSettings(ini, "Korvath");
}

// Puts the log file's limit back to its default when the test ends.
struct LogLimitScope {
  explicit LogLimitScope(uint64_t bytes) { SetLogFileLimit(bytes); }
  ~LogLimitScope() { SetLogFileLimit(0); }
};

// Connects to the server's port from `source` (a loopback address other than 127.0.0.1) and
// waits at most 10 s for the server to end the connection; true when it ended it without
// sending anything.
bool ClosedUnheardFrom(const char* source, uint16_t port, std::string& what) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  what = ok ? "" : std::string("could not connect: ") + std::generic_category().message(errno);
  char b = 0;
  pollfd p{fd, POLLIN, 0};
  if (ok && ::poll(&p, 1, 10000) != 1) {
    ok = false;
    what = "left open";
  } else if (ok && ::recv(fd, &b, 1, 0) > 0) {
    ok = false;
    what = "greeted";
  }
  if (fd >= 0) ::close(fd);
  return ok;
}

// What the stalled connections saw: each was greeted, sent half a request line and then
// nothing; the server must close each once the line time-out has passed, and not before.
struct StalledFigures {
  int closed = 0;
  double firstClose = 0, lastClose = 0;  // seconds from the half line to the close
};

// Opens the stalled connections; a connection that the full table or the limit closes without
// a greeting tries again. Returns the time each half line was sent, empty when they could not
// all be opened within two minutes.
std::vector<Clock::time_point> OpenStalled(uint16_t port, std::vector<bench::Client>& conns) {
  uint64_t hrng = 4242;
  std::vector<Clock::time_point> sentAt;
  const auto until = Clock::now() + 120s;
  for (bench::Client& c : conns) {
    std::string greet;
    while (!(c.Connect(port) && c.ReadLine(greet, 10000))) {
      if (Clock::now() > until) return {};
      std::this_thread::sleep_for(5ms);
    }
    const std::string half = bench::Header(hrng) + "LIST0 stalled(1)";
    if (::send(c.fd(), half.data(), half.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(half.size()))
      return {};
    sentAt.push_back(Clock::now());
  }
  return sentAt;
}

void StalledClients(uint16_t port, Faults& f, StalledFigures& out) {
  constexpr auto kTimeout = std::chrono::seconds(kLineTimeoutSeconds);
  constexpr auto kSlack = 15s;  // a loaded 2-core machine wakes the server's thread late
  std::vector<bench::Client> conns(kStalledConnections);
  const std::vector<Clock::time_point> sentAt = OpenStalled(port, conns);
  if (sentAt.size() != conns.size()) {
    f.Add("stalled connections could not all be opened");
    return;
  }
  std::vector<bool> ended(conns.size(), false);
  const auto until = sentAt.back() + kTimeout + kSlack;
  while (out.closed < kStalledConnections && Clock::now() < until) {
    std::vector<pollfd> polls;
    std::vector<size_t> which;
    for (size_t i = 0; i < conns.size(); ++i)
      if (!ended[i]) {
        polls.push_back({conns[i].fd(), POLLIN, 0});
        which.push_back(i);
      }
    if (::poll(polls.data(), polls.size(), 200) <= 0) continue;
    for (size_t k = 0; k < polls.size(); ++k) {
      if (polls[k].revents == 0) continue;
      const size_t i = which[k];
      char b;
      if (::recv(conns[i].fd(), &b, 1, 0) > 0) f.Add("a stalled connection got a reply");
      const double after = std::chrono::duration<double>(Clock::now() - sentAt[i]).count();
      if (after < kLineTimeoutSeconds - 1) f.Add("a stalled connection was closed early");
      out.firstClose = out.closed == 0 ? after : std::min(out.firstClose, after);
      out.lastClose = std::max(out.lastClose, after);
      ended[i] = true;
      ++out.closed;
    }
  }
  if (out.closed < kStalledConnections) f.Add("a stalled connection outlived the line time-out");
}

// What the crowd saw of the connection limit.
struct CrowdFigures {
  int rounds = 0;    // rounds that met the limit
  int heldMost = 0;  // connections the crowd held at once, at the most
  int unheard = 0;   // closed at once without a greeting (over the limit, or a full table)
};

// How long a crowd round may go without one connection greeted or refused: a server that
// neither greets nor refuses for that long is stuck. A round as a whole is bounded by its
// connections instead of by a time, since a greeting's cost differs by machine and build
// (hundreds of milliseconds under ThreadSanitizer on two cores with over a thousand threads).
constexpr auto kCrowdStall = 30s;

// Connections the crowd opens at once before it reads their greetings: one after the other,
// each would wait for the server's accept, its new thread and the greeting in turn, which
// under ThreadSanitizer on a loaded machine took the whole load time to fill the limit.
constexpr size_t kCrowdBatch = 25;

// One round of the crowd: opens connections a batch at a time and keeps those that are
// greeted, until the server has refused `overLimit` more of them for the limit. Greeted
// connections beyond the limit mean it is not enforced. Returns true when the limit was met;
// false when the load ended first (the round is given up) or a fault was added.
bool CrowdRound(uint16_t port, const RequestServer& server, const LoadEnd& end, uint64_t overLimit,
                Faults& f, CrowdFigures& out) {
  const std::atomic<uint64_t>& refusedLimit = server.Stats()->refusedLimit;
  const uint64_t target = refusedLimit.load() + overLimit;
  std::vector<bench::Client> held;
  auto stallUntil = Clock::now() + kCrowdStall;
  while (refusedLimit.load() < target) {
    if (end.Passed()) return false;
    if (Clock::now() >= stallUntil) {
      f.Add("crowd: nothing greeted or refused for 30 s, the limit not met");
      return false;
    }
    std::vector<bench::Client> batch(kCrowdBatch);
    for (bench::Client& c : batch) {
      if (!c.Connect(port)) {
        f.Add(std::string("crowd: connect failed: ") + std::generic_category().message(errno));
        return false;
      }
    }
    bool unheard = false;
    for (bench::Client& c : batch) {
      std::string greet;
      if (c.ReadLine(greet, 10000)) {
        held.push_back(std::move(c));
      } else if (!EndedByServer(c.why)) {
        f.Add(std::string("crowd: a connection was left open: ") + c.why);
        return false;
      } else {
        ++out.unheard;
        unheard = true;
      }
    }
    out.heldMost = std::max(out.heldMost, static_cast<int>(held.size()));
    if (held.size() > static_cast<size_t>(kMaxConnections)) {
      f.Add("crowd: more connections greeted than the limit allows");
      return false;
    }
    if (unheard) std::this_thread::sleep_for(1ms);
    stallUntil = Clock::now() + kCrowdStall;
  }
  return true;
}

// Connections beyond the limit, a few rounds once every slow connection is open: each round
// fills the limit and has kOverLimit connections refused for it, each closed at once, never
// left hanging; then it lets them all go. The load's own connections are served meanwhile. A
// round that the load's end cuts short is given up: the load's connections are going, and the
// crowd alone would have to fill the limit. At least one round must meet the limit.
void Crowd(uint16_t port, const RequestServer& server, const LoadEnd& end,
           const std::atomic<bool>& slowOpen, Faults& f, CrowdFigures& out) {
  constexpr uint64_t kOverLimit = 50;
  constexpr int kRounds = 3;
  while (!slowOpen && !end.Passed()) std::this_thread::sleep_for(20ms);
  while (out.rounds < kRounds && !end.Passed()) {
    if (!CrowdRound(port, server, end, kOverLimit, f, out)) break;
    ++out.rounds;
    std::this_thread::sleep_for(1s);  // the load runs on a while at the limit
  }
  if (out.rounds == 0) f.Add("crowd: the limit was never met while the load ran");
}

// The highest log file size and number of open connections seen, sampled every few
// milliseconds until `stop`.
struct Peaks {
  std::atomic<bool> stop{false};
  size_t fileBytes = 0;
  size_t connections = 0;
};

void Watch(const RequestServer& server, const std::string& logPath, Peaks& p) {
  while (!p.stop) {
    p.fileBytes = std::max(p.fileBytes, FileSize(logPath));
    p.connections = std::max(p.connections, server.ConnectionCount());
    std::this_thread::sleep_for(5ms);
  }
}

// True for "[hh:nn:ss.z] " with one to three digits of milliseconds, whatever the separator.
bool HasTimePrefix(std::string_view line) {
  auto digits = [&](size_t at, size_t n) {
    for (size_t k = at; k < at + n; ++k)
      if (k >= line.size() || line[k] < '0' || line[k] > '9') return false;
    return true;
  };
  if (line.size() < 13 || line[0] != '[' || !digits(1, 2) || !digits(4, 2) || !digits(7, 2) ||
      line[9] != '.')
    return false;
  const size_t close = line.find("] ", 10);
  return close >= 11 && close <= 13 && digits(10, close - 10);
}

// Every line of the log file is whole: it begins with the time prefix, but for the run's first
// lines (a blank and the "LOG-FILE" header), which the first cut takes away. Returns how many
// lines are not, and the first of them.
size_t UnprefixedLines(const std::string& text, std::string& first) {
  size_t bad = 0;
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    std::string_view line(text.data() + at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!HasTimePrefix(line) && line != " " && line.rfind("LOG-FILE", 0) != 0 && bad++ == 0)
      first = std::string(line.substr(0, 120));
    at = lf + 1;
  }
  return bad;
}

// Everything the load's threads count and saw.
struct Load {
  Counters n;
  Faults f;
  SlowOpening slow;
  StalledFigures stalled;
  CrowdFigures crowd;
  Peaks peaks;
};

// What the log's file held when its writes began to be refused.
struct Switch {
  double at = 0;  // seconds from the start of the load
  size_t sizeBefore = 0, sizeAtSwitch = 0;
  uint64_t bytesWritten = 0;  // appended to the file from the start of the load to the switch
};

// Half-way, the log's file stops taking writes. Lines are written one batch at a time: once a
// line after the switch has failed, no earlier write is still under way, and the file has its
// final size.
void RefuseLogWrites(FileWritesRefused& refused, const std::string& logPath, uint64_t bytesAtStart,
                     Switch& out) {
  out.sizeBefore = FileSize(logPath);
  ASSERT_TRUE(refused.Turn()) << std::generic_category().message(errno);
  EXPECT_TRUE(AppendRefused(logPath)) << "the log's file still takes writes";
  EXPECT_TRUE(testsupport::Eventually(
      [] {
        const std::vector<std::string> copy = LogNewestLines(1);
        return !copy.empty() && IsErrorRecord(copy.back());
      },
      10s))
      << "no line failed after the switch";
  out.sizeAtSwitch = FileSize(logPath);
  out.bytesWritten = LogBytesWritten() - bytesAtStart;
}

// Runs the load for `seconds` (longer when the slow connections took long to open), with the
// strangers' connections early on and the log's writes refused from half-way on.
void RunLoad(RequestServer& server, const std::string& logPath, FileWritesRefused& refused,
             int seconds, Load& load, Switch& sw) {
  const uint16_t port = server.Port();
  const uint64_t bytesAtStart = LogBytesWritten();
  const auto start = Clock::now();
  LoadEnd end(start + std::chrono::seconds(seconds));
  std::vector<std::thread> threads;
  threads.emplace_back(SlowClients, port, kSlowConnections, std::ref(end), std::ref(load.n),
                       std::ref(load.f), std::ref(load.slow));
  for (int i = 0; i < kMixedClients; ++i)
    threads.emplace_back(MixedClient, port, i, std::cref(end), std::ref(load.n), std::ref(load.f));
  for (int i = 0; i < kGarbageClients; ++i)
    threads.emplace_back(GarbageClient, port, i, std::cref(end), std::ref(load.n),
                         std::ref(load.f));
  threads.emplace_back(StalledClients, port, std::ref(load.f), std::ref(load.stalled));
  threads.emplace_back(Crowd, port, std::cref(server), std::cref(end), std::cref(load.slow.over),
                       std::ref(load.f), std::ref(load.crowd));
  std::thread watcher(Watch, std::cref(server), logPath, std::ref(load.peaks));

  for (int i = 0; i < kStrangers; ++i) {
    std::string what;
    EXPECT_TRUE(ClosedUnheardFrom(kStranger, port, what)) << "a stranger's connection: " << what;
  }
  std::this_thread::sleep_until(start + std::chrono::seconds(seconds / 2));
  sw.at = std::chrono::duration<double>(Clock::now() - start).count();
  RefuseLogWrites(refused, logPath, bytesAtStart, sw);
  for (auto& t : threads) t.join();
  load.peaks.stop = true;
  watcher.join();
}

// How long the server may take, once the load's clients are gone, to end their connections.
constexpr auto kSettleBound = 60s;

// The table is consistent: 37 slots, the grid within 38 rows, every used slot's row shows it.
// ERAS and QUIT reply before they free the slot, so a client may be gone while its request
// still changes the table: the check waits until only the observer's connection is left, and
// reads the table and the rows in one hold of the table's lock (the rows are shown under it).
void CheckTable(RequestServer& server, RecordingDisplay& display) {
  ASSERT_TRUE(testsupport::Eventually([&] { return server.ConnectionCount() == 1; }, kSettleBound))
      << server.ConnectionCount() << " connections still open";
  ClientTable table;
  std::map<int, GridCells> rows;
  int violations = 0;
  server.clients.With([&](TableTransaction& tx) {
    table = tx.table();
    std::lock_guard dlock(display.mu);
    rows = display.rows;
    violations = display.violations;
  });
  EXPECT_LE(table.gridRowCount, kSlotCount + 1);
  EXPECT_EQ(violations, 0);
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const TCliente& s = table.slots[slot];
    auto it = rows.find(slot + 1);
    if (s.fold.empty()) {
      if (it != rows.end()) {
        EXPECT_TRUE(it->second[0].empty() || it->second[0] == " ") << "free slot " << slot;
      }
      continue;
    }
    ASSERT_NE(it, rows.end()) << "used slot " << slot << " was never shown";
    const GridCells& cells = it->second;
    EXPECT_EQ(cells[0], s.fold) << "slot " << slot;
    EXPECT_EQ(cells[1], s.IdPcApp) << "slot " << slot;
    EXPECT_EQ(cells[3], s.IP) << "slot " << slot;
    const char* kind = s.tipo == 0 ? "user" : s.tipo == 1 ? "main" : "local";
    EXPECT_EQ(cells[2], kind) << "slot " << slot;
  }
  for (auto& [row, cells] : rows) EXPECT_LE(row, kSlotCount) << "row beyond slot 36";
}

// Afterwards the server still answers NAME: on the connection held since the start, and, once
// that connection has freed every slot, on a new one, which is greeted with slot 0.
void CheckServesAfterwards(bench::Client& observer, uint16_t port) {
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

// The log: the file never passed its limit, was cut when the flood outgrew it, holds whole lines
// only, and did not change after the switch; the in-memory copy kept the lines with their error
// records. Called once the server has stopped, so that no ending connection is caught between a
// line and its error record. Returns the number of error records in the copy.
size_t CheckLog(const std::string& logPath, const Switch& sw, const Load& load) {
  const uint64_t limit = static_cast<uint64_t>(kLogLimitMB) << 20;
  EXPECT_EQ(LogFileLimit(), limit);
  EXPECT_LE(load.peaks.fileBytes, limit);
  const std::string text = testsupport::ReadFile(logPath).value_or("");
  EXPECT_EQ(text.size(), sw.sizeAtSwitch);
  EXPECT_GT(text.size(), 0u) << "refused writes emptied the file (" << sw.sizeBefore
                             << " bytes before)";
  std::string first;
  EXPECT_EQ(UnprefixedLines(text, first), 0u) << "first: " << first;
  if (sw.bytesWritten > limit) {
    EXPECT_NE(text.find("SaveErr: log file cut at "), std::string::npos)
        << sw.bytesWritten << " bytes were written, and the file was never cut";
  }
  const std::vector<std::string> copy = LogLines();
  EXPECT_FALSE(copy.empty());
  if (!copy.empty()) {
    EXPECT_TRUE(IsErrorRecord(copy.back())) << copy.back();
  }
  return static_cast<size_t>(std::count_if(copy.begin(), copy.end(), IsErrorRecord));
}

void PrintFigures(double elapsed, const Load& load, const Switch& sw,
                  const platform::tcp::TcpServerStats& stats, size_t logBytes,
                  size_t errorRecords) {
  const Counters& n = load.n;
  auto u = [](const std::atomic<uint64_t>& v) { return static_cast<unsigned long long>(v.load()); };
  std::printf(
      "soak: %.0f s, %d slow connections opened in %.1f s (%llu slow replies), %llu mixed "
      "requests (%.0f/s), %llu refused greetings, %llu drops, %llu quits, %llu garbage lines "
      "(%llu connections closed by the server)\n",
      elapsed, load.slow.opened, load.slow.seconds, u(n.slowReplies), u(n.requests),
      static_cast<double>(n.requests.load()) / elapsed, u(n.refused), u(n.drops), u(n.quits),
      u(n.garbage), u(n.garbageClosed));
  std::printf(
      "soak: limits MaxConnections=%d LineTimeout=%d LogLimitMB=%d AllowFrom=%s; at most %zu "
      "connections open; crowd: %d rounds, %d held at most, %d closed unheard; refused %llu over "
      "the limit, %llu by AllowFrom, %llu for want of descriptors; %d stalled lines closed after "
      "%.1f..%.1f s (%llu line time-outs, %llu write time-outs)\n",
      kMaxConnections, kLineTimeoutSeconds, kLogLimitMB, kAllowFrom, load.peaks.connections,
      load.crowd.rounds, load.crowd.heldMost, load.crowd.unheard, u(stats.refusedLimit),
      u(stats.refusedFilter), u(stats.refusedDescriptors), load.stalled.closed,
      load.stalled.firstClose, load.stalled.lastClose, u(stats.lineTimeouts),
      u(stats.writeTimeouts));
  std::printf(
      "soak: log: %llu bytes written to the file before its writes were refused at %.0f s, the "
      "file at most %zu bytes; file %zu -> %zu bytes, %zu at the end; %zu error records among "
      "the last %zu in-memory lines\n",
      static_cast<unsigned long long>(sw.bytesWritten), sw.at, load.peaks.fileBytes, sw.sizeBefore,
      sw.sizeAtSwitch, logBytes, errorRecords, LogLines().size());
}

TEST(Soak, MixedLoadSlowClientsGarbageAndRefusedLogWrites) {
  bench::RaiseFileLimit();
  testsupport::TempDir dir("korvath-soak");
  ASSERT_FALSE(dir.Path().empty());
  const std::string logPath = dir.File("Korvath.TXT");
  FileWritesRefused writesRefused;

  LogWithTime = true;
  InitLogFile(logPath, "LOG-FILE Korvath");
  const ServerSettings settings = WriteAndReadSettings(dir);
  ASSERT_EQ(settings.maxConnections, kMaxConnections);
  ASSERT_EQ(settings.lineTimeoutSeconds, kLineTimeoutSeconds);
  ASSERT_EQ(settings.logLimitMB, kLogLimitMB);
  LogLimitScope logLimit(static_cast<uint64_t>(settings.logLimitMB) << 20);
  RecordingDisplay display;
  auto server = std::make_unique<RequestServer>(display);
  server->SetLimits(ConnectionLimits(settings));
  server->Start(0);
  bench::Client observer;
  std::string greeting;
  ASSERT_TRUE(observer.Connect(server->Port()) && observer.ReadLine(greeting, 10000));

  Load load;
  Switch sw;
  const auto start = Clock::now();
  RunLoad(*server, logPath, writesRefused, SoakSeconds(), load, sw);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  CheckTable(*server, display);
  CheckServesAfterwards(observer, server->Port());
  // Files take writes again once the server is stopped (nothing logs then), so that the test's
  // own output reaches a file it is sent to.
  server->Stop();
  const size_t logBytes = FileSize(logPath);
  writesRefused.Restore();

  EXPECT_EQ(load.f.count.load(), 0u) << load.f.Text();
  EXPECT_EQ(load.slow.opened, kSlowConnections)
      << "slow connections opened in " << load.slow.seconds << " s";
  EXPECT_GE(load.n.slowReplies.load(), static_cast<uint64_t>(load.slow.opened));
  EXPECT_GT(load.n.requests.load(), 1000u);

  // The bounds were in force: the crowd met the limit, which the open connections never passed;
  // AllowFrom refused the strangers and no one else; the stalled lines timed out.
  const platform::tcp::TcpServerStats& stats = *server->Stats();
  EXPECT_GT(stats.refusedLimit.load(), 0u);
  EXPECT_LE(load.peaks.connections, static_cast<size_t>(kMaxConnections));
  EXPECT_EQ(stats.refusedFilter.load(), static_cast<uint64_t>(kStrangers));
  EXPECT_EQ(stats.refusedDescriptors.load(), 0u);
  EXPECT_GE(stats.lineTimeouts.load(), static_cast<uint64_t>(load.stalled.closed));

  const size_t errorRecords = CheckLog(logPath, sw, load);
  PrintFigures(elapsed, load, sw, stats, logBytes, errorRecords);
  server.reset();
}

}  // namespace
