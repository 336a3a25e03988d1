// The status view in-process: escaping, the routing of methods and paths, the documents built
// from a table filled by hand, and the settings keys.
#include "status/status_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "server/request_ops.h"
#include "server/request_server.h"
#include "status/escape.h"
#include "status/status_render.h"
#include "status/status_settings.h"
#include "tests/support/json.h"
#include "tests/support/no_display.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace {

using platform::http::HttpRequest;
using platform::tcp::AddressFilter;
using testsupport::JsonReader;
using testsupport::JsonValue;
using namespace std::chrono;

// Carries the five characters that HTML gives a meaning to, a backslash for the JSON and label
// escapes, and the control byte 0x01. Several tests spell out its escaped form by hand, so a
// change here has to be carried into those expected texts.
const std::string kHostile = "<script>alert(\"x\")</script>'&\\\x01";

// A new fixture is made for each test, so counters, table and listener state start afresh. The
// request server is constructed but not started here; a test that needs a listener starts it
// itself.
class StatusViewTest : public ::testing::Test {
 protected:
  // Fills slot 4 directly in a table transaction, with no client connection behind it. The
  // connection count is kept apart from the slots, so it is set by hand here; SetSlot leaves it
  // alone.
  StatusViewTest() {
    server_.clients.With([](TableTransaction& tx) {
      TCliente& c = tx.table().slots[4];
      c.fold = kHostile;
      c.IdApp = 7;
      c.IdPcApp = "pc\xff";  // not UTF-8
      c.IP = "127.0.0.1";
      c.tipo = 1;
      c.HostName = "host";
      tx.table().lastAccess[4] = "31/12/2026 10:00:00";
      tx.counts().TotConnections = 1;
    });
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
  // Overwrites the text and the kind and leaves the slot's other fields as they were. An empty
  // fold makes the slot count as free.
  void SetSlot(int slot, const std::string& fold, int8_t tipo) {
    server_.clients.With([&](TableTransaction& tx) {
      tx.table().slots[slot].fold = fold;
      tx.table().slots[slot].tipo = tipo;
    });
  }
  // Calls the handler directly, without a socket, on a view built for this one call. Whatever two
  // calls have in common therefore comes from server_. A non-empty `all` becomes the query field
  // of that name, as in "/status.json?all=1".
  platform::http::HttpResponse Get(const std::string& path, const std::string& all = "") {
    StatusView view(Sources(), AddressFilter::Parse(""));
    HttpRequest r{"GET", path, {}, "127.0.0.1"};
    if (!all.empty()) r.query.emplace_back("all", all);
    return view.Handle(r);
  }

  // Must stay declared before server_, whose constructor takes a reference to it: members are made
  // in the order of declaration and destroyed in reverse.
  testsupport::NoDisplay display_;
  RequestServer server_{display_};
};

// The texts cover UTF-8 sequences of two, three and four bytes, the last one lying beyond 16 bits,
// as well as control characters and the empty string.
TEST(StatusEscape, JsonStringsParseBackToTheTextAndHoldNoMarkup) {
  const std::vector<std::string> texts = {
      kHostile, "plain", "", "caf\xc3\xa9 \xe2\x82\xac", "\xf0\x9f\x98\x80", "tab\tcr\rlf\n\x7f"};
  for (const std::string& t : texts) {
    const std::string json = JsonString(t);
    // Checked on the raw output, because a JSON parser accepts a bare "<" and the round trip below
    // would not notice one.
    EXPECT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
    EXPECT_EQ(JsonReader::Parse(json).string, t) << json;
  }
}

// The replacement goes in once for each bad byte, not once for each bad sequence: the overlong
// form of two bytes gives two, the surrogate of three bytes gives three. JsonString has to make
// the same repair as ValidUtf8.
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

// A control byte becomes the code point 0x2400 plus its value, so 0x1f gives &#x241f;. 0x7f does
// not follow that sum and gives &#x2421;. The backslash means nothing in HTML and stays. The
// explicit length 7 keeps the text from ending at its NUL byte.
TEST(StatusEscape, HtmlEscapesEveryMarkupCharacter) {
  EXPECT_EQ(HtmlEscape(kHostile),
            "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&#39;&amp;\\&#x2401;");
  // Control characters show as their pictures; the page carries none of them raw.
  EXPECT_EQ(HtmlEscape(std::string("a\0b\x1f\tc\x7f", 7)), "a&#x2400;b&#x241f;&#x2409;c&#x2421;");
  // The label comes back with its surrounding quotes. Inside them the quote and the backslash gain
  // a backslash, and the newline becomes the two characters \n, since a raw one would end the
  // sample's line.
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
      {"HEAD", "/healthz", "127.0.0.1", 503},   {"POST", "/healthz", "127.0.0.1", 405},
      {"GET", "/healthz", "192.0.2.7", 403},    {"GET", "/healthz/", "127.0.0.1", 404},
      {"POST", "/", "127.0.0.1", 405},          {"PUT", "/status.json", "127.0.0.1", 405},
      {"DELETE", "/metrics", "127.0.0.1", 405}, {"OPTIONS", "/", "127.0.0.1", 405},
      {"GET", "/nothing", "127.0.0.1", 404},    {"GET", "/status.json/", "127.0.0.1", 404},
      {"POST", "/nothing", "127.0.0.1", 404},   {"GET", "/", "192.0.2.7", 403},
      {"POST", "/", "192.0.2.7", 403},          {"GET", "/", "", 403},
  };
  for (const Case& c : cases) {
    const auto r = view.Handle(HttpRequest{c.method, c.path, {}, c.peer});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " from " << c.peer;
    // The Allow header has to be there with a 405 and absent from the other answers, so the
    // comparison below tests both directions.
    bool allow = false;
    for (const auto& [name, value] : r.headers)
      allow = allow || (name == "Allow" && value == "GET, HEAD");
    EXPECT_EQ(allow, c.status == 405) << c.method << " " << c.path;
  }
  // Nothing that was asked changed the table.
  EXPECT_EQ(server_.clients.Snapshot().table.slots[4].fold, kHostile);
}

