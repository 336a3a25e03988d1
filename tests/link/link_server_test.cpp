// The link server on a free loopback port, spoken to with a plain socket.
#include "link/link_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tcp/tcp_server.h"
#include "server/request_server.h"
#include "tests/link/link_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"
#include "util/log.h"
#include "util/notify.h"
#include "util/status_number.h"

namespace {

using namespace std::chrono_literals;
using linktest::NoDisplay;
using linktest::Socket;
using testsupport::Eventually;
using testsupport::Header;

// The payload of a reply, after checking that it carries a valid header of its own.
std::string Payload(const std::optional<std::string>& line) {
  return testsupport::PayloadOrMarker(line);
}

size_t CountLines(const std::string& text) {
  const auto lines = LogLines();
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.size() >= text.size() && l.compare(l.size() - text.size(), text.size(), text) == 0;
  }));
}

class LinkServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLogFile(dir_.File("Korvath.TXT"), "LOG-FILE Korvath");
    StatusNumber.store(0);
    server.Start(0);
    ASSERT_TRUE(server.Active());
    ASSERT_NE(server.Port(), 0);
  }

  // A connection whose greeting has been read and checked.
  std::unique_ptr<Socket> Connect() {
    auto s = std::make_unique<Socket>(server.Port());
    EXPECT_EQ(Payload(s->ReadLine()), "0");
    return s;
  }

  // Sends a headed command and gives the payload of the reply.
  static std::string Ask(Socket& s, const std::string& command) {
    s.SendLine(Header() + command);
    return Payload(s.ReadLine());
  }

  testsupport::TempDir dir_{"korvath-link"};
  LinkServer server;
};

TEST_F(LinkServerTest, GreetsBeforeAnythingIsSent) {
  Socket s(server.Port());
  auto greeting = s.ReadLine();
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->size(), 13u);
  EXPECT_EQ(Payload(greeting), "0");
  // The greeting is one line and nothing follows it unasked.
  EXPECT_FALSE(s.ReadLine(200ms));
}

TEST_F(LinkServerTest, CommandTableOnOneConnection) {
  StatusNumber.store(77);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"01", "Ovt server ready"},
      {"01 and any text after it", "Ovt server ready"},
      {"1x", "Ovt server ready"},
      {" 1", "Ovt server ready"},
      {"03", "ok"},
      {"03whatever the text", "ok"},
      {"10", "77"},
      {"10ignored", "77"},
      {"$A", "77"},  // hexadecimal 10
      {"00", "?"},
      {"04", "?"},
      {"05", "?"},
      {"06", "?"},
      {"07", "?"},
      {"11", "?"},
      {"99", "?"},
      {"-1", "?"},
      {"ab", "?"},
  };
  auto s = Connect();
  for (const auto& [command, reply] : cases) {
    EXPECT_EQ(Ask(*s, command), reply) << "command " << command;
  }
  EXPECT_EQ(StatusNumber.load(), 77u);
}

TEST_F(LinkServerTest, BadHeaderOrShortLineGetsWCAndTheConnectionGoesOn) {
  const std::string header = Header();
  std::string wrongCode = header;
  wrongCode[11] = wrongCode[11] == '0' ? '1' : '0';
  const std::vector<std::string> lines = {
      header,            // twelve characters, nothing after the header
      header + "1",      // thirteen
      "01",              // no header at all
      "hello",           // shorter than a header
      wrongCode + "01",  // code does not match its leading part
      "ABCDEF" + testsupport::Code6("ABCDEF").substr(0, 5) + "X01",
  };
  auto s = Connect();
  for (const auto& line : lines) {
    s->SendLine(line);
    EXPECT_EQ(Payload(s->ReadLine()), "WC") << "line " << line;
    // The check belongs to that one line: the next headed command is served normally.
    EXPECT_EQ(Ask(*s, "01"), "Ovt server ready") << "after " << line;
  }
  // A leading part of letters is accepted when its code matches.
  s->SendLine("ABCDEF" + testsupport::Code6("ABCDEF") + "01");
  EXPECT_EQ(Payload(s->ReadLine()), "Ovt server ready");
}

TEST_F(LinkServerTest, BareCommandFailsAfterAcceptedLineOnAnotherConnection) {
  auto a = Connect();
  auto b = Connect();
  EXPECT_EQ(Ask(*a, "01"), "Ovt server ready");
  b->SendLine("01");
  EXPECT_EQ(Payload(b->ReadLine()), "WC");
  a->SendLine("01");
  EXPECT_EQ(Payload(a->ReadLine()), "WC");
}

TEST_F(LinkServerTest, Command09SetsTheStatusNumber) {
  auto s = Connect();
  StatusNumber.store(5);
  EXPECT_EQ(Ask(*s, "09"), "0");
  EXPECT_EQ(StatusNumber.load(), 0u);
  EXPECT_EQ(Ask(*s, "0912"), "12");
  EXPECT_EQ(Ask(*s, "09-1"), "4294967295");
  EXPECT_EQ(StatusNumber.load(), 4294967295u);
  EXPECT_EQ(Ask(*s, "10"), "4294967295");
  EXPECT_EQ(Ask(*s, "09  +42"), "42");
  EXPECT_EQ(Ask(*s, "09$FFFFFFFF"), "4294967295");
  EXPECT_EQ(Ask(*s, "090x10"), "16");
  EXPECT_EQ(Ask(*s, "09-2147483648"), "2147483648");
}

