/*
 * Drives the TCP server over real loopback sockets and checks how it cuts and folds lines, when
 * its handlers run, how it stops and restarts, and what it reports about peers and failures. Most
 * tests build an EchoServer, which listens on a port the system picks, and talk to it through
 * RawClient, whose replies show what the server sent. Handlers run on connection threads, so what
 * they record goes through a Recorder or a mutex, and the tests wait on those events instead of
 * sleeping. An event that must not happen is counted only after a later one, such as the
 * disconnect, has been seen.
 */
#include "platform/tcp/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/sys/sys.h"
#include "platform/tcp/address_text.h"
#include "tests/platform/tcp_test_support.h"
#include "tests/support/missing.h"

namespace {

using namespace std::chrono_literals;
using platform::tcp::Connection;
using platform::tcp::kMaxLineLength;
using platform::tcp::ServerHandlers;
using platform::tcp::TcpError;
using platform::tcp::TcpServer;
using tcptest::EchoServer;
using tcptest::RawClient;
using tcptest::Recorder;

TEST(TcpServerFraming, LinesAreCutAtLfAndFoldedToSevenBits) {
  struct Case {
    const char* name;
    std::string sent;
    std::vector<std::string> echoed;
  };
  // Folding works byte by byte, not by character: the two UTF-8 bytes c3 a9 become two question
  // marks. Only one CR directly before the LF belongs to the line end, so of "\r\r\n" the first CR
  // stays in the text.
  const std::vector<Case> cases = {
      {"CR LF", "abc\r\n", {"[abc]"}},
      {"bare LF", "abc\n", {"[abc]"}},
      {"empty line", "\r\n", {"[]"}},
      {"only the CR before LF goes", "a\rb\r\r\n", {"[a\rb\r]"}},
      {"bytes above 127", "caf\xc3\xa9 \x80\xff\n", {"[caf?? ??]"}},
      {"several lines in one packet", "one\ntwo\r\nthree\n", {"[one]", "[two]", "[three]"}},
  };
  EchoServer s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own connection, so bytes left over from one cannot run into the next.
    // Client() has already read the greeting, so the first line read below is an echo.
    RawClient client = s.Client();
    ASSERT_TRUE(client.SendRaw(c.sent));
    for (const std::string& want : c.echoed) EXPECT_EQ(client.ReadLine(), want);
  }
}

TEST(TcpServerFraming, LineArrivingByteByByteIsAssembled) {
  EchoServer s;
  RawClient client = s.Client();
  // One send per byte means the server has to keep the begun line from one read to the next.
  for (char ch : std::string("slow line\r\n")) ASSERT_TRUE(client.SendRaw(std::string(1, ch)));
  EXPECT_EQ(client.ReadLine(), "[slow line]");
}

TEST(TcpServerFraming, WrittenTextIsFoldedAndEndsWithCrLf) {
  EchoServer s([](Connection& c, const std::string&) {
    c.WriteLine("gr\xc3\xbc\xc3\x9f");
    c.Close();
  });
  RawClient client = s.Client();
  ASSERT_TRUE(client.SendRaw("x\n"));
  EXPECT_TRUE(client.WaitClosed());
  // Unread gives the raw bytes, so the CR LF itself is compared here.
  EXPECT_EQ(client.Unread(), "gr????\r\n");
}

TEST(TcpServerFraming, LongestLineIsAcceptedAndOneMoreEndsTheConnection) {
  // Answers with the length only, so that a reply stays short however long the line was.
  EchoServer s([](Connection& c, const std::string& line) {
    c.WriteLine("len " + std::to_string(line.size()));
  });
  {
    RawClient client = s.Client();
    // The line end does not count towards the limit: here 16385 bytes come before the LF, the last
    // of them the CR, and the line is still accepted with 16384.
    ASSERT_TRUE(client.SendRaw(std::string(kMaxLineLength, 'a') + "\r\n"));
    EXPECT_EQ(client.ReadLine(), "len 16384");
    ASSERT_TRUE(client.SendRaw(std::string(kMaxLineLength, 'b') + "\n"));
    EXPECT_EQ(client.ReadLine(), "len 16384");
  }
  {
    RawClient client = s.Client();
    // The result of the send is not checked, because the server may close while bytes are still on
    // their way.
    client.SendRaw(std::string(kMaxLineLength + 1, 'c') + "\n");
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Unread(), "");
  }
  {
    // The limit strikes while the line is still arriving, without waiting for its LF.
    RawClient client = s.Client();
    // 16386 bytes are one more than the longest line and its CR can take, so nothing that follows
    // could still make this line valid.
    client.SendRaw(std::string(kMaxLineLength + 2, 'd'));
    EXPECT_TRUE(client.WaitClosed());
  }
  EXPECT_TRUE(s.events.WaitCount("disconnect", 3));
  // EchoServer records a line before it calls the handler, so a count of zero after all three
  // disconnects shows that the overlong line was never handed over.
  EXPECT_EQ(s.events.Count("line:" + std::string(kMaxLineLength + 1, 'c')), 0u);
}

