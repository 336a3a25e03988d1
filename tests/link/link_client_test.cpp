// The link client operations of the dialog against the real link server, the real request
// server and peers of the test's own, all on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/form_key_dll.h"
#include "link/link_server.h"
#include "platform/ui/application.h"
#include "server/request_server.h"
#include "tests/link/link_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"
#include "util/link_settings.h"
#include "util/log.h"

namespace {

using namespace std::chrono_literals;
using linktest::NoDisplay;
using linktest::Peer;
using linktest::Received;
using linktest::Socket;
using testsupport::Eventually;
using testsupport::Header;

const std::string kSuccess = "Successful connection to server! -> ";
const std::string kUnable = "Unable to connect to server!";

// Log lines written since `from` lines were there, without the time prefix when there is one.
std::vector<std::string> LogSince(size_t from) {
  auto lines = LogLines();
  std::vector<std::string> out;
  for (size_t i = from; i < lines.size(); ++i) {
    std::string l = lines[i];
    if (!l.empty() && l[0] == '[') {
      if (size_t end = l.find("] "); end != std::string::npos) l.erase(0, end + 2);
    }
    out.push_back(l);
  }
  return out;
}

class LinkClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLogFile(dir_.File("Korvath.TXT"), "LOG-FILE Korvath");
    ui::Application::Instance().Reset();
    form = std::make_unique<TFormKeyDll>();
    SetLastReply("");
    SetLinkHost("127.0.0.1");
    form->edtHost.SetText("127.0.0.1");
    server.Start(0);
    LinkPort = server.Port();
    logStart = LogLines().size();
  }
  void TearDown() override {
    form.reset();
    server.Stop();
  }

  static std::vector<std::string> Shown() {
    return ui::Application::Instance().MessageBoxesShown();
  }
  static void ClearShown() { ui::Application::Instance().ClearMessageBoxes(); }
  testsupport::TempDir dir_{"korvath-link"};
  std::unique_ptr<TFormKeyDll> form;
  LinkServer server;
  size_t logStart = 0;
};

TEST_F(LinkClientTest, TestConnAgainstTheLinkServerInEachMode) {
  // Mode 0: one message box, nothing left open.
  EXPECT_TRUE(form->TestConn(0));
  EXPECT_EQ(Shown(), std::vector<std::string>{kSuccess + "Ovt server ready"});
  EXPECT_EQ(LastReply, "Ovt server ready");
  EXPECT_TRUE(form->AnswerOk);
  EXPECT_FALSE(form->ConnectionActive);
  EXPECT_FALSE(form->TCPClientOvt.Connected());
  EXPECT_TRUE(Eventually([&] { return server.ConnectionCount() == 0; }));
  EXPECT_EQ(LogSince(logStart), std::vector<std::string>{});

  // Mode 1: the same text as a log line, no message box.
  ClearShown();
  EXPECT_TRUE(form->TestConn(1));
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(LogSince(logStart), std::vector<std::string>{kSuccess + "Ovt server ready"});
  EXPECT_FALSE(form->ConnectionActive);

  // Mode 2: silence.
  const size_t before = LogLines().size();
  EXPECT_TRUE(form->TestConn(2));
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(LogLines().size(), before);
  EXPECT_FALSE(form->ConnectionActive);
  EXPECT_TRUE(Eventually([&] { return server.ConnectionCount() == 0; }));
}

TEST_F(LinkClientTest, TestConnSendsPresenceCheckThenGoodbye) {
  Received got;
  Peer peer([&](Socket& s) {
    s.SendLine(Header() + "0");
    for (int i = 0; i < 2; ++i) {
      auto line = s.ReadLine();
      if (!line) return;
      got.Add(*line);
      if (i == 0) s.SendLine(Header() + "Ovt server ready");
    }
    got.closedByClient = s.ClosedByPeer();
  });
  LinkPort = peer.Port();
  EXPECT_TRUE(form->TestConn(2));
  peer.Join();
  EXPECT_EQ(got.Payloads(), (std::vector<std::string>{"01", "02 "}));
  EXPECT_TRUE(got.closedByClient);
}

TEST_F(LinkClientTest, TestConnAgainstTheRequestServerReportsOneBlank) {
  NoDisplay display;
  RequestServer requests(display);
  requests.Start(0);
  LinkPort = requests.Port();
  EXPECT_TRUE(form->TestConn(0));
  EXPECT_EQ(Shown(), std::vector<std::string>{kSuccess + " "});
  EXPECT_EQ(LastReply, " ");
  EXPECT_FALSE(form->AnswerOk);
  EXPECT_FALSE(form->ConnectionActive);
  requests.Stop();
}

