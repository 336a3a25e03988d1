// The status page on a phone: headless Chromium, driven over its DevTools pipe, shows the page
// of a real Korvath at 390 CSS pixels wide (a phone's width, with mobile emulation), waits for
// its script to redraw the rows from the JSON document, and measures the layout: nothing scrolls
// sideways, and each client's application, host and kind are whole inside the screen. It also
// takes a picture at that width; KORVATH_STATUS_PHONE_SCREENSHOT=<file.png> keeps it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/status/browser/chromium.h"
#include "tests/status/korvath_instance.h"
#include "tests/support/json.h"
#include "tests/support/missing.h"

namespace {

using namespace browsertest;
using namespace statustest;
using testsupport::JsonReader;
using testsupport::JsonValue;

constexpr int kPhoneWidth = 390, kPhoneHeight = 844, kPhonePixelRatio = 2;
// The DevTools pipe: the browser reads commands on descriptor 3 and writes answers on 4.
constexpr int kCommandFd = 3, kAnswerFd = 4;

// `text` as a JSON string literal.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Base64Decode(const std::string& in) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : in) {
    const size_t v = kAlphabet.find(c);
    if (v == std::string::npos) continue;  // padding
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

// Headless Chromium with a page of its own, commanded over the DevTools pipe in JSON messages
// ended by a NUL byte. Every wait is bounded by the deadline given at the start.
class DevToolsBrowser {
 public:
  explicit DevToolsBrowser(const std::string& profile)
      : until_(std::chrono::steady_clock::now() + kBrowserDeadline) {
    int commands[2], answers[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, commands[0], kCommandFd);
    ::posix_spawn_file_actions_adddup2(&actions, answers[1], kAnswerFd);
    const std::string log = profile + "/browser.log";
    ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args = ChromiumArgs(profile);
    args.insert(args.end(), {"--hide-scrollbars", "--remote-debugging-pipe", "about:blank"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, kChromium, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(commands[0]);
    ::close(answers[1]);
    toBrowser_ = commands[1];
    fromBrowser_ = answers[0];
  }
  ~DevToolsBrowser() {
    if (pid_ > 0) {
      Send("Browser.close", "{}", false);
      // The pipe ends with the browser; then it is reaped, or killed when it lingers.
      while (Read(std::chrono::steady_clock::now() + std::chrono::seconds(10))) {
      }
      if (::waitpid(pid_, nullptr, WNOHANG) != pid_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    for (int fd : {toBrowser_, fromBrowser_})
      if (fd >= 0) ::close(fd);
  }
  DevToolsBrowser(const DevToolsBrowser&) = delete;
  DevToolsBrowser& operator=(const DevToolsBrowser&) = delete;

  bool Started() const { return pid_ > 0; }

  // A new page of `width` x `height` CSS pixels as a phone shows it, at `url`.
  bool OpenPhonePage(const std::string& url) {
    const std::optional<JsonValue> target = Call("Target.createTarget", R"({"url":"about:blank"})");
    if (!target) return false;
    const std::optional<JsonValue> attached =
        Call("Target.attachToTarget",
             R"({"flatten":true,"targetId":)" + Quote((*target)["targetId"].string) + "}");
    if (!attached) return false;
    session_ = (*attached)["sessionId"].string;
    return Call("Emulation.setDeviceMetricsOverride",
                "{\"width\":" + std::to_string(kPhoneWidth) +
                    ",\"height\":" + std::to_string(kPhoneHeight) + ",\"deviceScaleFactor\":" +
                    std::to_string(kPhonePixelRatio) + ",\"mobile\":true}") &&
           Call("Page.navigate", "{\"url\":" + Quote(url) + "}");
  }
  // The string an expression gives in the page; nothing on an error or another type.
  std::optional<std::string> Evaluate(const std::string& expression) {
    const std::optional<JsonValue> r = Call(
        "Runtime.evaluate", "{\"returnByValue\":true,\"expression\":" + Quote(expression) + "}");
    if (!r || !r->Has("result") || !(*r)["result"].Has("value") ||
        (*r)["result"]["value"].type != JsonValue::Type::String)
      return std::nullopt;
    return (*r)["result"]["value"].string;
  }
  // Waits until `expression` gives "true" or the deadline passes.
  bool EvaluateUntilTrue(const std::string& expression) {
    while (std::chrono::steady_clock::now() < until_) {
      if (Evaluate("String(" + expression + ")") == "true") return true;
      // Paced by the browser's own answers: one round trip per try, at most one every 50 ms.
      Read(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    }
    return false;
  }
  // The page's picture as PNG bytes.
  std::optional<std::string> Screenshot() {
    const std::optional<JsonValue> r = Call("Page.captureScreenshot", R"({"format":"png"})");
    if (!r || !r->Has("data")) return std::nullopt;
    return Base64Decode((*r)["data"].string);
  }

 private:
  // Sends a command to the page's session (when attached); its number.
  int Send(const std::string& method, const std::string& params, bool toPage = true) {
    const int id = ++lastId_;
    std::string message =
        "{\"id\":" + std::to_string(id) + ",\"method\":" + Quote(method) + ",\"params\":" + params;
    if (toPage && !session_.empty()) message += ",\"sessionId\":" + Quote(session_);
    message += "}";
    message += '\0';
    for (size_t done = 0; done < message.size();) {
      const ssize_t n = ::write(toBrowser_, message.data() + done, message.size() - done);
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
    }
    return id;
  }
  // The "result" of the answer to a command; nothing on an error or no answer in time.
  std::optional<JsonValue> Call(const std::string& method, const std::string& params) {
    const int id = Send(method, params);
    if (id < 0) return std::nullopt;
    for (;;) {
      for (size_t end; (end = in_.find('\0')) != std::string::npos;) {
        const JsonValue message = JsonReader::Parse(std::string_view(in_).substr(0, end));
        in_.erase(0, end + 1);
        if (!message.Has("id") || message["id"].number != id) continue;  // an event
        if (message.Has("error")) {
          ADD_FAILURE() << method << ": " << message["error"]["message"].string;
          return std::nullopt;
        }
        return message["result"];
      }
      if (!Read(until_)) {
        ADD_FAILURE() << method << ": no answer from the browser";
        return std::nullopt;
      }
    }
  }
  // Appends what the browser wrote before `until`; false when nothing came or the pipe ended.
  bool Read(std::chrono::steady_clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd p{fromBrowser_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
    char buffer[65536];
    const ssize_t n = ::read(fromBrowser_, buffer, sizeof buffer);
    if (n <= 0) return false;
    in_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  std::chrono::steady_clock::time_point until_;
  pid_t pid_ = -1;
  int toBrowser_ = -1, fromBrowser_ = -1;
  int lastId_ = 0;
  std::string session_;
  std::string in_;
};

// What the page's layout is at its width: the viewport, how wide the document is, the elements
// that scroll sideways, and the application, host and kind cell of each row with its edges.
constexpr const char* kMeasure = R"(JSON.stringify({
  viewport: window.innerWidth,
  documentWidth: document.documentElement.scrollWidth,
  sideways: Array.prototype.filter.call(document.querySelectorAll('*'), function (e) {
    var x = getComputedStyle(e).overflowX;
    return (x === 'auto' || x === 'scroll') && e.scrollWidth > e.clientWidth + 1;
  }).map(function (e) { return e.id || e.className || e.tagName; }),
  rows: Array.prototype.map.call(document.querySelectorAll('#rows tr'), function (tr) {
    var row = {};
    Array.prototype.forEach.call(tr.querySelectorAll('td'), function (td) {
      var label = td.getAttribute('data-label'), r = td.getBoundingClientRect();
      if (label === 'Application' || label === 'HostName' || label === 'kind')
        row[label] = {text: td.textContent, left: r.left, right: r.right, height: r.height};
    });
    return row;
  })
}))";

struct Registered {
  std::string list;  // the LIST request's identification
  std::string info;  // the INFO request's names
  std::string main;  // the MAIN request's values
  std::string app, host, kind;
};

TEST(StatusPhone, ApplicationHostAndKindFitA390PixelScreen) {
  if (!ChromiumInstalled()) KORVATH_SKIP_MISSING("chromium at " << kChromium);
  const uint16_t statusPort = FreePort();
  Korvath korvath("StatusPort=" + std::to_string(statusPort) + "\n");
  ASSERT_TRUE(korvath.Serving());
  const uint16_t port = korvath.Port();

  // Texts as long as the family's applications send, one without a blank to break it at. The
  // user registers first: once a main instance is there, every other is granted local.
  const std::vector<Registered> clients = {
      {"ws-bruno(3)ORVOTEC Reports", "\"workstation-bruno.accounting.example.internal\" \"LAB\"",
       "H5150 S49153 M0", "ORVOTEC Reports", "workstation-bruno.accounting.example.internal",
       "user"},
      {"ws-anna(0)ORVOTEC Accounting and Invoicing, branch office", "\"ws-anna\" \"LAB\"",
       "H4242 S49153 M1", "ORVOTEC Accounting and Invoicing, branch office", "ws-anna", "main"},
      {"lab-07(5)Editor_(ORVOTEC)_with_a_name_that_has_no_blank_to_wrap_at", "\"lab-07\" \"WG\"",
       "", "Editor_(ORVOTEC)_with_a_name_that_has_no_blank_to_wrap_at", "lab-07", "local"},
  };
  std::vector<Client> connections(clients.size());
  for (size_t i = 0; i < clients.size(); ++i) {
    std::optional<int> slot;
    testsupport::Eventually(
        [&] { return (slot = connections[i].ConnectAndGreet(port)).has_value(); }, kDeadline, 10ms);
    ASSERT_EQ(slot, static_cast<int>(i));
    const std::string n = std::to_string(i);
    ASSERT_EQ(connections[i].Request("LIST" + n + " " + clients[i].list), "OK");
    ASSERT_EQ(connections[i].Request("INFO" + n + " " + clients[i].info), "OK");
    ASSERT_TRUE(connections[i].Request("MAIN" + n + (clients[i].main.empty() ? "" : " ") +
                                       clients[i].main));
  }

  TempDir profile;
  DevToolsBrowser browser(profile.Path());
  ASSERT_TRUE(browser.Started());
  ASSERT_TRUE(browser.OpenPhonePage("http://127.0.0.1:" + std::to_string(statusPort) + "/"));
  // Redrawn by the script from the JSON document: what the phone shows after the first poll.
  ASSERT_TRUE(browser.EvaluateUntilTrue(
      "/^live, updated/.test((document.getElementById('live') || {}).textContent)"));
  const std::optional<std::string> measured = browser.Evaluate(kMeasure);
  ASSERT_TRUE(measured);
  const JsonValue layout = JsonReader::Parse(*measured);

  EXPECT_EQ(layout["viewport"].number, kPhoneWidth) << *measured;
  EXPECT_LE(layout["documentWidth"].number, kPhoneWidth) << *measured;
  EXPECT_TRUE(layout["sideways"].array.empty()) << *measured;
  ASSERT_EQ(layout["rows"].array.size(), clients.size()) << *measured;
  for (size_t i = 0; i < clients.size(); ++i) {
    const JsonValue& row = layout["rows"].array[i];
    const std::pair<const char*, std::string> cells[] = {
        {"Application", clients[i].app}, {"HostName", clients[i].host}, {"kind", clients[i].kind}};
    for (const auto& [label, text] : cells) {
      ASSERT_TRUE(row.Has(label)) << "row " << i << " has no " << label << ": " << *measured;
      const JsonValue& cell = row[label];
      EXPECT_EQ(cell["text"].string, text) << label;
      EXPECT_GE(cell["left"].number, 0) << label << " of row " << i;
      EXPECT_LE(cell["right"].number, kPhoneWidth) << label << " of row " << i;
      EXPECT_GT(cell["height"].number, 0) << label << " of row " << i << " is not shown";
    }
  }

  const std::optional<std::string> png = browser.Screenshot();
  ASSERT_TRUE(png);
  ASSERT_GE(png->size(), 24u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  const auto byte = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>((*png)[k]));
  };
  const uint32_t width = byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19);
  EXPECT_EQ(width, static_cast<uint32_t>(kPhoneWidth * kPhonePixelRatio));
  if (const char* keep = std::getenv("KORVATH_STATUS_PHONE_SCREENSHOT")) {
    std::ofstream(keep, std::ios::binary) << *png;
  }
  EXPECT_EQ(korvath.Terminate(), 0);
}

}  // namespace