TEST(TcpServerHandlers, ConnectExecuteDisconnectRunInOrderOnOneThread) {
  std::mutex mu;
  std::vector<std::thread::id> threads;
  Recorder events;
  ServerHandlers h;
  // The thread id is stored before the event is added, so whoever has waited for an event also
  // finds its id in the list.
  auto note = [&](const std::string& what) {
    {
      std::lock_guard lock(mu);
      threads.push_back(std::this_thread::get_id());
    }
    events.Add(what);
  };
  h.onConnect = [&](Connection& c) {
    note("connect");
    c.WriteLine("hi");
  };
  // Runs again after each line. When the client is gone the read fails, which gives the one
  // "execute-ended" before the disconnect.
  h.onExecute = [&](Connection& c) {
    std::string line;
    note(c.ReadLine(line) ? "execute:" + line : "execute-ended");
  };
  // Connected() is written as 0 or 1, so "disconnect:0" says that the connection already counts as
  // closed when this handler runs.
  h.onDisconnect = [&](Connection& c) { note("disconnect:" + std::to_string(c.Connected())); };
  // Declared after the mutex, the id list and the recorder, so it is destroyed before them, while
  // what its handlers refer to still exists.
  TcpServer server(h);
  server.Start(0);
  {
    RawClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    ASSERT_EQ(client.ReadLine(), "hi");
    ASSERT_TRUE(client.SendRaw("a\nb\n"));
    // The handler sends no reply to a line, so the event is the only sign that both were read
    // before the end of this block closes the client.
    ASSERT_TRUE(events.WaitCount("execute:b", 1));
  }
  ASSERT_TRUE(events.WaitCount("disconnect:0", 1));
  EXPECT_EQ(events.Events(), (std::vector<std::string>{"connect", "execute:a", "execute:b",
                                                       "execute-ended", "disconnect:0"}));
  std::lock_guard lock(mu);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

// One way for a handler to fail. throwNonStd matters only for the execute handler; the connect
// handler throws a std::runtime_error whenever it throws.
struct ThrowCase {
  const char* name;
  bool throwInConnect;
  bool throwNonStd;
};

// Handlers that greet with "hi" and answer "ok", except that they throw where `c` says: in the
// connect handler, or on the line "boom" (a std::exception or, with throwNonStd, an int).
ServerHandlers ThrowingHandlers(const ThrowCase& c, Recorder& events, Recorder& logs) {
  ServerHandlers h;
  // The case is copied into the handlers, but the recorders are held by reference, so the caller
  // must keep both alive longer than the server.
  h.onConnect = [&events, c](Connection& conn) {
    events.Add("connect");
    if (c.throwInConnect) throw std::runtime_error("refused at connect");
    conn.WriteLine("hi");
  };
  h.onExecute = [&events, c](Connection& conn) {
    std::string line;
    if (!conn.ReadLine(line)) return;
    events.Add("line:" + line);
    if (line == "boom") {
      if (c.throwNonStd) throw 42;
      throw std::runtime_error("bad request");
    }
    conn.WriteLine("ok");
  };
  h.onDisconnect = [&events](Connection&) { events.Add("disconnect"); };
  h.log = [&logs](const std::string& text) { logs.Add(text); };
  return h;
}

TEST(TcpServerHandlers, ExceptionInAHandlerClosesTheConnectionAndIsLogged) {
  using Case = ThrowCase;
  for (const Case& c : {Case{"execute, std::exception", false, false},
                        Case{"execute, other type", false, true}, Case{"connect", true, false}}) {
    SCOPED_TRACE(c.name);
    Recorder events;
    Recorder logs;
    TcpServer server(ThrowingHandlers(c, events, logs));
    server.Start(0);

    RawClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", server.Port()));
    if (!c.throwInConnect) {
      ASSERT_EQ(client.ReadLine(), "hi");
      // All three lines go out in one send, so "never" may already have reached the server when
      // "boom" throws. It must be dropped with the connection, not served.
      ASSERT_TRUE(client.SendRaw("fine\nboom\nnever\n"));
      EXPECT_EQ(client.ReadLine(), "ok");
    }
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Unread(), "");
    // The disconnect handler runs even when the connect handler threw, so cleanup placed there is
    // not skipped.
    ASSERT_TRUE(events.WaitCount("disconnect", 1));
    EXPECT_EQ(events.Count("line:never"), 0u);
    ASSERT_TRUE(logs.Wait([](const auto& l) { return !l.empty(); }));
    // An int carries no message, so for that case it is enough that something was logged.
    if (!c.throwNonStd) {
      EXPECT_NE(logs.Events().front().find(c.throwInConnect ? "refused at connect" : "bad request"),
                std::string::npos)
          << logs.Events().front();
    }
    // The server itself goes on serving.
    RawClient next;
    ASSERT_TRUE(next.Connect("127.0.0.1", server.Port()));
    if (c.throwInConnect) {
      EXPECT_TRUE(next.WaitClosed());
    } else {
      EXPECT_EQ(next.ReadLine(), "hi");
    }
    next.Close();
    server.Stop();
    // No wait is needed: Stop returns only after the disconnect handlers have run, one for each of
    // the two clients.
    EXPECT_EQ(events.Count("disconnect"), 2u);
  }
}

