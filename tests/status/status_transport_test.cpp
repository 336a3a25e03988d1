// What a peer can make the status view of a real Korvath hold, on loopback: refused peers, head
// floods and Range requests against the memory bound, slowloris against an admitted client,
// the open-file limit, pipelining, the Host check, the limits of a request and the bounded
// stop. With KORVATH_VIEW_EXE the same tests drive Korvath.exe under wine (those that read
// /proc, set limits or send signals are Linux's only).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <thread>

#include "tests/status/http_wire.h"
#include "tests/status/korvath_instance.h"
#include "tests/support/missing.h"

namespace {

using namespace statustest;
using testsupport::Eventually;

// Sanitizers keep freed memory in quarantine and add shadow memory: resident sizes mean
// nothing there (the floods still run, for the sanitizers to watch).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr auto kAnswerBound = std::chrono::milliseconds(1000);
constexpr auto kStopBound = std::chrono::milliseconds(2000);
// The client table's size, as the request protocol announces it.
constexpr int kSlots = 37;

class StatusTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UnderWine()) return;
    if (!WineThere()) KORVATH_SKIP_MISSING(WindowsExe() << " or wine");
    ASSERT_TRUE(WinePrefixReady()) << "no wine prefix in which a program starts";
  }
};

// Korvath with its view on a free port of 127.0.0.1 (or every address), and extra settings.
struct View {
  explicit View(const std::string& settings = "", Korvath::Options options = {})
      : port(FreePort()),
        korvath("StatusPort=" + std::to_string(port) + "\n" + settings, options) {}
  // Waits until the view answers.
  bool Up() {
    return korvath.Serving() && Eventually(
                                    [&] {
                                      HttpWire w("127.0.0.1", port);
                                      return w.Ok() && w.Send(GetRequest("/metrics", Host())) &&
                                             w.Answer();
                                    },
                                    kDeadline, 20ms);
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
  // One GET on a fresh connection; the answer or nothing.
  std::optional<HttpAnswer> Get(const std::string& path, const std::string& from = "",
                                std::chrono::milliseconds timeout = kDeadline) {
    HttpWire w("127.0.0.1", port, from);
    if (!w.Ok() || !w.Send(GetRequest(path, Host()))) return std::nullopt;
    return w.Answer(timeout);
  }

  uint16_t port;
  Korvath korvath;
};

// Registers `count` clients whose application texts are `fold` and a number; the connections
// stay open while the returned clients live.
std::vector<std::unique_ptr<Client>> Register(uint16_t port, int count, const std::string& fold) {
  std::vector<std::unique_ptr<Client>> out;
  for (int i = 0; i < count; ++i) {
    auto c = std::make_unique<Client>();
    const std::optional<int> slot = c->ConnectAndGreet(port);
    if (!slot) break;
    if (c->Request("LIST" + std::to_string(*slot) + " pc(" + std::to_string(i) + ")" + fold) !=
        "OK")
      break;
    out.push_back(std::move(c));
  }
  return out;
}

// Raises this test process's own open-file limit to its hard limit, for the many connections a
// test opens.
void RaiseOwnFileLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

TEST_F(StatusTransport, ARefusedPeerIsClosedBeforeAnyByteIsRead) {
  View v("StatusBind=*\nAllowFrom=127.0.0.1\n");
  ASSERT_TRUE(v.Up()) << v.korvath.Log();
  // A connection that sends nothing is closed at once: no byte was needed to refuse it.
  for (int i = 0; i < 5; ++i) {
    HttpWire stranger("127.0.0.1", v.port, "127.0.0.2");
    ASSERT_TRUE(stranger.Ok());
    EXPECT_TRUE(stranger.WaitClosed(kAnswerBound));
    EXPECT_EQ(stranger.Received(), "");
  }
  // One that floods is closed too, however much it would send.
  HttpWire flood("127.0.0.1", v.port, "127.0.0.2");
  const std::string line = "X-a: " + std::string(8000, 'a') + "\r\n";
  bool refused = !flood.Send("GET /status.json HTTP/1.1\r\n");
  for (int i = 0; i < 10000 && !refused; ++i) refused = !flood.Send(line, kAnswerBound);
  EXPECT_TRUE(refused) << "80 MB taken from a refused peer";
  // The admitted peer is served all the while, and the refusals are logged with their count.
  const std::optional<HttpAnswer> a = v.Get("/status.json");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  EXPECT_TRUE(Eventually([&] {
    return v.korvath.Log().find("not admitted by AllowFrom") != std::string::npos;
  })) << v.korvath.Log();
}

TEST_F(StatusTransport, HeadFloodsAndRangeRequestsStayUnderTheMemoryBound) {
  // Under wine /proc shows the process that runs Korvath.exe.
  const bool measured = !kSanitized;
  RaiseOwnFileLimit();
  View v("StatusBind=*\nAllowFrom=127.0.0.1\n");
  ASSERT_TRUE(v.Up());
  // Every slot with a long application text: the largest documents there are.
  const auto clients = Register(v.korvath.Port(), kSlots, "<&\"" + std::string(4000, 'x'));
  ASSERT_EQ(clients.size(), static_cast<size_t>(kSlots));
  const std::optional<HttpAnswer> whole = v.Get("/?all=1");
  ASSERT_TRUE(whole && whole->status == 200);
  const pid_t pid = v.korvath.Pid();
  const long before = ProcStatusKb(pid, "VmRSS");
  if (measured) {
    ASSERT_GT(before, 0);
  }

  // 32 admitted connections at once, each sending fields without end: each is answered 431
  // and closed after the head's limit, and comes back for more, for two seconds.
  const std::string field = "X-a: " + std::string(8000, 'a') + "\r\n";
  const auto until = Clock::now() + 2s;
  int floods = 0, answered431 = 0;
  while (Clock::now() < until) {
    std::vector<HttpWire> wires;
    for (int i = 0; i < 32; ++i) wires.emplace_back("127.0.0.1", v.port);
    for (HttpWire& w : wires) {
      w.Send("GET /status.json HTTP/1.1\r\nHost: " + v.Host() + "\r\n");
      for (int k = 0; k < 100 && w.Send(field, 200ms); ++k) {
      }
    }
    for (HttpWire& w : wires) {
      ++floods;
      const std::optional<HttpAnswer> a = w.Answer(kAnswerBound);
      if (a && a->status == 431) ++answered431;
      EXPECT_TRUE(w.WaitClosed(kDeadline));
    }
  }
  // Range with 1,000 parts (a 3 KB request): the whole document, once, with no part headers.
  std::string parts = "0-";
  for (int i = 1; i < 1000; ++i) parts += ",0-";
  for (int i = 0; i < 20; ++i) {
    HttpWire w("127.0.0.1", v.port);
    ASSERT_TRUE(w.Send(GetRequest("/?all=1", v.Host(), "Range: bytes=" + parts + "\r\n")));
    const std::optional<HttpAnswer> a = w.Answer();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(a->Header("content-range"), "");
    // The whole page (its log lines change from one to the next).
    EXPECT_EQ(a->body.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(a->body.find("</html>\n", a->body.size() - 8), std::string::npos);
    EXPECT_GT(a->body.size(), static_cast<size_t>(kSlots) * 4000);
  }
  const long peak = ProcStatusKb(pid, "VmHWM");
  const long after = ProcStatusKb(pid, "VmRSS");
  std::printf(
      "status memory: %ld kB before, %ld kB after, %ld kB at the peak; %d floods, %d "
      "answered 431; page of %zu bytes\n",
      before, after, peak, floods, answered431, whole->body.size());
  EXPECT_GT(floods, 0);
  EXPECT_EQ(answered431, floods);
  // The bound of docs/reliability.md: 32 connections, each its read buffer and one answer, on
  // top of what the process held before.
  const long boundKb =
      32 * static_cast<long>(size_t{12} * 1024 + whole->body.size()) / 1024 + long{16} * 1024;
  if (measured) {
    EXPECT_LT(peak - before, boundKb);
  }
  if (!UnderWine()) {
    EXPECT_EQ(v.korvath.Terminate(), 0);
  }
}

// Connections that each send a byte of their head now and then, opened again whenever the
// server closes them, until `stop`.
void Trickle(uint16_t port, int count, const std::string& from, const std::string& start,
             const std::atomic<bool>& stop) {
  std::vector<HttpWire> wires(static_cast<size_t>(count));
  while (!stop.load()) {
    for (HttpWire& w : wires) {
      if (!w.Ok() || !w.Send("a", 50ms)) {
        w = HttpWire("127.0.0.1", port, from);
        if (w.Ok()) w.Send(start, 50ms);
      }
    }
    testsupport::PauseMs(100);
  }
}

TEST_F(StatusTransport, SlowlorisKeepsNoAdmittedClientWaitingOverASecond) {
  RaiseOwnFileLimit();
  View v("StatusBind=*\nAllowFrom=127.0.0.0/8\n");
  ASSERT_TRUE(v.Up());
  std::atomic<bool> stop{false};
  const std::string head = "GET / HTTP/1.1\r\nHost: " + v.Host() + "\r\nX-a: ";
  const std::string body =
      "POST / HTTP/1.1\r\nHost: " + v.Host() + "\r\nContent-Length: 4000\r\n\r\n";
  const long before = UnderWine() ? 0 : OpenDescriptors(v.korvath.Pid());
  // 50 head tricklers and 10 body tricklers, from an admitted address of their own and from
  // the client's.
  std::thread heads([&] { Trickle(v.port, 40, "127.0.0.2", head, stop); });
  std::thread own([&] { Trickle(v.port, 10, "127.0.0.1", head, stop); });
  std::thread bodies([&] { Trickle(v.port, 10, "127.0.0.3", body, stop); });
  // The tricklers hold the view's every connection before the client comes.
  if (!UnderWine()) {
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors(v.korvath.Pid()) >= before + 30; }))
        << before;
  }
  testsupport::PauseMs(500);
  std::chrono::milliseconds slowest{0};
  int answered = 0;
  for (int i = 0; i < 10; ++i) {
    const auto t0 = Clock::now();
    const std::optional<HttpAnswer> a = v.Get("/status.json", "", kAnswerBound);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
    slowest = std::max(slowest, took);
    if (a && a->status == 200) ++answered;
    testsupport::PauseMs(200);
  }
  stop = true;
  heads.join();
  own.join();
  bodies.join();
  std::printf("slowloris: %d of 10 answered, the slowest in %lld ms\n", answered,
              static_cast<long long>(slowest.count()));
  EXPECT_EQ(answered, 10);
  EXPECT_LT(slowest, kAnswerBound);
}

