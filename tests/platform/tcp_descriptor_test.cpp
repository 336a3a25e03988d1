// A server with no free descriptor: every waiting connection is still taken off the queue and
// closed at once, and the refusals reach the log's file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/platform/tcp_test_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(TcpServerDescriptors, WithNoDescriptorLeftEveryConnectionIsClosedAtOnceAndLogged) {
  testsupport::TempDir dir("korvath-descriptors");
  const std::string log = dir.File("server.TXT");
  testsupport::ChildProcess child({EXHAUSTED_SERVER, log});
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(child.WaitFor([&] { return child.Stdout().find('\n') != std::string::npos; }, 20s))
      << child.Stderr();
  ASSERT_TRUE(child.Stdout().starts_with("port ")) << child.Stdout();
  const auto port = static_cast<uint16_t>(std::stoi(child.Stdout().substr(5)));

  constexpr int kClients = 50;
  for (int i = 0; i < kClients; ++i) {
    tcptest::RawClient c;
    ASSERT_TRUE(c.Connect("127.0.0.1", port)) << i;
    // Without the reserve the connection would wait in the queue for as long as it likes.
    EXPECT_TRUE(c.ClosedByPeer(1s)) << "connection " << i << " left waiting";
    EXPECT_EQ(c.Unread(), "");
  }

  child.CloseStdin();
  EXPECT_EQ(child.Wait(20s), 0) << child.Stderr();
  EXPECT_NE(child.Stdout().find("refusedDescriptors " + std::to_string(kClients) + "\n"),
            std::string::npos)
      << child.Stdout();

  // The reports reached the file though the server had no descriptor to spare, and they count
  // every refusal.
  const std::string text = testsupport::ReadFile(log).value_or("");
  uint64_t reported = 0;
  const std::string lead = "TcpServer: refused ";
  for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    reported += std::stoull(text.substr(at + lead.size()));
  }
  EXPECT_EQ(reported, static_cast<uint64_t>(kClients)) << text;
  EXPECT_NE(text.find("for want of a free descriptor"), std::string::npos) << text;
}

}  // namespace
