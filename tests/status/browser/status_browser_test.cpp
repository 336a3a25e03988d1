// The status page as a browser renders it: headless Chromium loads the page of a real Korvath
// with three clients registered, runs its script, and the test reads the rendered DOM.
// KORVATH_STATUS_SCREENSHOT=<file.png> also takes a picture of the page into that file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/status/browser/chromium.h"
#include "tests/status/korvath_instance.h"
#include "tests/support/http_get.h"
#include "tests/support/missing.h"
#include "tests/support/process.h"

namespace {

using namespace browsertest;
using namespace statustest;
using testsupport::ChildProcess;

// The browser's arguments for loading the page: long enough for the load and the first poll
// of the JSON.
std::vector<std::string> PageArgs(const std::string& profile) {
  std::vector<std::string> args = ChromiumArgs(profile);
  args.push_back("--virtual-time-budget=3000");
  return args;
}

// Runs the browser to its end; its stdout, or nothing when it failed or hung.
std::optional<std::string> RunChromium(std::vector<std::string> args) {
  ChildProcess browser(args);
  if (!browser.Started()) return std::nullopt;
  const std::optional<int> code = browser.Wait(kBrowserDeadline);
  if (code != 0) {
    ADD_FAILURE() << "chromium ended with " << code.value_or(-1) << ":\n" << browser.Stderr();
    return std::nullopt;
  }
  return browser.Stdout();
}

TEST(StatusBrowser, RenderedPageShowsTheRegisteredClientsAndTheSummary) {
  if (!ChromiumInstalled()) KORVATH_SKIP_MISSING("chromium at " << kChromium);
  const uint16_t statusPort = FreePort();
  Korvath korvath("StatusPort=" + std::to_string(statusPort) + "\n");
  ASSERT_TRUE(korvath.Serving());
  const uint16_t port = korvath.Port();

  // Two of them count as OVT users: the family's application and a number 0.
  const std::vector<std::string> ids = {"pcA(3)ORVOTEC", "pcB(0)Editor", "pcC(9)Viewer <b>&"};
  std::vector<Client> clients(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    std::optional<int> slot;
    testsupport::Eventually([&] { return (slot = clients[i].ConnectAndGreet(port)).has_value(); },
                            kDeadline, 10ms);
    ASSERT_EQ(slot, static_cast<int>(i));
    ASSERT_EQ(clients[i].Request("LIST" + std::to_string(i) + " " + ids[i]), "OK");
  }

  TempDir profile;
  const std::string url = "http://127.0.0.1:" + std::to_string(statusPort) + "/";
  std::vector<std::string> args = PageArgs(profile.Path());
  args.insert(args.end(), {"--dump-dom", url});
  const std::optional<std::string> dom = RunChromium(args);
  ASSERT_TRUE(dom);

  // Set by the script once it has drawn the JSON document: the page follows the server.
  EXPECT_TRUE(std::regex_search(*dom, std::regex("<span id=\"live\">live, updated \\d{4}-")))
      << *dom;
  EXPECT_NE(dom->find("<span id=\"summary\">3 users, 2 OVT users</span>"), std::string::npos)
      << *dom;
  const std::string apps[] = {"ORVOTEC", "Editor", "Viewer &lt;b&gt;&amp;"};
  const std::string names[] = {"pcA", "pcB", "pcC"};
  for (int i = 0; i < 3; ++i) {
    const std::regex row("<tr data-slot=\"" + std::to_string(i) + "\"><td class=\"n\">" +
                         std::to_string(i) + "</td><td[^>]*>" + apps[i] + "</td><td[^>]*>" +
                         names[i] + "</td><td[^>]*>local</td><td[^>]*>127\\.0\\.0\\.1</td>");
    EXPECT_TRUE(std::regex_search(*dom, row)) << "row of slot " << i << " in\n" << *dom;
  }
  EXPECT_EQ(dom->find("<b>&"), std::string::npos);

  if (const char* shot = std::getenv("KORVATH_STATUS_SCREENSHOT")) {
    std::vector<std::string> shotArgs = PageArgs(profile.Path());
    shotArgs.insert(shotArgs.end(), {"--hide-scrollbars", "--window-size=900,640",
                                     std::string("--screenshot=") + shot, url});
    EXPECT_TRUE(RunChromium(shotArgs));
  }
  EXPECT_EQ(korvath.Terminate(), 0);
}

}  // namespace
