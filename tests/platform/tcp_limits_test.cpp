// The bounds a server keeps against its peers: open connections, AllowFrom, a line that never
// ends, a reply nobody reads.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp/tcp_server.h"
#include "tests/platform/tcp_test_support.h"

namespace {

using namespace std::chrono_literals;
using platform::tcp::AddressFilter;
using platform::tcp::Connection;
using platform::tcp::TcpServerLimits;
using tcptest::EchoServer;
using tcptest::HasIPv6Loopback;
using tcptest::RawClient;

// A refused connection is closed at once: well within this, and before any greeting.
constexpr std::chrono::milliseconds kAtOnce{1000};

bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// The refusals counted by the report lines so far.
uint64_t ReportedRefusals(const std::vector<std::string>& lines) {
  uint64_t n = 0;
  for (const std::string& l : lines) {
    const std::string lead = "TcpServer: refused ";
    const size_t at = l.find(lead);
    if (at != std::string::npos) n += std::stoull(l.substr(at + lead.size()));
  }
  return n;
}

TEST(TcpServerLimits, OverTheLimitANewConnectionIsClosedAtOnceWhileTheOthersAreServed) {
  TcpServerLimits limits;
  limits.maxConnections = 2;
  EchoServer s({}, limits);
  EXPECT_EQ(s.server->EffectiveMaxConnections(), 2u);
  RawClient a = s.Client();
  RawClient b = s.Client();
  ASSERT_TRUE(tcptest::Eventually([&] { return s.server->ConnectionCount() == 2; }));

  for (int i = 0; i < 3; ++i) {
    RawClient over;
    ASSERT_TRUE(over.Connect("127.0.0.1", s.Port()));
    EXPECT_TRUE(over.ClosedByPeer(kAtOnce)) << "refusal " << i;
    EXPECT_EQ(over.Unread(), "") << "a refused connection gets no greeting";
  }
  // The clients at the limit go on being served.
  ASSERT_TRUE(a.SendRaw("still here\n"));
  EXPECT_EQ(a.ReadLine(), "[still here]");
  ASSERT_TRUE(b.SendRaw("me too\n"));
  EXPECT_EQ(b.ReadLine(), "[me too]");
  EXPECT_EQ(s.events.Count("connect"), 2u) << "no handler runs for a refused connection";
  EXPECT_EQ(s.server->Stats().refusedLimit.load(), 3u);

  // The refusals are reported with their counts within about a second.
  ASSERT_TRUE(s.logs.Wait([](const auto& l) { return ReportedRefusals(l) == 3; }, 5s))
      << ::testing::PrintToString(s.logs.Events());
  EXPECT_TRUE(AnyContains(s.logs.Events(), "over the limit of 2 open connections"));

  // A place that comes free is taken by the next client.
  a.Close();
  ASSERT_TRUE(tcptest::Eventually([&] { return s.server->ConnectionCount() == 1; }));
  RawClient next = s.Client();
  ASSERT_TRUE(next.SendRaw("in\n"));
  EXPECT_EQ(next.ReadLine(), "[in]");
}

TEST(TcpServerLimits, RefusalsAreLoggedAtMostOnceASecond) {
  TcpServerLimits limits;
  limits.maxConnections = 1;
  EchoServer s({}, limits);
  RawClient holder = s.Client();
  const auto start = tcptest::Clock::now();
  constexpr int kRefused = 200;
  for (int i = 0; i < kRefused; ++i) {
    RawClient over;
    ASSERT_TRUE(over.Connect("127.0.0.1", s.Port()));
    ASSERT_TRUE(over.ClosedByPeer(kAtOnce)) << i;
  }
  ASSERT_TRUE(tcptest::Eventually([&] { return s.server->Stats().refusedLimit == kRefused; }));
  // Every refusal is in the counts of the reports, and there are no more reports than seconds.
  ASSERT_TRUE(s.logs.Wait([](const auto& l) { return ReportedRefusals(l) == kRefused; }, 5s))
      << ReportedRefusals(s.logs.Events());
  size_t reports = 0;
  for (const std::string& l : s.logs.Events()) reports += l.find("refused") != std::string::npos;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(tcptest::Clock::now() - start).count();
  EXPECT_LE(reports, static_cast<size_t>(seconds) + 1);
}

TEST(TcpServerLimits, AllowFromAdmitsOnlyTheListedPeers) {
  const bool v6 = HasIPv6Loopback();
  struct Case {
    const char* allowFrom;
    bool refuseAll;
    bool admitsV4;
    bool admitsV6;
  };
  const std::vector<Case> cases = {
      {"", false, true, true},
      {"::1", false, false, true},
      {"127.0.0.0/8", false, true, false},
      {"10.0.0.0/8, ::1 127.0.0.1", false, true, true},
      {"192.168.0.0/16", false, false, false},
      {"", true, false, false},  // a list that could not be read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("AllowFrom '") + c.allowFrom + "'" + (c.refuseAll ? ", bad" : ""));
    TcpServerLimits limits;
    limits.allowFrom = AddressFilter::Parse(c.allowFrom);
    limits.refuseAll = c.refuseAll;
    EchoServer s({}, limits);
    uint64_t refused = 0;
    for (const auto& [address, admitted] :
         {std::pair{"127.0.0.1", c.admitsV4}, std::pair{"::1", c.admitsV6}}) {
      if (std::string(address) == "::1" && !v6) continue;
      SCOPED_TRACE(address);
      RawClient client;
      ASSERT_TRUE(client.Connect(address, s.Port()));
      if (admitted) {
        EXPECT_EQ(client.ReadLine(), "hi");
        ASSERT_TRUE(client.SendRaw("x\n"));
        EXPECT_EQ(client.ReadLine(), "[x]");
      } else {
        EXPECT_TRUE(client.ClosedByPeer(kAtOnce));
        EXPECT_EQ(client.Unread(), "");
        ++refused;
      }
    }
    EXPECT_EQ(s.server->Stats().refusedFilter.load(), refused);
    if (refused > 0) {
      EXPECT_TRUE(s.logs.Wait(
          [](const auto& l) { return AnyContains(l, "not admitted by AllowFrom"); }, 5s));
    }
  }
}

TEST(TcpServerLimits, ABegunLineMustEndInTimeWhileAnIdleConnectionStaysOpen) {
  TcpServerLimits limits;
  limits.lineTimeout = 600ms;
  EchoServer s({}, limits);
  RawClient idle = s.Client();
  RawClient stalled = s.Client();
  RawClient steady = s.Client();
  RawClient halfAfterWhole = s.Client();
  const auto start = tcptest::Clock::now();

  ASSERT_TRUE(stalled.SendRaw("never ends"));
  ASSERT_TRUE(halfAfterWhole.SendRaw("whole\nhalf"));
  EXPECT_EQ(halfAfterWhole.ReadLine(), "[whole]");
  // A line that arrives in pieces, but whole within the time, is served.
  for (const char* piece : {"one ", "line ", "in time\n"}) {
    ASSERT_TRUE(steady.SendRaw(piece));
    std::this_thread::sleep_for(100ms);  // the peer's pace, not a wait for the server
  }
  EXPECT_EQ(steady.ReadLine(), "[one line in time]");

  EXPECT_TRUE(stalled.WaitClosed(5s));
  EXPECT_TRUE(halfAfterWhole.WaitClosed(5s));
  const auto took = tcptest::Clock::now() - start;
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 5s);  // the time-out, not the default of 30 s
  EXPECT_EQ(s.server->Stats().lineTimeouts.load(), 2u);
  EXPECT_TRUE(
      s.logs.Wait([](const auto& l) { return AnyContains(l, "did not end within 600 ms"); }));