TEST_F(LinkClientTest, SilentPeerCostsTwoReadTimeOutsAndReportsOneBlank) {
  Peer peer([](Socket& s) {
    while (s.ReadLine(10s)) {
    }
  });
  LinkPort = peer.Port();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(form->TestConn(0));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(Shown(), std::vector<std::string>{kSuccess + " "});
  EXPECT_FALSE(form->ConnectionActive);
  // The greeting and the reply to 01 each wait the full 2000 ms.
  EXPECT_GE(took, 3900ms);
  EXPECT_LT(took, 8000ms);
}

TEST_F(LinkClientTest, UnfinishedLineIsKeptForTheNextRead) {
  form->readTimeoutMs = 300;
  Peer peer([](Socket& s) {
    const std::string greeting = Header() + "0";
    s.SendRaw(greeting.substr(0, 7));  // the client's first read times out on this
    if (!s.ReadLine()) return;         // 01
    s.SendRaw(greeting.substr(7) + "\r\n");
    s.ReadLine();  // goodbye
  });
  LinkPort = peer.Port();
  EXPECT_TRUE(form->TestConn(0));
  // The reply read of 01 completes the greeting that the first read left unfinished.
  EXPECT_EQ(Shown(), std::vector<std::string>{kSuccess + "0"});
}

TEST_F(LinkClientTest, NothingListeningInEachMode) {
  server.Stop();
  LinkPort = testsupport::FreePort();

  EXPECT_FALSE(form->TestConn(0));
  auto log = LogSince(logStart);
  ASSERT_EQ(log.size(), 1u);
  ASSERT_TRUE(log[0].starts_with("ConnectToServer: "));
  const std::string message = log[0].substr(std::string("ConnectToServer: ").size());
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Server connection: " + message, kUnable}));
  EXPECT_FALSE(form->ConnectionActive);

  ClearShown();
  size_t before = LogLines().size();
  EXPECT_FALSE(form->TestConn(1));
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(LogSince(before), std::vector<std::string>{kUnable});

  ClearShown();
  before = LogLines().size();
  EXPECT_FALSE(form->TestConn(2));
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(LogLines().size(), before);
}

TEST_F(LinkClientTest, HostThatNeverAnswersEndsTheConnectAtItsTimeOut) {
  // A listener whose backlog of one is filled: the system drops further connection requests
  // unanswered, as a silent host does.
  testsupport::Listener silent("127.0.0.1", 0, false);
  ASSERT_NE(silent.Port(), 0);
  ASSERT_EQ(::listen(silent.fd(), 0), 0);
  testsupport::LineClient filler;
  ASSERT_TRUE(filler.Connect(silent.Port()));
  LinkPort = silent.Port();
  form->connectTimeoutMs = 500;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(form->TestConn(0));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 4000ms);
  EXPECT_EQ(Shown(),
            (std::vector<std::string>{"Server connection: Connection timed out", kUnable}));
  EXPECT_EQ(LogSince(logStart), std::vector<std::string>{"ConnectToServer: Connection timed out"});
  EXPECT_FALSE(form->ConnectionActive);
}

TEST_F(LinkClientTest, EmptyHostIsAConnectError) {
  form->edtHost.SetText("");
  EXPECT_FALSE(form->TestConn(0));
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_TRUE(Shown()[0].starts_with("Server connection: "));
  EXPECT_EQ(Shown()[1], kUnable);
}

TEST_F(LinkClientTest, HostIsCutToThirtyCharacters) {
  const std::string longHost = "nohost-" + std::string(40, 'a') + ".invalid";
  form->edtHost.SetText(longHost);
  form->TestConn(2);
  EXPECT_EQ(LinkHost, longHost.substr(0, 30));
  EXPECT_EQ(form->TCPClientOvt.host, longHost.substr(0, 30));
}

