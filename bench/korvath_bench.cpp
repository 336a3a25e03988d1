// Load generator for the request protocol, with the same workloads against the bench's minimal
// line server and Redis's inline PING for comparison. One thread per client connection, every
// run bounded in time and in requests, loopback only.
//
//   korvath_bench --korvath PORT [--korvath-pid PID] [--line PORT [--line-pid PID]]
//                 [--redis PORT [--redis-pid PID]] [--seconds S] [--conns N] [--idle N]
//                 [--registry-conns N] [--max-requests N] [--only LIST]
//                 [--status-port PORT]
//   korvath_bench --free-port      prints a port that was free a moment ago
//   korvath_bench --wait-port PORT waits (at most 20 s) until 127.0.0.1:PORT accepts
//
// --only takes a comma list of workloads: ping1, ping, status, mesg, registry, idle.
// --status-port polls Korvath's /status.json ten times a second while the workloads run.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_net.h"
#include "bench/status_poller.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { Korvath, Line, Redis };

struct Target {
  std::string name;
  Kind kind = Kind::Korvath;
  uint16_t port = 0;
  int pid = 0;
};

struct Options {
  std::vector<Target> targets;
  double seconds = 3;
  int conns = 64;
  int registryConns = 32;
  int idle = 10000;
  uint64_t maxRequests = 5'000'000;  // per client connection
  std::set<std::string> only;
  uint16_t statusPort = 0;  // 0: no polling of the status view
  bool Wants(const std::string& w) const { return only.empty() || only.count(w) > 0; }
};

struct Result {
  std::string target, workload;
  int conns = 0;
  uint64_t requests = 0, errors = 0, refused = 0, cycles = 0;
  double seconds = 0;
  double p50us = 0, p99us = 0;
  double rssPerConnKiB = -1;
  int held = 0;
  std::string detail;  // per request word, for the registry
  double Rps() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
};

struct ThreadStats {
  std::vector<uint32_t> latNs;
  std::map<std::string, std::vector<uint32_t>> byKind;  // registry: each request word apart
  uint64_t errors = 0, refused = 0, cycles = 0;
  static uint32_t Since(Clock::time_point t0) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
    return static_cast<uint32_t>(std::min<int64_t>(ns, UINT32_MAX));
  }
  void Record(Clock::time_point t0, const char* kind = nullptr) {
    const uint32_t ns = Since(t0);
    latNs.push_back(ns);
    if (kind) byKind[kind].push_back(ns);
  }
};

void Percentiles(std::vector<uint32_t>& v, double& p50, double& p99) {
  if (v.empty()) {
    p50 = p99 = 0;
    return;
  }
  std::sort(v.begin(), v.end());
  p50 = v[v.size() / 2] / 1000.0;
  p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)] / 1000.0;
}

// Connects and, for the request server, reads the greeting (header + slot number). The
// request server closes a connection without a greeting while its table is full.
bool Open(const Target& t, bench::Client& c, int& slot, ThreadStats& st) {
  if (!c.Connect(t.port)) {
    ++st.errors;
    return false;
  }
  slot = 0;
  if (t.kind != Kind::Korvath) return true;
  std::string line;
  std::string_view p;
  if (!c.ReadLine(line)) {
    ++st.refused;
    c.Close();
    return false;
  }
  if (!bench::SplitHeader(line, p) || p.empty()) {
    ++st.errors;
    c.Close();
    return false;
  }
  slot = std::atoi(std::string(p).c_str());
  return true;
}

bool ExpectHeaded(bench::Client& c, std::string_view want) {
  std::string line;
  std::string_view p;
  return c.ReadLine(line) && bench::SplitHeader(line, p) && p == want;
}

bool ExpectPlain(bench::Client& c, std::string_view want) {
  std::string line;
  return c.ReadLine(line) && line == want;
}

// One NAME (or PING) round trip.
bool Ping(const Target& t, bench::Client& c, uint64_t& rng) {
  if (t.kind == Kind::Redis) return c.WriteLine("PING") && ExpectPlain(c, "+PONG");
  return c.WriteLine(bench::Header(rng) + "NAME") && ExpectHeaded(c, "The server is active");
}

