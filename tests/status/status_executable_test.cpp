// The status view of the real executable on loopback: switched on by the settings file,
// following the table, counting requests, read-only, and closed to peers it does not admit.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/app/app_support.h"
#include "tests/status/korvath_instance.h"
#include "tests/support/http_get.h"
#include "tests/support/json.h"
#include "tests/support/listening_ports.h"
#include "tests/support/process.h"

namespace {

using namespace apptest;
using statustest::Korvath;
using testsupport::ChildProcess;
using testsupport::HttpAnswer;
using testsupport::HttpFailure;
using testsupport::HttpGet;
using testsupport::HttpRequestRaw;
using testsupport::JsonReader;
using testsupport::JsonValue;
using testsupport::ListeningPorts;

// The JSON document, waiting until `done` holds for it (the view reads the live table).
std::optional<JsonValue> JsonWhen(uint16_t port, const std::function<bool(const JsonValue&)>& done,
                                  const std::string& path = "/status.json") {
  std::optional<JsonValue> doc;
  testsupport::Eventually(
      [&] {
        const std::optional<HttpAnswer> a = HttpGet(port, path);
        if (!a || a->status != 200) return false;
        doc = JsonReader::Parse(a->body);
        return done(*doc);
      },
      kDeadline, 20ms);
  return doc;
}

bool HasSlot(const JsonValue& doc, const std::string& fold) {
  for (const JsonValue& s : doc["slots"].array)
    if (s["fold"].string == fold) return true;
  return false;
}

// The value of one sample line of the metrics text, or -1 when there is none.
long Sample(const std::string& metrics, const std::string& series) {
  const size_t at = metrics.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  return std::stol(metrics.substr(at + series.size() + 2));
}

// The sample of korvath_refused_connections_total for one server and cause.
std::string Refusals(const std::string& server, const std::string& cause) {
  return "korvath_refused_connections_total{server=\"" + server + "\",cause=\"" + cause + "\"}";
}

// Whether this machine has an IPv6 loopback address to listen on.
bool HasIPv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// How long a view that should not exist is given to appear once the request port greets (the
// view would start a moment after that).
constexpr std::chrono::milliseconds kNoViewWindow{500};

TEST(StatusExecutable, WithoutAPortOnlyTheRequestPortListens) {
  struct Case {
    const char* settings;
    const char* logLine;  // logged when the value is no port; empty: nothing is logged
  } cases[] = {
      {"", ""},
      {"StatusPort=0\n", ""},
      {"StatusPort=web\n", "ReadStatusSettings: StatusPort=web is not a port"},
      {"StatusPort=70000\nStatusBind=*\n", "ReadStatusSettings: StatusPort=70000 is not a port"},
  };
  for (const Case& c : cases) {
    Korvath k(c.settings);
    ASSERT_TRUE(k.Serving()) << c.settings;
    if (*c.logLine) {
      EXPECT_TRUE(testsupport::Eventually([&] {
        return k.Log().find(c.logLine) != std::string::npos;
      })) << c.settings
          << k.Log();
    }
    EXPECT_FALSE(testsupport::Eventually([&] { return ListeningPorts(k.Pid()).size() > 1; },
                                         kNoViewWindow, 20ms))
        << c.settings;
    EXPECT_EQ(ListeningPorts(k.Pid()), std::set<uint16_t>{k.Port()}) << c.settings;
    EXPECT_EQ(k.Log().find("StatusView"), std::string::npos) << c.settings << k.Log();
    EXPECT_EQ(k.Terminate(), 0) << c.settings;
  }
}

// Both documents escape the client's text: the raw bytes carry no markup, the decoded text is
// the client's.
void ExpectEscapedInBothDocuments(uint16_t statusPort) {
  const std::optional<HttpAnswer> json = HttpGet(statusPort, "/status.json");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->body.find("<script"), std::string::npos);
  const std::optional<HttpAnswer> page = HttpGet(statusPort, "/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->Header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->body.find("<script>alert"), std::string::npos);
  EXPECT_NE(page->body.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39;"),
            std::string::npos);
}

// The metrics after one LIST, three NAMEs and one header that failed, on one connection.
void ExpectRequestCounts(uint16_t statusPort) {
  const std::optional<HttpAnswer> metrics = HttpGet(statusPort, "/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(Sample(metrics->body, "korvath_requests_total{word=\"NAME\"}"), 3);
  EXPECT_EQ(Sample(metrics->body, "korvath_requests_total{word=\"LIST\"}"), 1);
  EXPECT_EQ(Sample(metrics->body, "korvath_wrong_code_replies_total"), 1);
  EXPECT_EQ(Sample(metrics->body, "korvath_registered_slots"), 1);
  EXPECT_EQ(Sample(metrics->body, "korvath_open_connections{server=\"request\"}"), 1);
}

// Only GET of the documents is served, and only on loopback's first address by default.
void ExpectReadOnlyOnLoopback(uint16_t statusPort) {
  struct Case {
    const char* method;
    const char* path;
    int status;
  } cases[] = {{"POST", "/", 405}, {"DELETE", "/status.json", 405}, {"GET", "/admin", 404}};
  for (const Case& r : cases) {
    const std::optional<HttpAnswer> a = HttpRequestRaw("127.0.0.1", statusPort, r.method, r.path);
    ASSERT_TRUE(a) << r.method << " " << r.path;
    EXPECT_EQ(a->status, r.status) << r.method << " " << r.path;
  }
  // StatusBind defaults to 127.0.0.1: another loopback address of this machine finds nothing.
  HttpFailure why{};
  EXPECT_FALSE(HttpRequestRaw("127.0.0.2", statusPort, "GET", "/", "", &why));
  EXPECT_EQ(why, HttpFailure::Refused);
}

TEST(StatusExecutable, FollowsTheTableCountsRequestsAndStaysReadOnly) {
  const uint16_t statusPort = FreePort();
  Korvath k("StatusPort=" + std::to_string(statusPort) + "\n");
  ASSERT_TRUE(k.Serving());
  ASSERT_TRUE(testsupport::Eventually([&] { return ListeningPorts(k.Pid()).size() == 2; }));
  EXPECT_EQ(ListeningPorts(k.Pid()), (std::set<uint16_t>{k.Port(), statusPort}));

  const std::string hostile = "<script>alert(\"x\")</script>'";
  Client c;
  const std::optional<int> slot = c.ConnectAndGreet(k.Port());
  ASSERT_TRUE(slot);
  const std::string id = "pc(5)" + hostile;
  ASSERT_EQ(c.Request("LIST" + std::to_string(*slot) + " " + id), "OK");
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.Request("NAME"));
  ASSERT_TRUE(c.SendLine("000000000000NAME"));  // a header that fails
  ASSERT_EQ(c.ReadLine(), "Wrong code");

