// The request server under peers that hold what they can: a line that never ends, a reply
// nobody reads, a lookup that lacks descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp/tcp_server.h"
#include "server/request_ops.h"
#include "tests/server/server_fixture.h"

namespace {

using namespace servertest;
using namespace std::chrono_literals;

class RequestLimitsTest : public ServerTest {
 protected:
  // Restarts the server with the given limits.
  void Restart(const platform::tcp::TcpServerLimits& limits) {
    server_.Stop();
    server_.SetLimits(limits);
    server_.Start(0);
    ASSERT_TRUE(server_.Active());
    port_ = server_.Port();
  }
};

// Sends the next byte of `line` on every trickler the server has not closed yet (a greeting
// read on the way is dropped) and returns how many are still open.
int TrickleOneByte(std::vector<std::unique_ptr<Client>>& tricklers, const std::string& line,
                   std::vector<size_t>& sent) {
  int open = 0;
  for (size_t i = 0; i < tricklers.size(); ++i) {
    Client& t = *tricklers[i];
    if (!t.Ok()) continue;
    pollfd p{t.fd(), POLLIN, 0};
    if (::poll(&p, 1, 0) == 1) {
      char buf[256];
      if (::recv(t.fd(), buf, sizeof buf, MSG_DONTWAIT) <= 0) {  // the greeting, or the end
        t.Close();
        continue;
      }
    }
    ++open;
    ::send(t.fd(), line.data() + sent[i] % line.size(), 1, MSG_NOSIGNAL);
    ++sent[i];
  }
  return open;
}

TEST_F(RequestLimitsTest, TricklingConnectionsAreClosedInTimeWhileARegisteredClientIsServed) {
  constexpr auto kLineTimeout = 2s;
  constexpr int kTricklers = 500;
  platform::tcp::TcpServerLimits limits;
  limits.lineTimeout = kLineTimeout;
  Restart(limits);

  auto registered = Connect();
  ASSERT_EQ(registered->AskPlain("LIST0 pc(1)Editor"), "OK");

  std::vector<std::unique_ptr<Client>> tricklers;
  for (int i = 0; i < kTricklers; ++i) {
    tricklers.push_back(std::make_unique<Client>(port_));
    ASSERT_TRUE(tricklers.back()->Ok()) << i;
  }
  const auto start = Clock::now();
  const auto deadline = start + kLineTimeout + 6s;
  const std::string line = Header() + "NAME and a line that never ends ";
  std::vector<size_t> sent(kTricklers, 0);
  int open = kTricklers;
  int served = 0;
  Clock::duration slowest{};
  // Each trickler sends a byte every 100 ms and never an LF; the registered client asks NAME
  // in between and must get its reply at once.
  while (open > 0 && Clock::now() < deadline) {
    const auto tick = Clock::now() + 100ms;
    open = TrickleOneByte(tricklers, line, sent);
    const auto asked = Clock::now();
    ASSERT_EQ(registered->Ask("NAME"), "The server is active");
    slowest = std::max(slowest, Clock::now() - asked);
    ++served;
    std::this_thread::sleep_until(tick);  // the tricklers' pace
  }
  const auto took = Clock::now() - start;
  EXPECT_EQ(open, 0) << "tricklers still open after "
                     << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
  EXPECT_GE(took, kLineTimeout - 100ms);
  EXPECT_LT(slowest, 1s);
  EXPECT_GT(served, 10);
  EXPECT_EQ(server_.Stats()->lineTimeouts.load(), static_cast<uint64_t>(kTricklers));
  // The registered client, idle between its requests, is still there.
  EXPECT_EQ(registered->Ask("NAME"), "The server is active");
  std::cout << "[ measure  ] " << kTricklers << " tricklers closed "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms after their first byte (line time-out "
            << std::chrono::duration_cast<std::chrono::milliseconds>(kLineTimeout).count()
            << " ms); slowest NAME meanwhile "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms\n";
}

TEST_F(RequestLimitsTest, AClientThatNeverReadsIsClosed) {
  platform::tcp::TcpServerLimits limits;
  limits.writeTimeout = 1s;
  Restart(limits);

  // A small receive buffer, set before the connect, keeps the peer's window small.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_storage addr{};
  const socklen_t length = testsupport::MakeAddress("127.0.0.1", port_, addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), length), 0);
  Client deaf(Client::Adopt{}, fd);

  // Requests go out as long as the server takes them; their replies are never read.
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += Header() + "MESG0 U1\n";
  const auto start = Clock::now();
  bool closed = false;
  while (!closed && Clock::now() - start < 20s) {
    const ssize_t n = ::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) closed = true;
    if (n < 0)
      closed = closed || testsupport::Eventually(
                             [&] { return server_.Stats()->writeTimeouts.load() > 0; }, 100ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(server_.Stats()->writeTimeouts.load(), 1u);
  EXPECT_TRUE(WaitLogged("IdTCPServer1Disconnect"));
  // Others are served.
  auto other = Connect();
  EXPECT_EQ(other->Ask("NAME"), "The server is active");
}

// Takes every descriptor below a lowered open-file limit for the life of the object.
class NoFreeDescriptor {
 public:
  NoFreeDescriptor() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe);
    rlimit low{static_cast<rlim_t>(probe) + 4, old_.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int i = 0; i < 64; ++i) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      taken_.push_back(fd);
    }
  }
  ~NoFreeDescriptor() {
    for (int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old_);
  }
  bool Full() const { return ::open("/dev/null", O_RDONLY | O_CLOEXEC) < 0 && errno == EMFILE; }

 private:
  rlimit old_{};
  std::vector<int> taken_;
};

TEST(LookupAtTheDescriptorLimit, ALookupThatLacksDescriptorsIsNoMissingName) {
  std::string without;
  {
    NoFreeDescriptor full;
    ASSERT_TRUE(full.Full());
    without = LookupHostName("127.0.0.1");
  }
  EXPECT_EQ(without, "") << "a lookup that could not be made must store nothing";
  // With descriptors again the same lookup finds the name (the hosts file names 127.0.0.1).
  const std::string with = LookupHostName("127.0.0.1");
  EXPECT_NE(with, "");
  EXPECT_NE(with, "*Not Available*");
}

TEST_F(RequestLimitsTest, ALookupThatCouldNotBeMadeStoresNothingAndTheNextListTriesAgain) {
  server_.Stop();
  auto calls = std::make_shared<std::atomic<int>>(0);
  server_.hostLookup = [calls](const std::string&) {
    return calls->fetch_add(1) == 0 ? std::string() : std::string("found.later");
  };
  server_.Start(0);
  port_ = server_.Port();
  auto c = Connect();
  EXPECT_EQ(c->AskPlain("LIST0 pc(1)Editor"), "OK");
  EXPECT_EQ(Slot(0).HostName, "");
  EXPECT_EQ(c->AskPlain("LIST0 pc(1)Editor"), "OK");
  EXPECT_EQ(Slot(0).HostName, "found.later");
  EXPECT_EQ(calls->load(), 2);
}

}  // namespace