// Trickling connections on both ports and a client that pipelines and reads nothing, then
// `signal`: the time until the process has ended, and its exit code.
std::pair<std::chrono::milliseconds, std::optional<int>> StopWhileBothPortsTrickle(int signal) {
  View v;
  if (!v.Up()) return {kDeadline, std::nullopt};
  std::atomic<bool> stop{false};
  std::thread status(
      [&] { Trickle(v.port, 10, "", "GET / HTTP/1.1\r\nHost: " + v.Host() + "\r\nX-a: ", stop); });
  // Request clients in the middle of a line.
  std::vector<std::unique_ptr<Client>> requests;
  for (int i = 0; i < 10; ++i) {
    auto c = std::make_unique<Client>();
    if (c->ConnectAndGreet(v.korvath.Port())) c->SendRaw(testsupport::Header() + "NA");
    requests.push_back(std::move(c));
  }
  HttpWire deaf("127.0.0.1", v.port);
  std::string many;
  for (int i = 0; i < 200; ++i) many += GetRequest("/?all=1", v.Host());
  deaf.Send(many, 500ms);
  testsupport::PauseMs(300);
  const auto t0 = Clock::now();
  ::kill(v.korvath.Pid(), signal);
  const std::optional<int> code = v.korvath.Process().Wait(kDeadline);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0);
  stop = true;
  status.join();
  return {took, code};
}