TEST_F(StatusViewTest, JsonListsTheUsedSlotsOrAllOfThem) {
  // Command::None stands for a word outside the known commands: it is counted under "other", while
  // its text, counted last, is expected as commandWord.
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
  // The index counts from 0 and the row from 1, so slot 4 is row 5.
  EXPECT_EQ(slot["index"].number, 4);
  EXPECT_EQ(slot["row"].number, 5);
  EXPECT_EQ(slot["fold"].string, kHostile);
  EXPECT_EQ(slot["IdPcApp"].string, "pc\xEF\xBF\xBD");
  EXPECT_EQ(slot["kind"].string, "main");
  EXPECT_EQ(slot["IdApp"].number, 7);
  // The cells are compared in their order. The empty sixth one belongs to a field that the fixture
  // does not fill, and IdApp has no cell of its own.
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

  // With all slots listed, a slot's position in the array equals its index, and free slots appear
  // with "used" false.
  const JsonValue all = JsonReader::Parse(Get("/status.json", "1").body);
  ASSERT_EQ(all["slots"].array.size(), static_cast<size_t>(kSlotCount));
  for (int i = 0; i < kSlotCount; ++i) {
    const JsonValue& each = all["slots"].array[static_cast<size_t>(i)];
    EXPECT_EQ(each["index"].number, i);
    EXPECT_EQ(each["used"].boolean, i == 4);
  }
}

