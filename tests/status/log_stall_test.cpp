// A log whose writes stall, as on a slow disk or a share that hangs: the requests wait for their
// own lines, but no request holds the table while it waits, so the status view's snapshot and
// the table reads of the window answer at once, and another request's table work and grid row
// still go through.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/sys/log_file.h"
#include "status/status_snapshot.h"
#include "tests/server/server_fixture.h"

namespace {

using namespace servertest;
using namespace std::chrono_literals;

// The longest a snapshot may take while the log is stalled. A snapshot that waited for the
// log would take until the gate opens (kStallLimit).
constexpr auto kAnswerLimit = 250ms;
// A stalled append proceeds at the latest after this, so that a failing test never hangs.
constexpr auto kStallLimit = 10s;

// Holds every append of the log file while it is closed.
class Gate {
 public:
  void Close() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = false;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // The append hook: waits while the gate is closed.
  void Pass() {
    std::unique_lock<std::mutex> lock(mu_);
    ++stalled_;
    cv_.notify_all();
    cv_.wait_for(lock, kStallLimit, [&] { return open_; });
  }
  // Waits until an append has been held since the gate closed.
  bool WaitStalled(std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return !open_ && stalled_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = true;
  int stalled_ = 0;
};

class LogStall : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    platform::sys::SetAppendHook([this] { gate_.Pass(); });
  }
  void TearDown() override {
    gate_.Open();
    platform::sys::SetAppendHook({});
    ServerTest::TearDown();
  }
  // The longest of a few runs of `fn`.
  template <class Fn>
  std::chrono::microseconds Longest(Fn fn) {
    std::chrono::microseconds longest{0};
    for (int i = 0; i < 10; ++i) {
      const auto start = Clock::now();
      fn();
      longest = std::max(
          longest, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start));
    }
    return longest;
  }
  bool RowShown(int row) {
    return display_.WaitFor([&] { return display_.rows.count(row) > 0; });
  }

  Gate gate_;
};

TEST_F(LogStall, SnapshotAndTableAnswerWhileRequestsWaitForTheirLines) {
  TCliente b;
  b.fold = "B-app";
  SetSlot(7, b);
  auto first = Connect();
  auto second = Connect();
  // Each connection's connect handler has ended, and the log file is prepared.
  ASSERT_EQ(first->AskPlain("INFO"), "OK");
  ASSERT_EQ(second->AskPlain("INFO"), "OK");

  gate_.Close();
  // INDX identifies under the lock and shows its grid row, then writes its lines.
  ASSERT_TRUE(first->Send("INDX pc(1)App"));
  ASSERT_TRUE(gate_.WaitStalled());
  ASSERT_TRUE(RowShown(1)) << "the first request's table work did not end";
  // Another request gets the table while the first one waits for the log.
  ASSERT_TRUE(second->Send("INDX B-a["));
  ASSERT_TRUE(RowShown(8)) << "the second request waited for the table";

  StatusSources sources;
  sources.server = &server_;
  const auto snapshot = Longest([&] { EXPECT_EQ(TakeSnapshot(sources).table.gridRowCount, 9); });
  const auto table = Longest([&] { (void)server_.clients.Snapshot(); });
  EXPECT_LT(snapshot, kAnswerLimit);
  EXPECT_LT(table, kAnswerLimit);
  std::printf("with the log stalled: status snapshot %lld us, table snapshot %lld us at most\n",
              static_cast<long long>(snapshot.count()), static_cast<long long>(table.count()));

  // A request answers once its lines are in the log, not before.
  EXPECT_EQ(first->Line(50ms), "<timeout>");
  gate_.Open();
  EXPECT_EQ(first->Headed(), "I0P-1");
  EXPECT_EQ(second->Headed(), "I7P7");
  // Each request's lines in the order of its steps (the two requests' lines may interleave).
  const std::vector<std::string> log = Log();
  const std::vector<std::string> requests[] = {
      {"GetNumItm:  pc(1)App", "GetNewIdx: 0", "ShowListBoxItem: snn=0"},
      {"GetNumItm:  B-a[", "ShowListBoxItem: snn=7"}};
  for (const auto& lines : requests) {
    auto at = log.begin();
    for (const std::string& line : lines) {
      at = std::find(at, log.end(), line);
      ASSERT_NE(at, log.end()) << line << " missing or out of order";
    }
  }
}

}  // namespace