  // Idle between lines for several times the line time: still open, still served.
  EXPECT_FALSE(idle.WaitClosed(1500ms));
  ASSERT_TRUE(idle.SendRaw("later\n"));
  EXPECT_EQ(idle.ReadLine(), "[later]");
  ASSERT_TRUE(steady.SendRaw("again\n"));
  EXPECT_EQ(steady.ReadLine(), "[again]");
}

TEST(TcpServerLimits, AReplyNobodyReadsClosesTheConnection) {
  TcpServerLimits limits;
  limits.writeTimeout = 500ms;
  tcptest::Recorder writes;
  EchoServer s(
      [&](Connection& c, const std::string& line) {
        if (line != "flood") {
          c.WriteLine("[" + line + "]");
          return;
        }
        // Writes until the peer's window and the send buffer are full and the time runs out.
        const std::string chunk(16000, 'r');
        int written = 0;
        while (written < 100000 && c.WriteLine(chunk)) ++written;
        writes.Add(written < 100000 ? "gave up" : "wrote all");
      },
      limits);
  RawClient reader = s.Client();
  RawClient deaf = s.Client();
  // The socket's receive buffer is kept small, so that little fills it.
  int small = 4096;
  ::setsockopt(deaf.fd(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small),
               sizeof small);
  ASSERT_TRUE(deaf.SendRaw("flood\n"));
  ASSERT_TRUE(writes.WaitCount("gave up", 1, 30s));
  EXPECT_EQ(s.server->Stats().writeTimeouts.load(), 1u);
  EXPECT_TRUE(s.events.WaitCount("disconnect", 1));
  EXPECT_TRUE(s.logs.Wait(
      [](const auto& l) { return AnyContains(l, "could not be written within 500 ms"); }));
  // Another client is served all the while.
  ASSERT_TRUE(reader.SendRaw("fine\n"));
  EXPECT_TRUE(reader.ReadLine() == "[fine]");
  EXPECT_TRUE(tcptest::Eventually([&] { return s.server->ConnectionCount() == 1; }));
}

}  // namespace
