// The log lines of each request, in the order of its steps: the table operations hand their
// lines back and the dispatcher writes them once the table is free, before the reply.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/server_fixture.h"

namespace {

using namespace servertest;

class RequestLog : public ServerTest {
 protected:
  // Waits until the newest lines of the log are `first` and then `second`.
  bool WaitNewest(const std::string& first, const std::string& second) {
    return testsupport::Eventually([&] {
      const std::vector<std::string> newest = LogNewestLines(2);
      return newest.size() == 2 && newest[0].rfind(first, 0) == 0 && newest[1] == second;
    });
  }
};

TEST_F(RequestLog, EachRequestWritesItsLinesInTheOrderOfItsSteps) {
  struct Case {
    const char* request;
    const char* reply;  // "" for a request that ends with its connection closed
    std::vector<std::string> lines;
  };
  // One client after the other on a table that fills as the cases go.
  const Case cases[] = {
      {"LIST5 pc(1)App",
       "OK",
       {"GetNumItm: 5 pc(1)App", "GetNewIdx: 0", "LIST: [0]  ", "ShowListBoxItem: snn=0",
        "CheckConnections"}},
      {"LIST5 pc(1)App",
       "OK",
       {"GetNumItm: 5 pc(1)App", "LIST: [0] host.test ", "ShowListBoxItem: snn=0",
        "CheckConnections"}},
      {"INDX pc(1)App",
       "I1P-1",
       {"GetNumItm:  pc(1)App", "GetNewIdx: 1", "ShowListBoxItem: snn=1"}},
      {"INDX0 pc(1)App", "I0P0", {"GetNumItm: 0 pc(1)App", "ShowListBoxItem: snn=0"}},
      {"MAIN0 H1 S2 M0", "M0", {"GetNumItm: 0 H1 S2 M0", "ShowListBoxItem: snn=0"}},
      {"INFO0 \"h\" \"d\"", "OK", {"GetNumItm: 0 \"h\" \"d\""}},
      {"ERAS0 pc(1)App",
       "OK",
       {"GetNumItm: 0 pc(1)App", "Close existing: [0]", "CheckConnections"}},
      // A request that fails in its table work keeps the lines of the steps it made.
      {"INDX99999999999 x", "", {"GetNumItm: 99999999999 x"}},
  };
  for (const Case& c : cases) {
    auto client = Connect();
    // The connect handler's lines come first; the request's follow them.
    ASSERT_TRUE(WaitNewest("IdTCPServer1Connect: m=", "CheckConnections")) << c.request;
    const size_t before = Log().size();
    client->Send(c.request);
    const std::string reply = client->Line();
    if (*c.reply == '\0') {
      EXPECT_EQ(reply, "<closed>") << c.request;
    } else {
      EXPECT_EQ(Payload(reply).value_or(reply), c.reply) << c.request;
    }
    // ERAS answers first and works after: its lines are waited for.
    ASSERT_TRUE(testsupport::Eventually([&] { return Log().size() >= before + c.lines.size(); }))
        << c.request;
    const std::vector<std::string> log = Log();
    const std::vector<std::string> written(
        log.begin() + static_cast<std::ptrdiff_t>(before),
        log.begin() + static_cast<std::ptrdiff_t>(before + c.lines.size()));
    EXPECT_EQ(written, c.lines) << c.request;
    client.reset();
    ASSERT_TRUE(WaitNewest("IdTCPServer1Disconnect", "CheckConnections")) << c.request;
  }
}

}  // namespace
