// The status view in-process: escaping, the routing of methods and paths, the documents built
// from a table filled by hand, and the settings keys.
#include "status/status_view.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "server/request_server.h"
#include "status/escape.h"
#include "status/status_render.h"
#include "status/status_settings.h"
#include "tests/support/json.h"
#include "tests/support/no_display.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::http::HttpRequest;
using platform::tcp::AddressFilter;
using testsupport::JsonReader;
using testsupport::JsonValue;

const std::string kHostile = "<script>alert(\"x\")</script>'&\\\x01";

class StatusViewTest : public ::testing::Test {
 protected:
  StatusViewTest() {
    std::lock_guard<std::mutex> lock(server_.lockvars);
    TCliente& c = server_.table.slots[4];
    c.fold = kHostile;
    c.IdApp = 7;
    c.IdPcApp = "pc\xff";  // not UTF-8
    c.IP = "127.0.0.1";
    c.tipo = 1;
    c.HostName = "host";
    server_.table.lastAccess[4] = "31/12/2026 10:00:00";
    server_.TotConnections = 1;
  }
  StatusSources Sources() {
    StatusSources s;
    s.server = &server_;
    s.info.version = "v.1.2.3.4";
    s.info.domain = "dom";
    s.info.user = "usr";
    s.info.addresses = {"192.0.2.1"};
    return s;
  }
  platform::http::HttpResponse Get(const std::string& path, const std::string& all = "") {
    StatusView view(Sources(), AddressFilter::Parse(""));
    HttpRequest r{"GET", path, {}, "127.0.0.1"};
    if (!all.empty()) r.query.emplace_back("all", all);
    return view.Handle(r);
  }

  testsupport::NoDisplay display_;
  RequestServer server_{display_};
};

TEST(StatusEscape, JsonStringsParseBackToTheTextAndHoldNoMarkup) {
  const std::vector<std::string> texts = {
      kHostile, "plain", "", "caf\xc3\xa9 \xe2\x82\xac", "\xf0\x9f\x98\x80", "tab\tcr\rlf\n\x7f"};
  for (const std::string& t : texts) {
    const std::string json = JsonString(t);
    EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
    EXPECT_EQ(JsonReader::Parse(json).string, t) << json;
  }
}

TEST(StatusEscape, InvalidUtf8BecomesTheReplacementCharacter) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xff"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xc3", "\xEF\xBF\xBD"},                                  // cut sequence
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValidUtf8(c.in), c.out);
    EXPECT_EQ(JsonReader::Parse(JsonString(c.in)).string, c.out);
  }
}