  const std::optional<JsonValue> doc =
      JsonWhen(statusPort, [&](const JsonValue& d) { return HasSlot(d, hostile); });
  ASSERT_TRUE(doc && HasSlot(*doc, hostile));
  const JsonValue& s = (*doc)["slots"].array.at(0);
  EXPECT_EQ(s["index"].number, *slot);
  EXPECT_EQ(s["IdPcApp"].string, "pc");
  EXPECT_EQ(s["IdApp"].number, 5);
  EXPECT_EQ(s["IP"].string, "127.0.0.1");
  EXPECT_EQ((*doc)["summary"].string, "1 user, 0 OVT user");
  EXPECT_EQ((*doc)["commandWord"].string, "NAME");
  EXPECT_EQ((*doc)["port"].number, k.Port());
  ExpectEscapedInBothDocuments(statusPort);
  ExpectRequestCounts(statusPort);
  ExpectReadOnlyOnLoopback(statusPort);

  ASSERT_EQ(c.Request("QUIT" + std::to_string(*slot) + " " + id), "OK");
  const std::optional<JsonValue> after =
      JsonWhen(statusPort, [&](const JsonValue& d) { return !HasSlot(d, hostile); });
  ASSERT_TRUE(after);
  EXPECT_FALSE(HasSlot(*after, hostile));
  EXPECT_EQ((*after)["slots"].array.size(), 0u);
  EXPECT_EQ(k.Terminate(), 0);
}

// The status of a GET of /status.json on `address`, or nothing when the connect was refused.
std::optional<int> StatusAt(const std::string& address, uint16_t port) {
  HttpFailure why{};
  const std::optional<HttpAnswer> a =
      HttpRequestRaw(address, port, "GET", "/status.json", "", &why);
  if (a) return a->status;
  if (why == HttpFailure::Refused) return std::nullopt;
  return -1;
}