// MESG with U1: zero or more headed "U<slot>H..S.." lines, then "U-1".
bool Mesg(bench::Client& c, uint64_t& rng, int slot) {
  if (!c.WriteLine(bench::Header(rng) + "MESG" + std::to_string(slot) + " U1")) return false;
  for (int i = 0; i < 64; ++i) {
    std::string line;
    std::string_view p;
    if (!c.ReadLine(line) || !bench::SplitHeader(line, p) || p.empty() || p[0] != 'U') return false;
    if (p == "U-1") return true;
  }
  return false;
}

bool Digits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// One stou (even rounds) or stin (odd rounds) with its digits reply.
bool StatusRequest(bench::Client& c, uint64_t& rng, uint64_t round) {
  std::string line;
  std::string_view p;
  const bool sent = round % 2 == 0
                        ? c.WriteLine(bench::Header(rng) + "stou" + std::to_string(round & 0xffff))
                        : c.WriteLine(bench::Header(rng) + "stin");
  return sent && c.ReadLine(line) && bench::SplitHeader(line, p) && Digits(p);
}

// LIST, MAIN, MESG, INFO, QUIT on an identity of its own (`id`, in `slot`); QUIT ends the
// connection. Each answered request counts into `done`; false at the first one that fails.
bool RegistryCycle(bench::Client& c, uint64_t& rng, int idx, int slot, const std::string& id,
                   ThreadStats& st, uint64_t& done) {
  const std::string s = std::to_string(slot);
  auto t0 = Clock::now();
  bool ok = c.WriteLine(bench::Header(rng) + "LIST" + s + id) && ExpectPlain(c, "OK");
  if (ok) st.Record(t0, "LIST"), ++done;
  t0 = Clock::now();
  std::string line;
  std::string_view p;
  ok = ok &&
       c.WriteLine(bench::Header(rng) + "MAIN" + s + " H" + std::to_string(1000 + idx) + " S" +
                   std::to_string(2000 + idx) + " M0") &&
       c.ReadLine(line) && bench::SplitHeader(line, p) && !p.empty() && p[0] == 'M';
  if (ok) st.Record(t0, "MAIN"), ++done;
  t0 = Clock::now();
  ok = ok && Mesg(c, rng, slot);
  if (ok) st.Record(t0, "MESG"), ++done;
  t0 = Clock::now();
  ok = ok && c.WriteLine(bench::Header(rng) + "INFO" + s + " \"benchhost\" \"benchdomain\"") &&
       ExpectPlain(c, "OK");
  if (ok) st.Record(t0, "INFO"), ++done;
  t0 = Clock::now();
  ok = ok && c.WriteLine(bench::Header(rng) + "QUIT" + s + id) && ExpectPlain(c, "OK");
  if (ok) {
    st.Record(t0, "QUIT"), ++done, ++st.cycles;
    c.WaitClosed(2000);
    c.Close();
  }
  return ok;
}

