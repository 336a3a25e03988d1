#include "util/notify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"
#include "util/log.h"

namespace {

class FakeWindow : public MainWindowTarget {
 public:
  bool HandleAllocated() const override { return handle.load(); }
  void PostNotification(uint32_t w, int32_t l) override {
    std::lock_guard<std::mutex> lock(mu);
    posted.emplace_back(w, l);
  }
  std::atomic<bool> handle{false};
  std::mutex mu;
  std::vector<std::pair<uint32_t, int32_t>> posted;
};

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    LogWithTime = false;
    InitLogFile(dir_.File("Korvath.TXT"), "LOG-FILE Korvath");
  }
  void TearDown() override {
    SetMainWindowTarget(nullptr);
    InitLogFile("", "");
  }
  testsupport::TempDir dir_{"korvath-notify"};
};

}  // namespace

TEST_F(NotifyTest, BeforeAndAfterTheMainWindowExists) {
  FakeWindow window;
  NotifyMainWindow(1, 0);
  SetMainWindowTarget(&window);  // registered, but its handle is not created yet
  NotifyMainWindow(4294967295u, -82);
  window.handle = true;
  NotifyMainWindow(0, 85);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{
                            "w=1 l=0 AppWorking=-1 GLBits,5=TRUE MainForm=FALSE "
                            "HandleAllocated=FALSE",
                            "w=4294967295 l=-82 AppWorking=-1 GLBits,5=TRUE MainForm=TRUE "
                            "HandleAllocated=FALSE"}));
  ASSERT_EQ(window.posted.size(), 1u);
  EXPECT_EQ(window.posted[0], std::make_pair(0u, 85));
}

TEST_F(NotifyTest, PostsFromManyThreads) {
  FakeWindow window;
  window.handle = true;
  SetMainWindowTarget(&window);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) NotifyMainWindow(static_cast<uint32_t>(t), i);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(window.posted.size(), 800u);
  EXPECT_TRUE(LogLines().empty());
}