TEST_F(StatusTransport, SigtermAndSigintEndTheProcessWithinTwoSecondsWhileBothPortsTrickle) {
  if (UnderWine()) GTEST_SKIP() << "sends a POSIX signal";
  for (int signal : {SIGTERM, SIGINT}) {
    const auto [took, code] = StopWhileBothPortsTrickle(signal);
    std::printf("stop by signal %d: ended in %lld ms\n", signal,
                static_cast<long long>(took.count()));
    EXPECT_EQ(code, 0) << signal;
    EXPECT_LT(took, kStopBound) << signal;
  }
}

TEST_F(StatusTransport, AtAnOpenFileLimitOf256RequestClientsAreServedBeside400ViewConnections) {
  if (UnderWine()) GTEST_SKIP() << "sets a Linux process's open-file limit";
  RaiseOwnFileLimit();
  View v("", Korvath::Options{256});
  ASSERT_TRUE(v.Up()) << v.korvath.Log();
  std::vector<HttpWire> idle;
  for (int i = 0; i < 400; ++i) idle.emplace_back("127.0.0.1", v.port);
  const long held = OpenDescriptors(v.korvath.Pid());
  const std::vector<std::unique_ptr<Client>> clients = Register(v.korvath.Port(), 20, "app");
  EXPECT_EQ(clients.size(), 20u);
  for (const auto& c : clients) EXPECT_TRUE(c->Request("NAME"));
  const std::optional<HttpAnswer> a = v.Get("/status.json");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 200);
  std::printf("open-file limit 256: %ld descriptors held with 400 view connections\n", held);
  EXPECT_LT(held, 256 - 64);
  EXPECT_EQ(v.korvath.Log().find("for want of a free descriptor"), std::string::npos)
      << v.korvath.Log();
  EXPECT_EQ(v.korvath.Terminate(), 0);
}