// Requests on one connection until the deadline or the count; reconnects after a failure.
void RunClient(const Target& t, const std::string& workload, int idx, Clock::time_point start,
               Clock::time_point deadline, uint64_t maxRequests, ThreadStats& st) {
  uint64_t rng = uint64_t{0x9E3779B97F4A7C15} * static_cast<uint64_t>(idx + 1) ^
                 static_cast<uint64_t>(Clock::now().time_since_epoch().count());
  if (rng == 0) rng = 1;
  std::this_thread::sleep_until(start);
  bench::Client c;
  int slot = 0;
  uint64_t done = 0;
  const std::string ident = " bench" + std::to_string(idx) + "(";
  while (done < maxRequests && Clock::now() < deadline) {
    if (!c.Open()) {
      auto t0 = Clock::now();
      if (!Open(t, c, slot, st)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      if (workload == "registry") st.byKind["connect"].push_back(ThreadStats::Since(t0));
    }
    bool ok = true;
    const auto t0 = Clock::now();
    if (workload == "ping" || workload == "ping1") {
      ok = Ping(t, c, rng);
      if (ok) st.Record(t0), ++done;
    } else if (workload == "status") {
      ok = StatusRequest(c, rng, done);
      if (ok) st.Record(t0), ++done;
    } else if (workload == "mesg") {
      // Each connection asks for an index of its own, so that the log lines of neighbouring
      // requests differ and every one of them is written (a repeat would be skipped).
      ok = Mesg(c, rng, idx % 37);
      if (ok) st.Record(t0), ++done;
    } else if (workload == "registry") {
      ok = RegistryCycle(c, rng, idx, slot, ident + std::to_string(st.cycles) + ")KorvathBench", st,
                         done);
    }
    if (!ok) {
      ++st.errors;
      c.Close();
    }
  }
}

Result RunLoad(const Target& t, const std::string& workload, int conns, const Options& o) {
  std::vector<ThreadStats> stats(static_cast<size_t>(conns));
  std::vector<std::thread> threads;
  auto start = Clock::now() + std::chrono::milliseconds(100 + conns);
  auto deadline =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.seconds));
  for (int i = 0; i < conns; ++i)
    threads.emplace_back(RunClient, std::cref(t), std::cref(workload), i, start, deadline,
                         o.maxRequests, std::ref(stats[static_cast<size_t>(i)]));
  for (auto& th : threads) th.join();
  auto end = std::max(Clock::now(), start);
  Result r;
  r.target = t.name;
  r.workload = workload;
  r.conns = conns;
  r.seconds = std::chrono::duration<double>(end - start).count();
  std::vector<uint32_t> all;
  for (auto& s : stats) {
    all.insert(all.end(), s.latNs.begin(), s.latNs.end());
    r.errors += s.errors;
    r.refused += s.refused;
    r.cycles += s.cycles;
  }
  r.requests = all.size();
  Percentiles(all, r.p50us, r.p99us);
  std::map<std::string, std::vector<uint32_t>> kinds;
  for (auto& s : stats)
    for (auto& [k, v] : s.byKind) kinds[k].insert(kinds[k].end(), v.begin(), v.end());
  for (const char* k : {"connect", "LIST", "MAIN", "MESG", "INFO", "QUIT"}) {
    auto it = kinds.find(k);
    if (it == kinds.end()) continue;
    double p50 = 0, p99 = 0;
    Percentiles(it->second, p50, p99);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%s p50/p99=%.0f/%.0fus", r.detail.empty() ? "" : ", ", k, p50,
                  p99);
    r.detail += buf;
  }
  return r;
}

long RssKiB(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (f >> key) {
    if (key == "VmRSS:") {
      long v = 0;
      f >> v;
      return v;
    }
    std::string rest;
    std::getline(f, rest);
  }
  return -1;
}

