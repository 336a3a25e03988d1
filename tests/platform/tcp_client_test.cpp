/*
 * Drives TcpClient over real loopback sockets: connecting and its failures, line framing,
 * time-outs, and the loss and reopening of a connection. RawPeer plays the server with raw bytes,
 * so a test decides exactly where a line is split, left unfinished or cut off. Connected joins a
 * client to such a peer, connecting first and accepting afterwards, which works on one thread
 * because the system completes the handshake in the backlog. Only the trickling test needs a
 * second thread.
 */
#include "platform/tcp/tcp_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/tcp/tcp_server.h"
#include "tests/support/missing.h"
#include "tests/support/wire.h"

namespace {

using platform::tcp::kMaxLineLength;
using platform::tcp::TcpClient;
using platform::tcp::TcpError;

// The far end of a client test, driven step by step from the test's own thread: a loopback
// listener whose one accepted socket the test writes raw bytes to.
class RawPeer {
 public:
  // listen == false leaves the port bound but not listening, so connects are refused.
  explicit RawPeer(bool listen = true) : listener_("127.0.0.1", 0, listen) {}
  // Skips a socket that was never accepted or that ClosePeer already closed, so no descriptor is
  // closed twice.
  ~RawPeer() {
    if (peer_ != testsupport::kNoRawSocket) testsupport::CloseSocket(peer_);
  }
  uint16_t port() const { return listener_.Port(); }

  // Takes the client's connection (it is already in the backlog once Connect returned).
  bool Accept() {
    peer_ = listener_.Accept(std::chrono::milliseconds(5000));
    return peer_ != testsupport::kNoRawSocket;
  }
  bool Send(const std::string& bytes) { return testsupport::SendAll(peer_, bytes); }
  // Everything the client sent until it closed or 5 s passed.
  std::string Received(size_t atLeast) {
    // Stops as soon as atLeast bytes are there and may return more. The 5 s apply to each wait,
    // not to the whole call.
    std::string got;
    while (got.size() < atLeast) {
      if (!testsupport::WaitReadable(peer_, 5000)) break;
      char buf[4096];
      const auto n = ::recv(peer_, buf, sizeof buf, 0);
      // Zero means the client closed its end, a negative value an error; what was gathered so far
      // is returned either way.
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  void ClosePeer() {
    testsupport::CloseSocket(peer_);
    peer_ = testsupport::kNoRawSocket;
  }

 private:
  testsupport::Listener listener_;
  testsupport::RawSocket peer_ = testsupport::kNoRawSocket;
};

// Returns the message of the TcpError, or "(connected)" when no error came, so an unexpected
// success shows up as a plain text mismatch. It also checks that a failed Connect leaves the
// client unconnected.
std::string ConnectError(const std::string& host, uint16_t port, int timeoutMs = -1) {
  TcpClient client;
  client.host = host;
  client.port = port;
  client.connectTimeoutMs = timeoutMs;
  try {
    client.Connect();
  } catch (const TcpError& e) {
    EXPECT_FALSE(client.Connected());
    return e.what();
  }
  return "(connected)";
}

TEST(TcpClientConnect, FailuresCarryAClearMessage) {
  RawPeer refusing(false);
  ASSERT_NE(refusing.port(), 0);
  EXPECT_EQ(ConnectError("127.0.0.1", refusing.port()), "Connection refused");
  EXPECT_EQ(ConnectError("", 7000), "No host name or address to connect to");
  EXPECT_EQ(ConnectError("127.0.0.1", 0), "Port 0 is not a port to connect to");
}

struct Connected {
  RawPeer peer;
  TcpClient client;
  // Uses EXPECT rather than ASSERT because ASSERT returns from the function, which GoogleTest does
  // not support in a constructor.
  explicit Connected(int timeoutMs, const std::string& host = "127.0.0.1") {
    client.host = host;
    client.port = peer.port();
    client.readTimeoutMs = timeoutMs;
    client.Connect();
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(peer.Accept());
  }
};

TEST(TcpClientConnect, HostNameIsResolved) {
  Connected c(1000, "localhost");
  ASSERT_TRUE(c.peer.Send("hello\r\n"));
  EXPECT_EQ(c.client.ReadLine(), "hello");
}

TEST(TcpClientConnect, IPv6OnlyWhenAsked) {
  testsupport::Listener v6("::1");
  if (v6.Port() == 0) KORVATH_SKIP_MISSING("the IPv6 loopback");
  TcpClient client;
  client.host = "::1";
  client.port = v6.Port();
  EXPECT_THROW(client.Connect(), TcpError);  // the link client's IPv4 resolution
  // The same client object is used again after its failed attempt, so a failure must not spoil a
  // later Connect.
  client.ipv6Too = true;
  client.Connect();
  EXPECT_TRUE(client.Connected());
}

TEST(TcpClientConnect, AListenerThatTakesNoConnectionEndsTheConnectAtItsTimeOut) {
  using namespace std::chrono;
  // A backlog of one, filled: the system drops further connection requests unanswered.
  testsupport::Listener full("127.0.0.1", 0, false);
  ASSERT_NE(full.Port(), 0);
  // Linux queues one connection more than the number given, so 0 leaves a single place. The filler
  // takes it and is never accepted, which keeps the queue full for both attempts below.
  ASSERT_EQ(::listen(full.fd(), 0), 0);
  testsupport::LineClient filler;
  ASSERT_TRUE(filler.Connect(full.Port()));
  TcpClient client;
  client.host = "127.0.0.1";
  client.port = full.Port();
  client.connectTimeoutMs = 300;
  const auto start = steady_clock::now();
  EXPECT_THROW(client.Connect(), TcpError);
  const auto took = steady_clock::now() - start;
  // The lower bound, with 50 ms to spare, shows that the client really waited; the upper one shows
  // that its own limit ended the wait, not the system's much longer one.
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(ConnectError("127.0.0.1", full.Port(), 300), "Connection timed out");
}

TEST(TcpClientLines, FramingBothWays) {
  Connected c(1000);
  // Lines may end in CR LF or in LF alone. The byte E9 is outside ASCII and comes out as a
  // question mark.
  ASSERT_TRUE(c.peer.Send("one\r\ntwo\nthr\xe9\r\n"));
  EXPECT_EQ(c.client.ReadLine(), "one");
  EXPECT_EQ(c.client.ReadLine(), "two");
  EXPECT_EQ(c.client.ReadLine(), "thr?");
  c.client.WriteLine("02 \xc3\xa4");
  // Replacement goes byte by byte: the two bytes of one UTF-8 letter become two question marks, so
  // five characters and CR LF make the 7 bytes awaited.
  EXPECT_EQ(c.peer.Received(7), "02 ??\r\n");
}

TEST(TcpClientLines, TimeOutGivesAnEmptyLineAndKeepsThePartialOne) {
  Connected c(100);
  ASSERT_TRUE(c.peer.Send("par"));
  const auto start = std::chrono::steady_clock::now();
  // Here an empty string stands for the time-out. The client keeps "par" and joins it to "tial" at
  // the next read.
  EXPECT_EQ(c.client.ReadLine(), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_TRUE(c.client.Connected());
  ASSERT_TRUE(c.peer.Send("tial\r\nnext\r\n"));
  EXPECT_EQ(c.client.ReadLine(), "partial");
  EXPECT_EQ(c.client.ReadLine(), "next");
}

TEST(TcpClientLines, DeadlineCoversTheWholeLineWhileThePeerTrickles) {
  using namespace std::chrono;
  // With a byte about every 20 ms the 2 s limit per read never runs out, so only the deadline can
  // end the call.
  Connected c(2000);  // each byte comes well within the per-read time-out
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int i = 0; i < 400 && !stop; ++i) {  // at most 8 s
      if (!c.peer.Send("x")) break;
      std::this_thread::sleep_for(20ms);
    }
  });
  const auto start = steady_clock::now();
  const std::string line = c.client.ReadLineBy(start + 300ms);
  const auto took = steady_clock::now() - start;
  // Joined before any check that could return early, since destroying a joinable thread ends the
  // program. It also keeps the bytes sent below from mixing with the trickle.
  stop = true;
  trickle.join();
  EXPECT_EQ(line, "");
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 1500ms);
  EXPECT_TRUE(c.client.Connected());
  // A deadline already passed still hands out a line that arrived complete.
  ASSERT_TRUE(c.peer.Send("\r\nnext\r\n"));
  // The x bytes from the read that ran out, and those sent after it, come back as one line now
  // that its end has arrived.
  EXPECT_FALSE(c.client.ReadLineBy(steady_clock::now() + 2s).empty());
  EXPECT_EQ(c.client.ReadLineBy(steady_clock::now() - 1s), "next");
}

