// The main window as the request server's display: what connection threads hand over is kept
// in a pending set and applied by one posted flush.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/application.h"
#include "server/display_channel.h"
#include "server/form_vessa.h"
#include "tests/app/app_support.h"
#include "util/notify.h"

namespace {

using namespace apptest;

// The headless backend, counting how often a post woke it.
class CountingBackend : public ForwardingBackend {
 public:
  explicit CountingBackend(std::atomic<int>& wakes) : wakes_(wakes) {}
  void Wake() override {
    ++wakes_;
    ForwardingBackend::Wake();
  }

 private:
  std::atomic<int>& wakes_;
};

class StatusDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::Application::Instance().Reset();
    TFormVessa::Options o;
    o.exePath = dir.File("Korvath");
    o.defaultPort = FreePort();
    form = std::make_unique<TFormVessa>(o);
    ui::Application::Instance().ProcessMessages();
    ui::Application::Instance().SetBackend(std::make_unique<CountingBackend>(wakes));
  }
  void TearDown() override {
    form.reset();
    ui::Application::Instance().ProcessMessages();
    ui::Application::Instance().Reset();
  }
  static GridCells Cells(const std::string& text) {
    GridCells c;
    c.fill(text);
    return c;
  }

  TempDir dir;
  std::atomic<int> wakes{0};
  std::unique_ptr<TFormVessa> form;
};

TEST_F(StatusDisplayTest, ABusyServerPostsOneFlushWithTheLatestValues) {
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      StatusDisplay& d = form->Display();
      for (int i = 0; i < kRounds; ++i) {
        const std::string n = std::to_string(t) + "." + std::to_string(i);
        d.ShowCommandWord("W" + n);
        d.ShowSummary("S" + n);
        d.ShowGridRow(t + 1, Cells(n), t + 2);
        d.ShowStatusNumber(static_cast<uint32_t>(t * kRounds + i));
        d.ShowTrayConnected(i % 2 == 0);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wakes.load(), 1) << "every change posted its own closure";

  ui::Application::Instance().ProcessMessages();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(form->StringGridClients.Cell(4, t + 1),
              std::to_string(t) + "." + std::to_string(kRounds - 1));
  EXPECT_EQ(form->StringGridClients.RowCount(), kThreads + 1);
  EXPECT_TRUE(form->Label1.Caption().ends_with("." + std::to_string(kRounds - 1)));
  EXPECT_TRUE(form->Label2.Caption().ends_with("." + std::to_string(kRounds - 1)));
  // The last round of every thread was odd.
  EXPECT_EQ(form->TrayIcon1.Picture(), ui::PictureId::Idle);

  // After a flush the next change is posted again, and only the latest state of a row counts.
  StatusDisplay& d = form->Display();
  d.ShowGridRow(2, Cells("shown"), 3);
  d.BlankGridRow(2);
  d.BlankGridRow(3);
  d.ShowGridRow(3, Cells("again"), 4);
  d.ShowTrayConnected(true);
  ASSERT_TRUE(PumpUntil([&] { return form->StringGridClients.Cell(0, 3) == "again"; }));
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_EQ(form->StringGridClients.Cell(0, 2), " ");
  EXPECT_EQ(form->TrayIcon1.Picture(), ui::PictureId::Connected);
}

// Changes that never stop reach the window at most once per interval, so a busy server wakes
// the UI thread about 30 times a second however many requests it serves; a lone change after a
// quiet interval is posted at once.
TEST_F(StatusDisplayTest, ChangesThatNeverStopAreShownOncePerInterval) {
  constexpr auto kRun = std::chrono::milliseconds(400);
  StatusDisplay& d = form->Display();
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  std::thread busy([&] {
    while (!stop.load()) d.ShowCommandWord("W" + std::to_string(++changes));
  });
  const auto start = std::chrono::steady_clock::now();
  int shown = 0;
  std::string last = form->Label1.Caption();
  while (std::chrono::steady_clock::now() - start < kRun) {
    ui::Application::Instance().ProcessMessages();
    if (form->Label1.Caption() != last) ++shown;
    last = form->Label1.Caption();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the loop's turn, not a wait
  }
  stop = true;
  busy.join();
  const auto ran = std::chrono::steady_clock::now() - start;
  // At most one flush per interval, plus the first one.
  const int most = static_cast<int>(ran / DisplayChannel::kFlushInterval) + 1;
  EXPECT_GE(shown, 2);
  EXPECT_LE(shown, most);
  EXPECT_LE(wakes.load(), most);
  std::printf(
      "%d changes in %lld ms: shown %d times, %d wakes of the UI thread\n", changes.load(),
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ran).count()),
      shown, wakes.load());

  // Quiet for an interval: a lone change is posted at once.
  ASSERT_TRUE(PumpUntil([&] { return form->Label1.Caption() == "W" + std::to_string(changes); }));
  std::this_thread::sleep_for(DisplayChannel::kFlushInterval);  // the interval the rule names
  const int before = wakes.load();
  d.ShowSummary("lone");
  EXPECT_EQ(wakes.load(), before + 1);
  ui::Application::Instance().ProcessMessages();
  EXPECT_EQ(form->Label2.Caption(), "lone");
}

TEST_F(StatusDisplayTest, AFlushLeftInTheQueueAfterTheWindowWentReachesNoWindow) {
  form->Display().ShowSummary("late");
  form->Display().ShowGridRow(1, Cells("late"), 2);
  form.reset();
  // The queued flush belongs to the destroyed window: it must neither touch it (the sanitizer
  // builds would see that) nor land on the next one.
  TFormVessa::Options o;
  o.exePath = dir.File("Korvath");
  o.defaultPort = FreePort();
  form = std::make_unique<TFormVessa>(o);
  ui::Application::Instance().ProcessMessages();
  EXPECT_EQ(form->Label2.Caption(), "No users connected");
  EXPECT_EQ(form->StringGridClients.Cell(0, 1), " ");
}

}  // namespace

namespace {

TEST(MainWindowNotification, RacesWithTheWindowsEndWithoutReachingIt) {
  ui::Application::Instance().Reset();
  TempDir dir;
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread notifier([&] {
    while (!stop.load()) {
      NotifyMainWindow(0, 82);  // ignored by a window, logged without one
      ++sent;
    }
  });
  for (int round = 0; round < 5; ++round) {
    TFormVessa::Options o;
    o.exePath = dir.File("Korvath");
    o.defaultPort = FreePort();
    auto form = std::make_unique<TFormVessa>(o);
    const int before = sent.load();
    ASSERT_TRUE(PumpUntil([&] { return sent.load() > before + 10; }));
    NotifyMainWindow(1, 0);
    ASSERT_TRUE(PumpUntil([&] { return form->Caption() != "Vessa Server"; }));
    form.reset();
    ui::Application::Instance().ProcessMessages();
  }
  stop = true;
  notifier.join();
  ui::Application::Instance().ProcessMessages();
  ui::Application::Instance().Reset();
}

}  // namespace