TEST_F(StatusTransport, PipelinedRequestsAreAnsweredInOrder) {
  View v;
  ASSERT_TRUE(v.Up());
  HttpWire w("127.0.0.1", v.port);
  const char* paths[] = {"/status.json", "/metrics", "/nothing"};
  const int statuses[] = {200, 200, 404};
  const std::string types[] = {"application/json", "text/plain; version=0.0.4; charset=utf-8",
                               "text/plain; charset=utf-8"};
  std::string all;
  constexpr int kRequests = 150;
  for (int i = 0; i < kRequests; ++i) all += GetRequest(paths[i % 3], v.Host());
  all += GetRequest("/metrics", v.Host(), "Connection: close\r\n");
  ASSERT_TRUE(w.Send(all));  // one write
  for (int i = 0; i < kRequests; ++i) {
    const std::optional<HttpAnswer> a = w.Answer();
    ASSERT_TRUE(a) << "answer " << i;
    EXPECT_EQ(a->status, statuses[i % 3]) << i;
    EXPECT_EQ(a->Header("content-type"), types[i % 3]) << i;
  }
  const std::optional<HttpAnswer> last = w.Answer();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Header("connection"), "close");
  EXPECT_TRUE(w.WaitClosed(kDeadline));
}

TEST_F(StatusTransport, TheHostHeaderMustNameTheView) {
  View v("StatusHosts=korvath.example, other.example\n");
  ASSERT_TRUE(v.Up());
  const std::string port = std::to_string(v.port);
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {GetRequest("/", "127.0.0.1:" + port), 200},
      {GetRequest("/", "127.0.0.1"), 200},
      {GetRequest("/", "localhost:" + port), 200},
      {GetRequest("/", "LOCALHOST."), 200},
      {GetRequest("/", "korvath.example:" + port), 200},
      {GetRequest("/", "Other.Example"), 200},
      {GetRequest("/", "evil.example:" + port), 403},
      {GetRequest("/", "korvath.example.evil.example"), 403},
      {GetRequest("/", "127.0.0.2:" + port), 403},  // not the address connected to
      {GetRequest("/", "[::1]:" + port), 403},
      {GetRequest("/", ""), 403},
      {"GET / HTTP/1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\n\r\n", 200},  // no browser sends no Host
  };
  for (const Case& c : cases) {
    HttpWire w("127.0.0.1", v.port);
    ASSERT_TRUE(w.Send(c.request));
    const std::optional<HttpAnswer> a = w.Answer();
    ASSERT_TRUE(a) << c.request;
    EXPECT_EQ(a->status, c.status) << c.request;
    if (c.status != 200) {
      EXPECT_EQ(a->body.find("slots"), std::string::npos);
      EXPECT_TRUE(w.WaitClosed(kDeadline)) << c.request;
    }
  }
  EXPECT_TRUE(Eventually([&] {
    return v.korvath.Log().find("for a Host that names no address or name of the view") !=
           std::string::npos;
  })) << v.korvath.Log();
}