TEST(TcpClientLines, PeerCloseRaisesAfterTheLinesAlreadySent) {
  Connected c(1000);
  ASSERT_TRUE(c.peer.Send("last\r\nunfinished"));
  c.peer.ClosePeer();
  EXPECT_EQ(c.client.ReadLine(), "last");
  // "unfinished" never got its line end, so it is not handed out as a line; the close raises
  // instead. From then on both reading and writing raise until a new Connect.
  EXPECT_THROW(c.client.ReadLine(), TcpError);
  EXPECT_FALSE(c.client.Connected());
  EXPECT_THROW(c.client.WriteLine("x"), TcpError);
  EXPECT_THROW(c.client.ReadLine(), TcpError);
}

TEST(TcpClientLines, OverlongLineRaises) {
  Connected c(1000);
  // One byte above the limit. The client gives up the connection as well, as the last check shows.
  ASSERT_TRUE(c.peer.Send(std::string(kMaxLineLength + 1, 'x') + "\n"));
  EXPECT_THROW(c.client.ReadLine(), TcpError);
  EXPECT_FALSE(c.client.Connected());
}

TEST(TcpClientLines, CloseAndReconnect) {
  RawPeer peer;
  TcpClient client;
  client.host = "127.0.0.1";
  client.port = peer.port();
  client.Connect();
  ASSERT_TRUE(peer.Accept());
  client.Close();
  // A second Close has to be harmless.
  client.Close();
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(peer.Received(1), "");  // the peer sees the close
  // The peer does not accept this second connection; its listener is still open, and the backlog
  // is enough for Connect to succeed.
  client.Connect();
  EXPECT_TRUE(client.Connected());
}

}  // namespace
