// Slow work off the UI thread on the headless backend: the UI thread goes on while the work
// blocks, only the latest result arrives, and a destroyed worker delivers nothing.
#include "util/ui_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/application.h"
#include "tests/app/app_support.h"

namespace {

using namespace apptest;
using namespace std::chrono_literals;

// A piece of work that blocks until the test lets it go, and says when it has ended.
struct Gate {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);

  std::function<std::string()> Work(std::string result) {
    return [released = released, ended = ended, result] {
      released.wait_for(30s);
      ended->fetch_add(1);
      return result;
    };
  }
};

class UiWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::Application::Instance().Reset(); }
  void TearDown() override {
    ui::Application::Instance().ProcessMessages();
    ui::Application::Instance().Reset();
  }
};

TEST_F(UiWorkerTest, TheUiThreadGoesOnWhileTheWorkBlocks) {
  UiWorker worker;
  Gate gate;
  std::optional<std::string> got;
  worker.Start<std::string>(gate.Work("addresses"), [&](std::string r) { got = r; });
  ui::Application::Instance().ProcessMessages();  // returns: nothing waits on the work
  EXPECT_TRUE(worker.Pending());
  EXPECT_FALSE(got);
  gate.release.set_value();
  ASSERT_TRUE(PumpUntil([&] { return got.has_value(); }));
  EXPECT_EQ(*got, "addresses");
  EXPECT_FALSE(worker.Pending());
}

TEST_F(UiWorkerTest, OnlyTheLatestStartDelivers) {
  UiWorker worker;
  Gate first;
  Gate second;
  std::vector<std::string> got;
  auto keep = [&](std::string r) { got.push_back(r); };
  worker.Start<std::string>(first.Work("old"), keep);
  worker.Start<std::string>(second.Work("new"), keep);
  second.release.set_value();
  ASSERT_TRUE(PumpUntil([&] { return !worker.Pending(); }));
  first.release.set_value();  // the overtaken result comes last and is dropped
  ASSERT_TRUE(PumpUntil([&] { return first.ended->load() == 1; }));
  ui::Application::Instance().ProcessMessages();
  EXPECT_EQ(got, std::vector<std::string>{"new"});
}

TEST_F(UiWorkerTest, ADestroyedWorkerDeliversNothingAndDoesNotWait) {
  Gate gate;
  auto delivered = std::make_shared<std::atomic<bool>>(false);
  const auto start = std::chrono::steady_clock::now();
  {
    UiWorker worker;
    worker.Start<std::string>(gate.Work("late"), [delivered](std::string) { *delivered = true; });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // far below the work's 30 s
  gate.release.set_value();
  ASSERT_TRUE(PumpUntil([&] { return gate.ended->load() == 1; }));
  ui::Application::Instance().ProcessMessages();
  EXPECT_FALSE(*delivered);
}

TEST_F(UiWorkerTest, WorkThatThrowsDeliversNothingAndEndsThePending) {
  UiWorker worker;
  bool delivered = false;
  worker.Start<std::string>([]() -> std::string { throw std::runtime_error("no network"); },
                            [&](std::string) { delivered = true; });
  ASSERT_TRUE(PumpUntil([&] { return !worker.Pending(); }));
  EXPECT_FALSE(delivered);
}

}  // namespace