// Opens `n` connections from one thread and holds them: the request server greets each, the
// others answer one PING first, so every connection is known to be served when RSS is read.
Result RunIdle(const Target& t, int n) {
  Result r;
  r.target = t.name;
  r.workload = "idle";
  r.conns = n;
  ThreadStats st;
  uint64_t rng = 12345;
  std::vector<bench::Client> held;
  held.reserve(static_cast<size_t>(n));
  long before = t.pid ? RssKiB(t.pid) : -1;
  auto start = Clock::now();
  auto deadline = start + std::chrono::seconds(120);
  for (int i = 0; i < n && Clock::now() < deadline; ++i) {
    bench::Client c;
    auto t0 = Clock::now();
    int slot = 0;
    if (!Open(t, c, slot, st)) break;
    if (t.kind != Kind::Korvath && !Ping(t, c, rng)) {
      ++st.errors;
      break;
    }
    st.Record(t0);
    held.push_back(std::move(c));
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  long after = t.pid ? RssKiB(t.pid) : -1;
  // Every held connection still answers after the hold (a sample of them, to stay short).
  size_t step = std::max<size_t>(1, held.size() / 100);
  for (size_t i = 0; i < held.size(); i += step)
    if (!Ping(t, held[i], rng)) ++st.errors;
  r.held = static_cast<int>(held.size());
  r.requests = st.latNs.size();
  r.errors = st.errors;
  r.refused = st.refused;
  Percentiles(st.latNs, r.p50us, r.p99us);
  if (before > 0 && after > 0 && !held.empty())
    r.rssPerConnKiB = static_cast<double>(after - before) / static_cast<double>(held.size());
  held.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return r;
}

void Print(const Result& r) {
  std::printf("%-8s %-9s %6d %10" PRIu64 " %11.0f %9.1f %9.1f %7" PRIu64 " %7" PRIu64,
              r.target.c_str(), r.workload.c_str(), r.conns, r.requests, r.Rps(), r.p50us, r.p99us,
              r.errors, r.refused);
  if (r.workload == "registry")
    std::printf("  cycles/s=%.0f\n         (%s)", static_cast<double>(r.cycles) / r.seconds,
                r.detail.c_str());
  if (r.workload == "idle") {
    std::printf("  held=%d", r.held);
    if (r.rssPerConnKiB >= 0) std::printf(" rss/conn=%.1fKiB", r.rssPerConnKiB);
  }
  std::printf("\n");
  std::fflush(stdout);
}

const Result* Find(const std::vector<Result>& rs, const std::string& target,
                   const std::string& workload) {
  for (auto& r : rs)
    if (r.target == target && r.workload == workload) return &r;
  return nullptr;
}

int Usage() {
  std::fprintf(stderr,
               "usage: korvath_bench --korvath PORT [--korvath-pid PID] [--line PORT] "
               "[--line-pid PID] [--redis PORT] [--redis-pid PID] [--seconds S] [--conns N] "
               "[--registry-conns N] [--idle N] [--max-requests N] [--only w1,w2] "
               "[--status-port PORT]\n"
               "       korvath_bench --free-port | --wait-port PORT\n");
  return 2;
}

// Prints a free loopback port (for the scripts that start the servers).
int PrintFreePort() {
  uint16_t port = 0;
  int fd = bench::ListenLoopback(0, port);
  if (fd < 0) return 1;
  ::close(fd);
  std::printf("%u\n", port);
  return 0;
}

// Waits up to 20 s until something accepts on the port.
int WaitPort(const std::string& v) {
  auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until) {
    bench::Client c;
    if (c.Connect(static_cast<uint16_t>(std::stoi(v)))) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 1;
}

// Sets one option of the load run; false when `a` is none.
bool SetOption(const std::string& a, const std::string& v, Options& o,
               std::map<std::string, Target>& byName) {
  auto target = [&](const std::string& name, Kind k) -> Target& {
    Target& t = byName[name];
    t.name = name;
    t.kind = k;
    return t;
  };
  if (a == "--korvath")
    target("korvath", Kind::Korvath).port = static_cast<uint16_t>(std::stoi(v));
  else if (a == "--korvath-pid")
    target("korvath", Kind::Korvath).pid = std::stoi(v);
  else if (a == "--line")
    target("line", Kind::Line).port = static_cast<uint16_t>(std::stoi(v));
  else if (a == "--line-pid")
    target("line", Kind::Line).pid = std::stoi(v);
  else if (a == "--redis")
    target("redis", Kind::Redis).port = static_cast<uint16_t>(std::stoi(v));
  else if (a == "--redis-pid")
    target("redis", Kind::Redis).pid = std::stoi(v);
  else if (a == "--seconds")
    o.seconds = std::min(60.0, std::max(0.1, std::stod(v)));
  else if (a == "--conns")
    o.conns = std::clamp(std::stoi(v), 1, 1000);
  else if (a == "--registry-conns")
    o.registryConns = std::clamp(std::stoi(v), 1, 36);
  else if (a == "--idle")
    o.idle = std::clamp(std::stoi(v), 1, 30000);
  else if (a == "--max-requests")
    o.maxRequests = std::stoull(v);
  else if (a == "--status-port")
    o.statusPort = static_cast<uint16_t>(std::stoi(v));
  else if (a == "--only") {
    std::stringstream ss(v);
    std::string w;
    while (std::getline(ss, w, ',')) o.only.insert(w);
  } else
    return false;
  return true;
}

// Reads the command line into `o`. An exit code when the program ends here: a port helper
// that ran, or a usage error.
std::optional<int> ParseCommandLine(int argc, char** argv, Options& o) {
  std::map<std::string, Target> byName;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--free-port") return PrintFreePort();
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    if (a == "--wait-port") return WaitPort(v);
    if (!SetOption(a, v, o, byName)) return Usage();
  }
  for (const char* n : {"korvath", "line", "redis"})
    if (byName.count(n) && byName[n].port) o.targets.push_back(byName[n]);
  if (o.targets.empty()) return Usage();
  return std::nullopt;
}