TEST(TcpServerHandlers, HandlerMayCloseItsOwnConnectionAfterReplying) {
  EchoServer s([](Connection& c, const std::string&) {
    c.WriteLine("bye");
    c.Close();
    c.Close();  // twice is harmless
    // Both calls report failure after Close, although the line "queued" was sent along with "quit"
    // and may be waiting to be read.
    EXPECT_FALSE(c.WriteLine("after close"));
    std::string line;
    EXPECT_FALSE(c.ReadLine(line));
  });
  RawClient client = s.Client();
  ASSERT_TRUE(client.SendRaw("quit\nqueued\n"));
  EXPECT_EQ(client.ReadLine(), "bye");
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(client.Unread(), "");
  EXPECT_TRUE(s.events.WaitCount("disconnect", 1));
  EXPECT_EQ(s.events.Count("line:queued"), 0u);
}

TEST(TcpServerLifecycle, StopClosesEveryConnectionAndRunsEachDisconnectOnce) {
  EchoServer s;
  std::vector<RawClient> clients;
  // Clients 0 and 4 stay silent after the greeting, 1 is left idle after a whole line, 2 is inside
  // its second line and 3 inside its first.
  for (int i = 0; i < 5; ++i) clients.push_back(s.Client());
  // Each way a connection's thread can be reading when Stop comes: nothing sent yet, idle after
  // a whole line (the read that waits as long as the peer likes), inside a begun line.
  ASSERT_TRUE(clients[1].SendRaw("one\n"));
  EXPECT_EQ(clients[1].ReadLine(), "[one]");
  ASSERT_TRUE(clients[2].SendRaw("two\nthr"));
  EXPECT_EQ(clients[2].ReadLine(), "[two]");
  ASSERT_TRUE(clients[3].SendRaw("half a line"));
  ASSERT_TRUE(tcptest::Eventually([&] { return s.server->ConnectionCount() == 5; }));
  ASSERT_TRUE(s.events.WaitCount("line:two", 1));
  const auto start = tcptest::Clock::now();
  s.server->Stop();
  EXPECT_LT(tcptest::Clock::now() - start, 5s);  // woken, not left to the line time-out (30 s)
  // Stop returns only when every disconnect handler has run.
  EXPECT_EQ(s.events.Count("disconnect"), 5u);
  EXPECT_EQ(s.server->ConnectionCount(), 0u);
  EXPECT_FALSE(s.server->Active());
  for (RawClient& c : clients) EXPECT_TRUE(c.WaitClosed());
  s.server->Stop();  // stopping a stopped server changes nothing
  EXPECT_EQ(s.events.Count("disconnect"), 5u);
}

