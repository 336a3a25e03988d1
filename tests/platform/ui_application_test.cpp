// The headless Application: posting from threads, timers behind posts, the virtual clock, Run
// and Terminate, message boxes and the default error report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"

namespace {

using namespace std::chrono_literals;
using ui::Application;

// The Application is one instance shared by all tests, so it is reset on both sides of each. The
// closures given to it often refer to locals of the test body, which are gone by TearDown; one
// left in a queue or timer must not run in a later test.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { app().Reset(); }
  void TearDown() override { app().Reset(); }
  static Application& app() { return Application::Instance(); }
};

TEST_F(AppTest, PostFromManyThreadsKeepsOrderPerThreadAndLosesNothing) {
  constexpr int kThreads = 8, kEach = 2000;
  // Sized before the threads start, so the references they keep stay valid. The closures run
  // inside ProcessMessages on this thread, so no lock is needed.
  std::vector<std::vector<int>> got(kThreads);  // UI thread only
  std::vector<std::thread> threads;
  for (std::vector<int>& mine : got)
    threads.emplace_back([&mine] {
      for (int i = 0; i < kEach; ++i)
        Application::Instance().Post([i, &mine] { mine.push_back(i); });
    });
  // Drain while they post, then once more after they are done.
  for (int i = 0; i < 50; ++i) app().ProcessMessages();
  for (auto& th : threads) th.join();
  // After the joins nothing more can be posted, so this one call has to empty the queue.
  app().ProcessMessages();
  for (size_t t = 0; t < got.size(); ++t) {
    ASSERT_EQ(got[t].size(), static_cast<size_t>(kEach)) << "thread " << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(got[t][static_cast<size_t>(i)], i) << "thread " << t;
  }
}

TEST_F(AppTest, TimersFireOnlyWhenNoPostedClosureWaits) {
  std::vector<std::string> order;
  app().StartTimer(100, [&] { order.push_back("timer"); });
  app().Post([&] {
    order.push_back("post1");
    app().Post([&] { order.push_back("post2"); });  // posted by a closure: still first
  });
  // Makes the timer due while post1 still waits. The clock runs the posted closures first,
  // including the one that post1 adds.
  app().AdvanceClock(100ms);
  EXPECT_EQ(order, (std::vector<std::string>{"post1", "post2", "timer"}));
}

TEST_F(AppTest, VirtualClockStepsThroughEveryDueTime) {
  std::vector<std::string> order;
  const int a = app().StartTimer(100, [&] { order.push_back("a"); });
  app().StartTimer(250, [&] { order.push_back("b"); });
  app().ProcessMessages();
  app().AdvanceClock(99ms);
  EXPECT_TRUE(order.empty()) << "the virtual clock does not move by itself";
  app().AdvanceClock(201ms);  // now at 300
  // The step from 99 to 300 passes a at 100 and 200, b at 250 and a at 300, and the callbacks run
  // in that order, not grouped by timer.
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a", "b", "a"}));
  app().StopTimer(a);
  order.clear();
  app().AdvanceClock(1000ms);
  // From 300 to 1300, b alone is due: at 500, 750, 1000 and 1250.
  EXPECT_EQ(order, (std::vector<std::string>{"b", "b", "b", "b"}));
}

TEST_F(AppTest, TimerModelRunsWhileEnabledAndMayStopItself) {
  ui::Timer t(nullptr, "TimerOpen");
  int ticks = 0;
  t.SetInterval(100);
  t.OnTimer = [&] {
    ++ticks;
    t.SetTimerEnabled(false);  // the way TimerOpen fires once
  };
  // An interval and a handler do not start the timer, and the time that passes here does not count
  // towards the first tick once it is enabled.
  app().AdvanceClock(500ms);
  EXPECT_EQ(ticks, 0) << "not enabled yet";
  t.SetTimerEnabled(true);
  app().AdvanceClock(99ms);
  EXPECT_EQ(ticks, 0);
  app().AdvanceClock(1ms);
  EXPECT_EQ(ticks, 1);
  app().AdvanceClock(1000ms);
  EXPECT_EQ(ticks, 1);

  // A repeating one, restarted by a new interval.
  ui::Timer r(nullptr, "r");
  int rt = 0;
  r.OnTimer = [&] { ++rt; };
  r.SetInterval(50);
  r.SetTimerEnabled(true);
  app().AdvanceClock(40ms);
  // The old interval had 10 ms left. Without the fresh start a tick would fall within the next 99
  // ms.
  r.SetInterval(100);  // starts afresh: next tick 100 ms from here
  app().AdvanceClock(99ms);
  EXPECT_EQ(rt, 0);
  app().AdvanceClock(201ms);
  // 99 + 201 ms make 300 since the restart, so ticks fall at 100, 200 and 300.
  EXPECT_EQ(rt, 3);
}