// Every workload the options ask for, each result printed as it comes.
std::vector<Result> RunWorkloads(const Options& o) {
  std::printf("%-8s %-9s %6s %10s %11s %9s %9s %7s %7s\n", "target", "workload", "conns",
              "requests", "req/s", "p50_us", "p99_us", "errors", "refused");
  std::vector<Result> rs;
  auto keep = [&](Result r) {
    Print(r);
    rs.push_back(std::move(r));
  };
  if (o.Wants("ping1"))
    for (auto& t : o.targets) keep(RunLoad(t, "ping1", 1, o));
  if (o.Wants("ping"))
    for (auto& t : o.targets) keep(RunLoad(t, "ping", o.conns, o));
  for (auto& t : o.targets) {
    if (t.kind != Kind::Korvath) continue;
    if (o.Wants("status")) keep(RunLoad(t, "status", o.conns, o));
    if (o.Wants("mesg")) keep(RunLoad(t, "mesg", o.conns, o));
    if (o.Wants("registry")) keep(RunLoad(t, "registry", o.registryConns, o));
  }
  if (o.Wants("idle"))
    for (auto& t : o.targets) keep(RunIdle(t, o.idle));
  return rs;
}

// Stops the poller and prints what it saw; the number of polls that failed.
uint64_t ReportPolls(bench::StatusPoller& poller, std::chrono::milliseconds interval) {
  const bench::StatusPoller::Counts c = poller.Stop();
  std::printf("status   poll /status.json every %lld ms: polls=%" PRIu64 " ok=%" PRIu64
              " avg_bytes=%" PRIu64 " max_ms=%.1f\n",
              static_cast<long long>(interval.count()), c.polls, c.ok, c.ok ? c.bytes / c.ok : 0,
              c.maxMs);
  return c.polls - c.ok;
}

// The closing line: each target ratio, with the bound it is held against.
void PrintRatios(const std::vector<Result>& rs) {
  std::string line = "ratios:";
  char buf[160];
  auto add = [&](const char* label, double v, const char* bound) {
    std::snprintf(buf, sizeof buf, " %s=%.2f (%s)", label, v, bound);
    line += buf;
  };
  const Result* k64 = Find(rs, "korvath", "ping");
  const Result* r64 = Find(rs, "redis", "ping");
  const Result* k1 = Find(rs, "korvath", "ping1");
  const Result* l1 = Find(rs, "line", "ping1");
  const Result* l64 = Find(rs, "line", "ping");
  const Result* m64 = Find(rs, "korvath", "mesg");
  const Result* ki = Find(rs, "korvath", "idle");
  if (k64 && r64 && r64->Rps() > 0) add("NAME64/PING64_redis_rps", k64->Rps() / r64->Rps(), ">=1");
  if (k64 && l64 && l64->Rps() > 0) add("NAME64/line64_rps", k64->Rps() / l64->Rps(), ">=0.95");
  if (k1 && l1 && l1->p50us > 0) add("NAME1/line1_p50", k1->p50us / l1->p50us, "<=1.1");
  if (k64 && m64 && m64->Rps() > 0) add("MESG64/NAME64_cost", k64->Rps() / m64->Rps(), "<=1.3");
  if (ki && ki->rssPerConnKiB >= 0) add("idle_KiB_per_conn", ki->rssPerConnKiB, "<=13");
  std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bench::RaiseFileLimit();
  Options o;
  if (const std::optional<int> exitCode = ParseCommandLine(argc, argv, o)) return *exitCode;
  constexpr std::chrono::milliseconds kStatusPollInterval{100};
  std::unique_ptr<bench::StatusPoller> poller;
  if (o.statusPort)
    poller = std::make_unique<bench::StatusPoller>(o.statusPort, kStatusPollInterval);
  const std::vector<Result> rs = RunWorkloads(o);
  const uint64_t pollErrors = poller ? ReportPolls(*poller, kStatusPollInterval) : 0;
  PrintRatios(rs);
  uint64_t errors = 0;
  for (auto& r : rs) errors += r.errors;
  return errors == 0 && pollErrors == 0 ? 0 : 1;
}