TEST(TcpServerLifecycle, AHandlerMayStopItsOwnServer) {
  // Filled in only after the EchoServer constructor has started the server, and read on a
  // connection thread, hence atomic. No line is sent before it is set, so the handler does not see
  // null.
  std::atomic<TcpServer*> self{nullptr};
  EchoServer s([&](Connection& c, const std::string&) {
    c.WriteLine("stopping");
    self.load()->Stop();
  });
  self = s.server.get();
  RawClient other = s.Client();
  RawClient stopper = s.Client();
  ASSERT_TRUE(stopper.SendRaw("stop\n"));
  EXPECT_EQ(stopper.ReadLine(), "stopping");
  EXPECT_TRUE(stopper.WaitClosed());
  EXPECT_TRUE(other.WaitClosed());
  // Stop was called from inside a handler here, so the test waits for both disconnects instead of
  // expecting them to be over already.
  EXPECT_TRUE(s.events.WaitCount("disconnect", 2));
  EXPECT_FALSE(s.server->Active());
  s.server->Start(0);  // and it can be started again
  s.Client();
}

TEST(TcpServerLifecycle, RestartsAtOnceOnTheSameAndOnAnotherPort) {
  EchoServer s;
  const uint16_t port = s.Port();
  {
    RawClient c = s.Client();  // leaves the server side of it in TIME_WAIT after Stop
    ASSERT_TRUE(c.SendRaw("x\n"));
    ASSERT_EQ(c.ReadLine(), "[x]");
  }
  s.server->Stop();
  s.server->Start(port);
  EXPECT_TRUE(s.server->Active());
  EXPECT_EQ(s.Port(), port);
  // The call is a check in itself: Client() expects to connect and to read the greeting.
  s.Client();
  // Start on an active server restarts it.
  {
    RawClient open = s.Client();
    s.server->Start(port);
    EXPECT_TRUE(open.WaitClosed());
  }
  s.Client();
  s.server->Start(0);
  // With port 0 the system chooses, and it may choose any free port, so the test asks only that
  // Port() reports a real one.
  EXPECT_NE(s.Port(), 0);
  s.Client();
}

TEST(TcpServerLifecycle, PortInUseThrowsAReadableErrorAndLeavesTheServerStopped) {
  EchoServer first;
  ServerHandlers h;
  TcpServer second(h);
  try {
    second.Start(first.Port());
    FAIL() << "Start on a port in use did not throw";
  } catch (const TcpError& e) {
    const std::string message = e.what();
    // The message must name both the step that failed and the system's reason for it.
    EXPECT_NE(message.find("Could not bind socket"), std::string::npos) << message;
    EXPECT_NE(message.find("Address already in use"), std::string::npos) << message;
  }
  EXPECT_FALSE(second.Active());
  first.Client();  // the first server is untouched
}

TEST(TcpServerAddresses, PeerIpIsDottedForIPv4AndMappedPeers) {
  std::mutex mu;
  std::vector<std::string> peers;
  EchoServer s([&](Connection& c, const std::string&) {
    {
      std::lock_guard lock(mu);
      peers.push_back(c.PeerIP());
    }
    c.WriteLine(c.PeerIP());
  });
  RawClient v4 = s.Client("127.0.0.1");
  ASSERT_TRUE(v4.SendRaw("who\n"));
  EXPECT_EQ(v4.ReadLine(), "127.0.0.1");

  RawClient mapped;
  // Connects by hand, since Client() would record a failure where a machine without such addresses
  // should only skip the test. The greeting is then read below.
  if (!mapped.Connect("::ffff:127.0.0.1", s.Port())) {
#ifdef _WIN32
    GTEST_SKIP() << "wine connects to no IPv4-mapped IPv6 address";
#else
    KORVATH_SKIP_MISSING("IPv6 sockets");
#endif
  }
  ASSERT_EQ(mapped.ReadLine(), "hi");
  ASSERT_TRUE(mapped.SendRaw("who\n"));
  EXPECT_EQ(mapped.ReadLine(), "127.0.0.1");
}

TEST(TcpServerAddresses, AddressTextOfEachFamily) {
  // AddressText is called directly on filled-in structures, so no network is needed. Only the
  // mapped form turns into dotted text; the link-local address keeps its IPv6 spelling.
  sockaddr_in6 mapped{};
  mapped.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:192.168.1.20", &mapped.sin6_addr);
  EXPECT_EQ(platform::tcp::detail::AddressText(reinterpret_cast<sockaddr*>(&mapped), sizeof mapped),
            "192.168.1.20");
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "fe80::1:2", &v6.sin6_addr);
  EXPECT_EQ(platform::tcp::detail::AddressText(reinterpret_cast<sockaddr*>(&v6), sizeof v6),
            "fe80::1:2");
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  inet_pton(AF_INET, "10.0.0.7", &v4.sin_addr);
  EXPECT_EQ(platform::tcp::detail::AddressText(reinterpret_cast<sockaddr*>(&v4), sizeof v4),
            "10.0.0.7");
  sockaddr unknown{};
  unknown.sa_family = AF_UNIX;
  // A family without an IP address gives empty text, not an error.
  EXPECT_EQ(platform::tcp::detail::AddressText(&unknown, sizeof unknown), "");
}