TEST_F(StatusViewTest, PageEscapesNetworkTextAndAdmitsOnlyItsOwnScript) {
  const auto r = Get("/");
  ASSERT_EQ(r.status, 200);
  // The page has a script element of its own, so the search includes the "alert" that only the
  // hostile text brings.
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
  // 18 is the length of "script-src 'nonce-", so the nonce starts at at + 18 and runs up to the
  // next single quote.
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
  // The newline at the end of each expected line keeps a value of 3 from matching 30. The LIST
  // line shows that a word not yet counted is still present, with 0.
  for (const char* line :
       {"korvath_requests_total{word=\"NAME\"} 3\n", "korvath_requests_total{word=\"LIST\"} 0\n",
        "korvath_registered_slots 1\n", "# TYPE korvath_requests_total counter\n",
        "korvath_open_connections{server=\"request\"} 0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
}

// The health check, the JSON document, the page and the metric through the request server's
// life: before it starts, listening, stopped for a restart, and failing on a port that another
// program holds (a failure that the Stop after it keeps).
TEST_F(StatusViewTest, HealthJsonPageAndMetricFollowTheListener) {
  // Holds its port for the whole test, so that the later Start on that port fails to bind.
  testsupport::Listener taken("0.0.0.0");
  ASSERT_TRUE(taken.Ok());
  const std::string t = std::to_string(taken.Port());
  // Set by the "listening" step and captured by reference, so the texts of the later steps see the
  // port that was really given.
  uint16_t port = 0;
  // The steps share one server and each starts from the state the previous one left, so their
  // order matters.
  struct Step {
    const char* name;
    std::function<void()> act;
    bool listening;
    std::function<std::string()> text;  // the line the health check and the page show
  } steps[] = {
      {"before the start", [] {}, false,
       [] { return std::string("not listening on port 0 (the request server has not started)"); }},
      {"listening",
       [&] {
         server_.Start(0);
         port = server_.Port();
       },
       true, [&] { return "listening on port " + std::to_string(port); }},
      {"stopped", [&] { server_.Stop(); }, false,
       [&] {
         // After a stop the port last listened on is still named, not 0.
         return "not listening on port " + std::to_string(port) +
                " (the request server is stopped)";
       }},
      {"port taken", [&] { EXPECT_THROW(server_.Start(taken.Port()), std::exception); }, false,
       [&] {
         // The port named is now the one asked for in the failed start, no longer the one that was
         // served before.
         return "not listening on port " + t + " (Could not bind socket to port " + t +
                ". Address already in use)";
       }},
      {"stopped after the failure", [&] { server_.Stop(); }, false,
       [&] {
         // The same text as in the step before: Stop must not replace the bind error with "the
         // request server is stopped".
         return "not listening on port " + t + " (Could not bind socket to port " + t +
                ". Address already in use)";
       }},
  };
  for (const Step& step : steps) {
    step.act();
    // Taken after act(), because the text may depend on the port which that step has just set.
    const std::string text = step.text();
    const auto health = Get("/healthz");
    EXPECT_EQ(health.status, step.listening ? 200 : 503) << step.name;
    EXPECT_EQ(health.body, step.listening ? "ok\n" : text + "\n") << step.name;
    EXPECT_EQ(health.contentType, "text/plain; charset=utf-8") << step.name;

    const JsonValue doc = JsonReader::Parse(Get("/status.json").body);
    EXPECT_EQ(doc["listening"].boolean, step.listening) << step.name;
    EXPECT_EQ(doc["listenText"].string, text) << step.name;
    // The reason is what stands between " (" and the closing ")". For "not listening on port 0
    // (x)", open is 23 and the size 27, so the cut starts at 25 and is 27 - 23 - 3 = 1 character
    // long. While listening there is no parenthesis, and the cut is not evaluated.
    const size_t open = text.find(" (");
    EXPECT_EQ(doc["listenReason"].string,
              step.listening ? "" : text.substr(open + 2, text.size() - open - 3))
        << step.name;

    const std::string page = Get("/").body;
    const std::string state = step.listening ? "up" : "down";
    // The text goes into the expected markup unescaped, which works as long as no step's text
    // holds a character that HTML escapes.
    EXPECT_NE(page.find("<p id=\"listen\" class=\"" + state + "\">" + text + "</p>"),
              std::string::npos)
        << step.name << "\n"
        << page;
    // Compares two truth values: the address list is marked "down" exactly when the server is not
    // listening.
    EXPECT_EQ(page.find("<ul id=\"addresses\" class=\"down\">") != std::string::npos,
              !step.listening)
        << step.name;
    EXPECT_NE(page.find(step.listening ? "<title>Korvath status</title>"
                                       : "<title>Korvath status: not listening</title>"),
              std::string::npos)
        << step.name;

    // The leading newline ties the match to the start of a sample line.
    EXPECT_NE(
        Get("/metrics")
            .body.find(step.listening ? "\nkorvath_listening 1\n" : "\nkorvath_listening 0\n"),
        std::string::npos)
        << step.name;
  }
}

// The value of the one sample `name` (without labels) in a metrics text; nothing when absent.
std::optional<double> SampleValue(const std::string& text, const std::string& name) {
  // The newline before the name and the space after it rule out comment lines and longer names; a
  // sample on the very first line would not be found. The 2 added below skips these two
  // characters, and strtod stops at the end of the line.
  const size_t at = text.find("\n" + name + " ");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(text.c_str() + at + name.size() + 2, nullptr);
}

TEST_F(StatusViewTest, MetricsCarryBuildSlotsByKindAndTheProcess) {
  // Taken before the metrics are rendered, in seconds since the epoch, as the start time of the
  // process is given.
  const double before = duration<double>(system_clock::now().time_since_epoch()).count();
  // With slot 4 from the fixture, four slots are in use: one main, one user and two local, since
  // kind 5 is counted together with -1.
  SetSlot(5, "user app", 0);
  SetSlot(6, "local app", -1);
  SetSlot(7, "odd kind", 5);  // shown as local
  SetSlot(8, "", 0);          // free: counted nowhere
  const std::string text = Get("/metrics").body;
  for (const char* line : {
           "korvath_build_info{version=\"1.2.3.4\"} 1\n",
           "# TYPE korvath_build_info gauge\n",
           "korvath_slots 37\n",
           "korvath_registered_slots 4\n",
           "korvath_registered_slots_by_kind{kind=\"main\"} 1\n",
           "korvath_registered_slots_by_kind{kind=\"user\"} 1\n",
           "korvath_registered_slots_by_kind{kind=\"local\"} 2\n",
           "# TYPE process_open_fds gauge\n",
           "# TYPE process_resident_memory_bytes gauge\n",
           "# TYPE process_start_time_seconds gauge\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

  const std::optional<double> fds = SampleValue(text, "process_open_fds");
  const std::optional<double> rss = SampleValue(text, "process_resident_memory_bytes");
  const std::optional<double> start = SampleValue(text, "process_start_time_seconds");
  // An assertion, as the optionals are dereferenced below.
  ASSERT_TRUE(fds && rss && start) << text;
  EXPECT_GE(*fds, 3) << "standard input, output and error at least";
  // At least 1 MiB, a low bound that a figure given in kilobytes by mistake would be likely to
  // miss.
  EXPECT_GE(*rss, 1 << 20);
  // The two seconds leave room for rounding and clock differences; the lower bound takes for
  // granted that the test process is less than a day old.
  EXPECT_LE(*start, before + 2);
  EXPECT_GE(*start, before - 24 * 3600);

  // A figure the system did not give is left out, not shown as 0.
  StatusSnapshot none;
  // Rendered from an empty snapshot, into which no process figures were read. The search covers
  // the # TYPE lines too, so the whole family has to be absent.
  const std::string without = MetricsText(none, Sources().info);
  EXPECT_EQ(without.find("process_"), std::string::npos) << without;
}

// Sets TZ for the C library while it lives.
class ZoneForTest {
 public:
  // Made and undone by a test while it runs no other thread.
  // NOLINTBEGIN(concurrency-mt-unsafe)
  explicit ZoneForTest(const char* zone) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneForTest() {
    // A TZ that was unset is removed again rather than set to an empty text, which the C library
    // treats differently.
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  // NOLINTEND(concurrency-mt-unsafe)

 private:
  std::optional<std::string> old_;
};

TEST(StatusTimes, IsoTimesCarryTheirOffsetFromUtc) {
  // Each case at an instant of its own: a thread keeps the local time of its last second.
  const sys_days day = 2026y / December / 31;
  struct Case {
    // A POSIX zone text, whose sign is the reverse of the ISO offset: CET-1 is +01:00 and EST5 is
    // -05:00. For IST-5:30, 20:00:01 UTC on 31 December becomes 01:30:01 on 1 January of the next
    // year.
    const char* zone;
    sys_seconds at;
    const char* local;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", day + 13h + 16min, "2026-12-31T14:16:00+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", sys_days{2026y / July / 1} + 12h, "2026-07-01T14:00:00+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", day + 13h + 17min, "2026-12-31T08:17:00-05:00"},
      {"IST-5:30", day + 20h + 1s, "2027-01-01T01:30:01+05:30"},
      {"UTC0", day + 23h + 59min + 59s, "2026-12-31T23:59:59+00:00"},
  };
  for (const Case& c : cases) {
    ZoneForTest zone(c.zone);
    // The added 999 ms must be cut off, not rounded up to the next second.
    EXPECT_EQ(IsoLocalTime(c.at + 999ms), c.local) << c.zone;
  }
  EXPECT_EQ(IsoTime(day + 13h + 16min + 500ms), "2026-12-31T13:16:00Z");
  EXPECT_EQ(IsoTime(sys_days{2024y / February / 29}), "2024-02-29T00:00:00Z");
}

// The date and the time of the cell's text in the "C" locale (month/day/two-digit year) from
// the ISO time's fields.
std::pair<std::string, std::string> CellFieldsOf(const std::string& iso) {
  // The groups are the last two digits of the year, the month, the day and the time; the century
  // and the offset are matched but not kept. "2026-12-31T10:00:00+01:00" gives "12/31/26" and
  // "10:00:00".
  static const std::regex form(
      R"(\d{2}(\d{2})-(\d{2})-(\d{2})T(\d{2}:\d{2}:\d{2})[+-]\d{2}:\d{2})");
  std::smatch m;
  // An ISO text of another form comes back inside the message, so the caller's comparison fails
  // and shows it.
  if (!std::regex_match(iso, m, form)) return {"not ISO 8601 with an offset: " + iso, ""};
  return {m[2].str() + "/" + m[3].str() + "/" + m[1].str(), m[4].str()};
}

TEST_F(StatusViewTest, EachLastAccessCellHasItsInstantBesideIt) {
  PendingLog log;
  // Showing the row stamps the slot's last access, replacing the text that the fixture wrote by
  // hand.
  server_.clients.With(
      [&](TableTransaction& tx) { ShowListBoxItem(tx.table(), 4, display_, log); });
  // In use but never shown, so it has no last access: its cell is empty and its instant is null.
  SetSlot(9, "never shown", 0);
  const JsonValue doc = JsonReader::Parse(Get("/status.json").body);
  ASSERT_EQ(doc["slots"].array.size(), 2u);
  const JsonValue& shown = doc["slots"].array[0];
  const auto [date, time] = CellFieldsOf(shown["lastAccessTime"].string);
  const std::string cell = shown["lastAccess"].string;
  // The cell leaves the time out at the very start of a day.
  EXPECT_EQ(cell, time == "00:00:00" && cell == date ? date : date + " " + time);
  const JsonValue& blank = doc["slots"].array[1];
  EXPECT_EQ(blank["lastAccess"].string, "");
  EXPECT_EQ(blank["lastAccessTime"].type, JsonValue::Type::Null);
}

// A port that is zero, negative, too large or not a number yields no settings at all. 70000 must
// not be cut to 16 bits, which would give port 4464. "*" stands for both wildcard addresses, the
// IPv6 one first, and an empty StatusBind counts as an absent one.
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
    // The assertion above has already established that this case expects no settings.
    if (!s) continue;
    EXPECT_EQ(s->port, *c.port) << c.text;
    EXPECT_EQ(s->bind, c.bind) << c.text;
  }
}

}  // namespace
