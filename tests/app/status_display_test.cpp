// The main window as the request server's display: what connection threads hand over is kept
// in a pending set and applied by one posted flush.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/application.h"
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
  EXPECT_EQ(form->TrayIcon1.Picture(), "idle");  // the last round of every thread was odd

  // After a flush the next change posts again, and only the latest state of a row counts.
  StatusDisplay& d = form->Display();
  d.ShowGridRow(2, Cells("shown"), 3);
  d.BlankGridRow(2);
  d.BlankGridRow(3);
  d.ShowGridRow(3, Cells("again"), 4);
  d.ShowTrayConnected(true);
  EXPECT_EQ(wakes.load(), 2);
  ui::Application::Instance().ProcessMessages();
  EXPECT_EQ(form->StringGridClients.Cell(0, 2), " ");
  EXPECT_EQ(form->StringGridClients.Cell(0, 3), "again");
  EXPECT_EQ(form->TrayIcon1.Picture(), "connected");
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