TEST_F(LinkServerTest, Command09WithBadIntegerClosesWithoutReplyAndKeepsTheNumber) {
  const std::vector<std::string> arguments = {"12 ",         "abc",        "1a", "2147483648",
                                              "-2147483649", "$100000000", "+",  "1 2"};
  for (const auto& arg : arguments) {
    StatusNumber.store(31);
    auto s = Connect();
    s->SendLine(Header() + "09" + arg);
    EXPECT_TRUE(s->ClosedByPeer()) << "argument '" << arg << "' got: " << s->Unread();
    EXPECT_EQ(StatusNumber.load(), 31u) << "argument '" << arg << "'";
  }
  // The server goes on serving new connections.
  auto s = Connect();
  EXPECT_EQ(Ask(*s, "10"), "31");
}

TEST_F(LinkServerTest, Command02ClosesSilentlyAnd08ClosesAndLogsDisconnect) {
  const size_t before = CountLines("Disconnect");
  auto a = Connect();
  a->SendLine(Header() + "02 ");
  EXPECT_TRUE(a->ClosedByPeer());

  auto b = Connect();
  b->SendLine(Header() + "08");
  EXPECT_TRUE(b->ClosedByPeer());
  // Logged after the close; the 02 before it logged nothing.
  EXPECT_TRUE(Eventually([&] { return CountLines("Disconnect") > before; }));
  EXPECT_EQ(CountLines("Disconnect"), before + 1);
  EXPECT_TRUE(Eventually([&] { return server.ConnectionCount() == 0; }));
}

TEST_F(LinkServerTest, OverlongLineEndsTheConnection) {
  auto s = Connect();
  s->SendLine(Header() + "01" + std::string(17000, 'x'));
  EXPECT_TRUE(s->ClosedByPeer());
  auto t = Connect();
  EXPECT_EQ(Ask(*t, "01"), "Ovt server ready");
}

// Connections served at the same time keep their lines, header checks and replies apart.
TEST_F(LinkServerTest, ConcurrentConnectionsKeepTheirLinesApart) {
  constexpr int kConnections = 8;
  constexpr int kRounds = 40;
  std::vector<std::string> failures(kConnections);
  std::vector<std::thread> threads;
  for (int t = 0; t < kConnections; ++t) {
    threads.emplace_back([&, t, &failure = failures[static_cast<size_t>(t)]] {
      Socket s(server.Port());
      if (Payload(s.ReadLine()) != "0") {
        failure = "no greeting";
        return;
      }
      for (int i = 0; i < kRounds; ++i) {
        const bool good = (i + t) % 2 == 0;
        s.SendLine(good ? Header() + "01" : "01");
        const std::string want = good ? "Ovt server ready" : "WC";
        const std::string got = Payload(s.ReadLine());
        if (got != want) {
          failure = "round " + std::to_string(i) + ": " + got;
          return;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "connection " << t;
}

TEST_F(LinkServerTest, Command03NotifiesTheMainWindowAfterItsReply) {
  linktest::PostRecorder rec;
  SetMainWindowTarget(&rec);
  auto s = Connect();
  EXPECT_EQ(Ask(*s, "03Mqabc"), "ok");
  EXPECT_TRUE(Eventually([&] { return !rec.Posted().empty(); }));
  // Only 03 notifies.
  EXPECT_EQ(Ask(*s, "01"), "Ovt server ready");
  EXPECT_EQ(Ask(*s, "10"), "0");
  SetMainWindowTarget(nullptr);
  const std::vector<std::pair<uint32_t, int32_t>> want = {{0u, 82}};
  EXPECT_EQ(rec.Posted(), want);
}

TEST_F(LinkServerTest, StatusNumberIsSharedWithTheRequestServer) {
  NoDisplay display;
  RequestServer requests(display);
  requests.Start(0);
  ASSERT_TRUE(requests.Active());

  auto link = Connect();
  EXPECT_EQ(Ask(*link, "09-1"), "4294967295");

  Socket req(requests.Port());
  ASSERT_TRUE(req.ReadLine());  // the request server's greeting
  req.SendLine(Header() + "stin");
  EXPECT_EQ(Payload(req.ReadLine()), "4294967295");

  req.SendLine(Header() + "stou123");
  EXPECT_EQ(Payload(req.ReadLine()), "123");
  EXPECT_EQ(Ask(*link, "10"), "123");
  requests.Stop();
}

// The link server keeps the same bounds as the request server: its limit and AllowFrom.
TEST_F(LinkServerTest, KeepsTheConnectionLimitAndAllowFromItIsGiven) {
  platform::tcp::TcpServerLimits limits;
  limits.maxConnections = 1;
  server.Stop();
  server.SetLimits(limits);
  server.Start(0);
  auto first = Connect();
  Socket over(server.Port());
  EXPECT_TRUE(over.ClosedByPeer(1s));
  EXPECT_EQ(over.Unread(), "");
  EXPECT_EQ(Ask(*first, "01"), "Ovt server ready");
  EXPECT_EQ(server.Stats().refusedLimit.load(), 1u);

  limits.maxConnections = 10;
  limits.allowFrom = platform::tcp::AddressFilter::Parse("10.0.0.0/8");
  server.Stop();
  server.SetLimits(limits);
  server.Start(0);
  Socket outsider(server.Port());
  EXPECT_TRUE(outsider.ClosedByPeer(1s));
  EXPECT_EQ(server.Stats().refusedFilter.load(), 1u);
}

}  // namespace