TEST(StatusEscape, HtmlEscapesEveryMarkupCharacter) {
  EXPECT_EQ(HtmlEscape(kHostile),
            "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39;&amp;\\\x01");
  EXPECT_EQ(MetricLabel("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
}

TEST_F(StatusViewTest, MethodsAndPathsGetTheirAnswers) {
  StatusView view(Sources(), AddressFilter::Parse("127.0.0.0/8, ::1"));
  struct Case {
    const char* method;
    const char* path;
    const char* peer;
    int status;
  } cases[] = {
      {"GET", "/", "127.0.0.1", 200},           {"HEAD", "/", "127.0.0.1", 200},
      {"GET", "/status.json", "::1", 200},      {"GET", "/metrics", "127.9.9.9", 200},
      {"POST", "/", "127.0.0.1", 405},          {"PUT", "/status.json", "127.0.0.1", 405},
      {"DELETE", "/metrics", "127.0.0.1", 405}, {"OPTIONS", "/", "127.0.0.1", 405},
      {"GET", "/nothing", "127.0.0.1", 404},    {"GET", "/status.json/", "127.0.0.1", 404},
      {"POST", "/nothing", "127.0.0.1", 404},   {"GET", "/", "192.0.2.7", 403},
      {"POST", "/", "192.0.2.7", 403},          {"GET", "/", "", 403},
  };
  for (const Case& c : cases) {
    const auto r = view.Handle(HttpRequest{c.method, c.path, {}, c.peer});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " from " << c.peer;
    bool allow = false;
    for (const auto& [name, value] : r.headers)
      allow = allow || (name == "Allow" && value == "GET, HEAD");
    EXPECT_EQ(allow, c.status == 405) << c.method << " " << c.path;
  }
  // Nothing that was asked changed the table.
  std::lock_guard<std::mutex> lock(server_.lockvars);
  EXPECT_EQ(server_.table.slots[4].fold, kHostile);
}

TEST_F(StatusViewTest, JsonListsTheUsedSlotsOrAllOfThem) {
  server_.metrics.CountRequest(Command::LIST, "LIST");
  server_.metrics.CountRequest(Command::None, "ABCD");
  server_.metrics.CountWrongCode();
  const auto r = Get("/status.json");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "application/json");
  const JsonValue doc = JsonReader::Parse(r.body);
  EXPECT_EQ(doc["caption"].string, "v.1.2.3.4 Domain: dom User: usr");
  EXPECT_EQ(doc["summary"].string, "1 user, 0 OVT user");
  EXPECT_EQ(doc["commandWord"].string, "ABCD");
  ASSERT_EQ(doc["slots"].array.size(), 1u);
  const JsonValue& slot = doc["slots"].array[0];
  EXPECT_EQ(slot["index"].number, 4);
  EXPECT_EQ(slot["row"].number, 5);
  EXPECT_EQ(slot["fold"].string, kHostile);
  EXPECT_EQ(slot["IdPcApp"].string, "pc\xEF\xBF\xBD");
  EXPECT_EQ(slot["kind"].string, "main");
  EXPECT_EQ(slot["IdApp"].number, 7);
  const std::vector<std::string> cells = {
      kHostile, "pc\xEF\xBF\xBD", "main", "127.0.0.1", "host", "", "31/12/2026 10:00:00"};
  ASSERT_EQ(slot["cells"].array.size(), cells.size());
  for (size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(slot["cells"].array[i].string, cells[i]);
  const JsonValue& counters = doc["counters"];
  EXPECT_EQ(counters["requests"]["LIST"].number, 1);
  EXPECT_EQ(counters["requests"]["other"].number, 1);
  EXPECT_EQ(counters["requests"]["NAME"].number, 0);
  EXPECT_EQ(counters["wrongCodeReplies"].number, 1);
  EXPECT_EQ(doc["addresses"].array.at(0).string, "192.0.2.1 :0");

  const JsonValue all = JsonReader::Parse(Get("/status.json", "1").body);
  ASSERT_EQ(all["slots"].array.size(), static_cast<size_t>(kSlotCount));
  for (int i = 0; i < kSlotCount; ++i) {
    EXPECT_EQ(all["slots"].array[i]["index"].number, i);
    EXPECT_EQ(all["slots"].array[i]["used"].boolean, i == 4);
  }
}

TEST_F(StatusViewTest, PageEscapesNetworkTextAndAdmitsOnlyItsOwnScript) {
  const auto r = Get("/");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body.find("<script>alert"), std::string::npos);
  EXPECT_NE(r.body.find("&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39;&amp;"),
            std::string::npos);
  EXPECT_NE(r.body.find("<span id=\"summary\">1 user, 0 OVT user</span>"), std::string::npos);
  EXPECT_NE(r.body.find("<tr data-slot=\"4\">"), std::string::npos);
  std::string policy;
  for (const auto& [name, value] : r.headers)
    if (name == "Content-Security-Policy") policy = value;
  const size_t at = policy.find("script-src 'nonce-");
  ASSERT_NE(at, std::string::npos) << policy;
  const std::string nonce = policy.substr(at + 18, policy.find('\'', at + 18) - at - 18);
  EXPECT_EQ(nonce.size(), 32u);
  EXPECT_NE(r.body.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
  // One script element only: the page's own.
  EXPECT_EQ(r.body.find("<script", r.body.find("<script") + 1), std::string::npos);
  EXPECT_NE(Get("/").body, r.body) << "a fresh nonce for each page";
}

TEST_F(StatusViewTest, MetricsCountRequestsByWord) {
  for (int i = 0; i < 3; ++i) server_.metrics.CountRequest(Command::NAME, "NAME");
  const std::string text = Get("/metrics").body;
  for (const char* line :
       {"korvath_requests_total{word=\"NAME\"} 3\n", "korvath_requests_total{word=\"LIST\"} 0\n",
        "korvath_registered_slots 1\n", "# TYPE korvath_requests_total counter\n",
        "korvath_open_connections{server=\"request\"} 0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

TEST(StatusSettings, KeysSwitchTheViewOnOnlyForAPort) {
  testsupport::TempDir dir;
  const std::string ini = dir.File("K.ini");
  struct Case {
    const char* text;
    std::optional<uint16_t> port;
    std::vector<std::string> bind;
  } cases[] = {
      {"Port=7000\n", std::nullopt, {}},
      {"StatusPort=0\n", std::nullopt, {}},
      {"StatusPort=70000\n", std::nullopt, {}},
      {"StatusPort=-5\n", std::nullopt, {}},
      {"StatusPort=web\n", std::nullopt, {}},
      {"StatusPort=8080\n", 8080, {"127.0.0.1"}},
      {"StatusPort=8080\nStatusBind=*\n", 8080, {"::", "0.0.0.0"}},
      {"StatusPort=1\nStatusBind= 10.0.0.1, ::1  127.0.0.1\n", 1, {"10.0.0.1", "::1", "127.0.0.1"}},
      {"StatusPort=8080\nStatusBind=\n", 8080, {"127.0.0.1"}},
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(ini, std::string("[K]\n") + c.text);
    const std::optional<StatusSettings> s = ReadStatusSettings(ini, "K");
    ASSERT_EQ(s.has_value(), c.port.has_value()) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->port, *c.port) << c.text;
    EXPECT_EQ(s->bind, c.bind) << c.text;
  }
}

}  // namespace