// A peer that accepts and then drops the connection: the connection was made, so the test
// succeeds; the loss is the one report, in the mode, and nothing is left open.
TEST_F(LinkClientTest, PeerDroppingAfterTheAcceptCountsAsConnected) {
  struct Case {
    const char* name;
    std::function<void(Socket&)> script;
  };
  const Case cases[] = {
      {"drops at once", [](Socket&) {}},
      {"drops after the greeting",
       [](Socket& s) {
         s.SendLine(Header() + "0");
         s.ReadLine();  // 01, then it goes away without a reply
       }},
  };
  for (const Case& c : cases) {
    for (int tp : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(tp));
      ClearShown();
      const size_t before = LogLines().size();
      Peer peer(c.script);
      LinkPort = peer.Port();
      EXPECT_TRUE(form->TestConn(tp));
      peer.Join();
      EXPECT_FALSE(form->ConnectionActive);
      EXPECT_FALSE(form->TCPClientOvt.Connected());
      const auto log = LogSince(before);
      const auto shown = Shown();
      const auto& reports = tp == 0 ? shown : log;
      if (tp == 2) {
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(log.empty());
        continue;
      }
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_NE(reports[0], kUnable);
      EXPECT_FALSE(reports[0].starts_with(kSuccess)) << reports[0];
      if (tp == 0) {
        EXPECT_TRUE(log.empty());
      } else {
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(log[0].starts_with("ConnectToServer: ") || log[0].starts_with("TestConn: "))
            << log[0];
      }
    }
  }

  // The next test connects afresh instead of writing into the dead connection.
  ClearShown();
  LinkPort = server.Port();
  EXPECT_TRUE(form->TestConn(0));
  EXPECT_EQ(Shown(), std::vector<std::string>{kSuccess + "Ovt server ready"});
}

TEST_F(LinkClientTest, SendStrKeepsTheConnectionAndRecoversWhenItIsLost) {
  form->SendStrToServer("hello");
  EXPECT_EQ(LastReply, "ok");
  EXPECT_TRUE(form->ConnectionActive);
  EXPECT_TRUE(Eventually([&] { return server.ConnectionCount() == 1; }));

  // The server goes away under the open connection: the next send reports the loss in a
  // message box and leaves nothing marked active.
  server.Stop();
  form->SendStrToServer("again");
  EXPECT_FALSE(form->ConnectionActive);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_FALSE(Shown()[0].empty());

  // A server back on a port: the next send connects again.
  LinkServer second;
  second.Start(0);
  LinkPort = second.Port();
  SetLastReply("");
  form->SendStrToServer("third");
  EXPECT_EQ(LastReply, "ok");
  EXPECT_TRUE(form->ConnectionActive);
  form->DisconnectServer(2);
  EXPECT_FALSE(form->ConnectionActive);
  EXPECT_TRUE(Eventually([&] { return second.ConnectionCount() == 0; }));
  second.Stop();
}

TEST_F(LinkClientTest, SendMqSendsTheTextThenSaysGoodbye) {
  Received got;
  Peer peer([&](Socket& s) {
    s.SendLine(Header() + "0");
    if (auto l = s.ReadLine()) got.Add(*l);
    s.SendLine(Header() + "ok");
    if (auto l = s.ReadLine()) got.Add(*l);
    got.closedByClient = s.ClosedByPeer();
  });
  LinkPort = peer.Port();
  form->SendMqToServer("abc");
  EXPECT_FALSE(form->ConnectionActive);
  EXPECT_EQ(LastReply, "ok");
  EXPECT_TRUE(Shown().empty());
  peer.Join();
  EXPECT_EQ(got.Payloads(), (std::vector<std::string>{"03Mqabc", "02 "}));
  EXPECT_TRUE(got.closedByClient);
}

TEST_F(LinkClientTest, SendMqWithNothingListening) {
  server.Stop();
  LinkPort = testsupport::FreePort();
  form->SendMqToServer("abc");
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_TRUE(Shown()[0].starts_with("Server connection: "));
  EXPECT_EQ(Shown()[1], "No answer from server");
  auto log = LogSince(logStart);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ("Server connection: " + log[0].substr(std::string("ConnectToServer: ").size()),
            Shown()[0]);
}

TEST_F(LinkClientTest, LastReplyIsCutTo255Characters) {
  Peer peer([](Socket& s) {
    s.SendLine(Header() + std::string(300, 'g'));
    s.ReadLine();
    s.SendLine(Header() + std::string(400, 'r'));
    s.ReadLine();
  });
  LinkPort = peer.Port();
  EXPECT_TRUE(form->TestConn(2));
  EXPECT_EQ(LastReply, std::string(255, 'r'));
}

}  // namespace