TEST_F(AppTest, TerminateEndsRunAndPostsFromOtherThreadsWakeIt) {
  std::atomic<int> ran{0};
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) Application::Instance().Post([&] { ++ran; });
    // Posted last by the same thread, so the order kept per thread puts it behind the 100
    // closures, and all of them have run when Run returns.
    Application::Instance().Post([] { Application::Instance().Terminate(); });
  });
  app().Run();
  poster.join();
  EXPECT_EQ(ran.load(), 100);
  EXPECT_TRUE(app().Terminated());
  // Once terminated, Run returns at once.
  app().Run();
}

TEST_F(AppTest, RunShowsTheMainFormAndRunsRealTimers) {
  ui::Form main("main");
  app().SetMainForm(&main);
  ui::Form other("other");
  app().SetMainForm(&other);  // the first one stays
  EXPECT_EQ(app().MainForm(), &main);
  // Nothing advances the clock by hand in this test; Run itself has to wait for the timer.
  app().UseRealClock(true);
  const auto start = std::chrono::steady_clock::now();
  int ticks = 0;
  app().StartTimer(20, [&] {
    if (++ticks == 3) app().Terminate();
  });
  app().Run();
  EXPECT_EQ(ticks, 3);
  // Three ticks of 20 ms. The start is taken before the timer is set, so 60 ms is a firm lower
  // bound.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  // Run shows the main form and creates its window. The second form was not accepted as the main
  // one and stays hidden.
  EXPECT_TRUE(main.Visible());
  EXPECT_TRUE(main.HandleAllocated());
  EXPECT_FALSE(other.Visible());
}

TEST_F(AppTest, MessageBoxIsLoggedAndRecordedWithoutBlocking) {
  std::vector<std::string> log;
  app().SetLogSink([&](const std::string& line) { log.push_back(line); });
  app().MessageBox("Address already in use", "Korvath");
  app().MessageBox("No answer from server");  // no caption: the application's title
  // The record keeps the text alone, while the log line also carries the caption.
  EXPECT_EQ(app().MessageBoxesShown(),
            (std::vector<std::string>{"Address already in use", "No answer from server"}));
  EXPECT_EQ(log, (std::vector<std::string>{"MessageBox: Korvath: Address already in use",
                                           "MessageBox: Korvath: No answer from server"}));
  app().ClearMessageBoxes();
  EXPECT_TRUE(app().MessageBoxesShown().empty());
}

TEST_F(AppTest, AnExceptionFromAHandlerGetsTheDefaultErrorReport) {
  int after = 0;
  app().Post([] { throw std::invalid_argument("'80a0' is not a valid integer value"); });
  app().Post([&] { ++after; });
  // Due at 10 ms but behind both posts, so its message comes second. The clock stops at 10 ms, so
  // it fires, and is reported, just once.
  app().StartTimer(10, [] { throw std::runtime_error("timer failed"); });
  app().AdvanceClock(10ms);
  EXPECT_EQ(after, 1) << "the loop goes on";
  EXPECT_EQ(app().MessageBoxesShown(),
            (std::vector<std::string>{"'80a0' is not a valid integer value", "timer failed"}));
}

TEST_F(AppTest, CursorScreenAndCreateForm) {
  app().SetCursor(ui::Cursor::HourGlass);
  EXPECT_EQ(app().CurrentCursor(), ui::Cursor::HourGlass);
  EXPECT_EQ(app().Screen().width, 1024);
  app().SetScreenSize({1920, 1080});
  EXPECT_EQ(app().Screen().height, 1080);

  ui::Form f("f");
  int resizes = 0;
  f.OnResize = [&] { ++resizes; };
  app().CreateForm(f);
  // The window exists by now, so the second call must not create it or report its size again.
  app().CreateForm(f);
  EXPECT_TRUE(f.HandleAllocated());
  EXPECT_EQ(resizes, 1) << "a new window reports its size once";
  app().HideTaskbarButton();
  EXPECT_TRUE(app().TaskbarButtonHidden());
}

}  // namespace