TEST(StatusExecutable, StatusBindChoosesTheAddresses) {
  const bool v6 = HasIPv6Loopback();
  using Addresses = std::vector<std::string>;
  struct Case {
    std::string bind;
    Addresses answer, refuse;
    std::string logLine;
  } cases[] = {
      {"127.0.0.2, 127.0.0.3",
       {"127.0.0.2", "127.0.0.3"},
       {"127.0.0.1"},
       "StatusView: listening on 127.0.0.2, 127.0.0.3 port "},
      {"localhost 127.0.0.4",
       {"127.0.0.4"},
       {"127.0.0.1"},
       "HttpServer: 'localhost' is not a numeric IP address"},
      {"*",
       v6 ? Addresses{"127.0.0.1", "127.0.0.5", "::1"} : Addresses{"127.0.0.1", "127.0.0.5"},
       {},
       v6 ? "StatusView: listening on :: port " : "StatusView: listening on 0.0.0.0 port "},
  };
  if (v6) cases[0].refuse.push_back("::1");
  for (const Case& c : cases) {
    const uint16_t statusPort = FreePort();
    Korvath k("StatusPort=" + std::to_string(statusPort) + "\nStatusBind=" + c.bind + "\n");
    ASSERT_TRUE(testsupport::Eventually([&] { return ListeningPorts(k.Pid()).count(statusPort); }))
        << c.bind;
    EXPECT_TRUE(testsupport::Eventually([&] {
      return k.Log().find(c.logLine) != std::string::npos;
    })) << c.bind
        << "\n"
        << k.Log();
    for (const std::string& a : c.answer)
      EXPECT_EQ(StatusAt(a, statusPort), 200) << c.bind << ": " << a;
    for (const std::string& a : c.refuse)
      EXPECT_EQ(StatusAt(a, statusPort), std::nullopt) << c.bind << ": " << a;
    EXPECT_EQ(k.Terminate(), 0) << c.bind;
  }
}

TEST(StatusExecutable, AllowFromRefusesOtherPeers) {
  const uint16_t statusPort = FreePort();
  Korvath k("StatusPort=" + std::to_string(statusPort) + "\nStatusBind=*\nAllowFrom=127.0.0.2\n");
  ASSERT_TRUE(testsupport::Eventually([&] { return ListeningPorts(k.Pid()).count(statusPort); }));
  const std::optional<HttpAnswer> admitted =
      HttpRequestRaw("127.0.0.1", statusPort, "GET", "/status.json", "127.0.0.2");
  ASSERT_TRUE(admitted);
  EXPECT_EQ(admitted->status, 200);
  // Another peer is closed unanswered (the transport tests show it is closed unread).
  HttpFailure why{};
  EXPECT_FALSE(HttpRequestRaw("127.0.0.1", statusPort, "GET", "/status.json", "127.0.0.1", &why));
  EXPECT_EQ(why, HttpFailure::NoAnswer);

  // The request server refuses the same peer, and the view counts that refusal by its cause.
  Client refused;
  EXPECT_FALSE(refused.ConnectAndGreet(k.Port()));
  std::string metrics;
  EXPECT_TRUE(testsupport::Eventually([&] {
    const std::optional<HttpAnswer> m =
        HttpRequestRaw("127.0.0.1", statusPort, "GET", "/metrics", "127.0.0.2");
    metrics = m ? m->body : "";
    return Sample(metrics, Refusals("request", "filter")) == 1;
  })) << metrics;
  EXPECT_EQ(Sample(metrics, Refusals("request", "limit")), 0);
  EXPECT_EQ(Sample(metrics, Refusals("link", "filter")), 0);
  EXPECT_EQ(k.Terminate(), 0);
}

TEST(StatusExecutable, ABadAllowFromKeepsTheViewOff) {
  for (const char* allowFrom : {"10.0.0.300", ","}) {  // a bad entry, no entry at all
    SCOPED_TRACE(allowFrom);
    const uint16_t statusPort = FreePort();
    Korvath k("StatusPort=" + std::to_string(statusPort) + "\nAllowFrom=" + allowFrom + "\n");
    ASSERT_TRUE(testsupport::Eventually([&] {
      return k.Log().find("StatusView: AllowFrom: ") != std::string::npos;
    })) << k.Log();
    EXPECT_EQ(ListeningPorts(k.Pid()).count(statusPort), 0u);
    EXPECT_EQ(k.Terminate(), 0);
  }
}

}  // namespace