TEST_F(StatusTransport, TheLimitsOfARequestAreAnsweredAndCloseTheConnection) {
  View v("StatusMaxHeadBytes=2048\nStatusMaxHeaders=10\nStatusMaxBodyBytes=100\n");
  ASSERT_TRUE(v.Up());
  const std::string host = v.Host();
  std::string tenFields, elevenFields;
  for (int i = 0; i < 9; ++i) tenFields += "X-" + std::to_string(i) + ": a\r\n";
  elevenFields = tenFields + "X-z: a\r\n";
  const auto post = [&](size_t n) {
    return "POST / HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: " + std::to_string(n) +
           "\r\n\r\n" + std::string(n, 'b');
  };
  struct Case {
    std::string request;
    int status;
    bool closes;
  } cases[] = {
      {GetRequest("/", host, "X-a: " + std::string(1900, 'a') + "\r\n"), 200, false},
      {GetRequest("/", host, "X-a: " + std::string(2100, 'a') + "\r\n"), 431, true},
      {GetRequest("/", host, tenFields), 200, false},  // with Host: 10
      {GetRequest("/", host, elevenFields), 431, true},
      {post(100), 405, false},
      {post(101), 413, true},
      {"GET / HTTP/1.1\r\nHost: " + host + "\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n" +
           std::string(101, 'c') + "\r\n0\r\n\r\n",
       413, true},
      {"GET / HTTP/1.1\r\nHost: " + host + "\r\nTransfer-Encoding: chunked\r\n\r\n1;" +
           std::string(20000, 'e'),
       431, true},  // a chunk's size line without end
      {"BREW /\r\n\r\n", 400, true},
      {"GET / HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
       400, true},
  };
  for (const Case& c : cases) {
    HttpWire w("127.0.0.1", v.port);
    ASSERT_TRUE(w.Send(c.request)) << c.request.substr(0, 60);
    const std::optional<HttpAnswer> a = w.Answer();
    ASSERT_TRUE(a) << c.request.substr(0, 60);
    EXPECT_EQ(a->status, c.status) << c.request.substr(0, 60);
    if (c.closes) {
      EXPECT_TRUE(w.WaitClosed(kDeadline)) << c.request.substr(0, 60);
      continue;
    }
    // A kept-alive connection answers its next request.
    ASSERT_TRUE(w.Send(GetRequest("/metrics", host)));
    const std::optional<HttpAnswer> next = w.Answer();
    ASSERT_TRUE(next) << c.request.substr(0, 60);
    EXPECT_EQ(next->status, 200);
  }
}

TEST_F(StatusTransport, ARequestHasOneDeadlineAndAnIdleConnectionIsClosed) {
  View v("StatusRequestTimeout=2\nStatusIdleTimeout=1\n");
  ASSERT_TRUE(v.Up());
  struct Case {
    const char* what;
    std::string start;  // sent at once; then a byte every 100 ms
    std::chrono::milliseconds least, most;
  } cases[] = {
      {"a head trickled", "GET / HTTP/1.1\r\nHost: " + v.Host() + "\r\nX-a: ", 1500ms, 4000ms},
      {"a body trickled",
       "POST / HTTP/1.1\r\nHost: " + v.Host() + "\r\nContent-Length: 100\r\n\r\n", 1500ms, 4000ms},
      {"nothing sent", "", 500ms, 3000ms},
  };
  for (const Case& c : cases) {
    HttpWire w("127.0.0.1", v.port);
    const auto t0 = Clock::now();
    w.Send(c.start);
    while (!w.WaitClosed(100ms) && Clock::now() - t0 < kDeadline) {
      if (!c.start.empty()) w.Send("a", 100ms);
    }
    const auto took = Clock::now() - t0;
    EXPECT_GE(took, c.least) << c.what;
    EXPECT_LE(took, c.most) << c.what;
    EXPECT_EQ(w.Received(), "") << c.what;
  }
  // A kept-alive connection after its answer: closed once idle for a second.
  HttpWire w("127.0.0.1", v.port);
  ASSERT_TRUE(w.Send(GetRequest("/metrics", v.Host())));
  ASSERT_TRUE(w.Answer());
  const auto t0 = Clock::now();
  EXPECT_TRUE(w.WaitClosed(kDeadline));
  EXPECT_GE(Clock::now() - t0, 500ms);
  EXPECT_TRUE(Eventually([&] {
    return v.korvath.Log().find("not done within 2 s") != std::string::npos;
  })) << v.korvath.Log();
}

TEST_F(StatusTransport, ControlBytesReachThePageAsTheirPictures) {
  View v;
  ASSERT_TRUE(v.Up());
  const std::string fold = std::string("ctl\x01\x02", 5) + std::string(1, '\0') + "\x1b[31m\x7f";
  const auto clients = Register(v.korvath.Port(), 1, fold);
  ASSERT_EQ(clients.size(), 1u);
  const std::optional<HttpAnswer> page = v.Get("/");
  ASSERT_TRUE(page);
  const size_t rows = page->body.find("<tbody");
  ASSERT_NE(rows, std::string::npos);
  const std::string table = page->body.substr(rows, page->body.find("</tbody>") - rows);
  EXPECT_NE(table.find("ctl&#x2401;&#x2402;&#x2400;&#x241b;[31m&#x2421;"), std::string::npos)
      << table;
  for (char c : page->body) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE(u >= 0x20 || c == '\n') << "byte " << int(u) << " in the page";
    if (u < 0x20 && c != '\n') break;
  }
  const std::optional<HttpAnswer> json = v.Get("/status.json");
  ASSERT_TRUE(json);
  EXPECT_NE(json->body.find("ctl\\u0001\\u0002\\u0000\\u001b[31m"), std::string::npos);
}

}  // namespace