TEST(TcpServerAddresses, IPv6LoopbackIsAccepted) {
  EchoServer s([](Connection& c, const std::string&) { c.WriteLine(c.PeerIP()); });
  RawClient client;
  if (!client.Connect("::1", s.Port())) KORVATH_SKIP_MISSING("the IPv6 loopback");
  ASSERT_EQ(client.ReadLine(), "hi");
  ASSERT_TRUE(client.SendRaw("who\n"));
  EXPECT_EQ(client.ReadLine(), "::1");
}

TEST(TcpServerThreads, NameLookupsFitOnAConnectionThreadStack) {
  EchoServer s([](Connection& c, const std::string&) {
    // Names from the hosts file only, so that nothing leaves this machine.
    const auto addresses = platform::sys::ResolveIPv4("localhost");
    // The reply is the name, a space and the number of addresses, such as "localhost 1". An empty
    // name would put the space at position 0.
    c.WriteLine(platform::sys::ReverseLookupIPv4("127.0.0.1") + " " +
                std::to_string(addresses.size()));
  });
  RawClient client = s.Client();
  ASSERT_TRUE(client.SendRaw("lookup\n"));
  const auto reply = client.ReadLine();
  ASSERT_TRUE(reply.has_value());
  EXPECT_NE(reply->find(' '), 0u) << *reply;  // the reverse name came back
  EXPECT_NE(reply->back(), '0') << *reply;    // and at least one address
}

TEST(TcpServerThreads, RefusedThreadClosesThatConnectionOnlyAndIsLogged) {
  EchoServer s;
  RawClient existing = s.Client();

  std::atomic<int> refusals{1};
  // The hook returns an errno value, and 0 lets the thread start. The counter begins at 1, so the
  // first call gives EAGAIN and later ones give 0. It is set after the first client connected, so
  // that one is not affected.
  s.server->SetThreadStartHook([&] { return refusals.fetch_sub(1) > 0 ? EAGAIN : 0; });
  RawClient refused;
  ASSERT_TRUE(refused.Connect("127.0.0.1", s.Port()));
  EXPECT_TRUE(refused.WaitClosed());
  EXPECT_EQ(refused.Unread(), "");  // no greeting: no handler ran for it
  ASSERT_TRUE(s.logs.Wait([](const auto& l) { return !l.empty(); }));
  const std::string log = s.logs.Events().front();
  EXPECT_NE(log.find("127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("Resource temporarily unavailable"), std::string::npos) << log;

  // The connection that was open goes on, and new ones are served again.
  ASSERT_TRUE(existing.SendRaw("still here\n"));
  EXPECT_EQ(existing.ReadLine(), "[still here]");
  s.Client();
  // The first and the last client; the refused one never reached the connect handler.
  EXPECT_EQ(s.events.Count("connect"), 2u);
}

TEST(TcpServerScale, ManyConcurrentClientsAreAllServed) {
  constexpr int kClients = 200;
  constexpr int kRounds = 5;
  EchoServer s;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    // The index is copied, because the loop changes it while the thread runs.
    threads.emplace_back([&, i] {
      RawClient c;
      if (!c.Connect("127.0.0.1", s.Port()) || c.ReadLine() != "hi") return;
      for (int r = 0; r < kRounds; ++r) {
        // Each text is unique, such as "17/3", so a reply that went to the wrong connection would
        // not match.
        const std::string text = std::to_string(i) + "/" + std::to_string(r);
        if (!c.SendRaw(text + "\r\n") || c.ReadLine() != "[" + text + "]") return;
      }
      // Reached only when all rounds were answered correctly; an early return leaves the client
      // out of the count.
      ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), kClients);
  EXPECT_TRUE(s.events.WaitCount("disconnect", kClients));
  EXPECT_TRUE(tcptest::Eventually([&] { return s.server->ConnectionCount() == 0; }));
}

}  // namespace
