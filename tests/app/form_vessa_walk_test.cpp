// "Show Net" on its worker, on the headless backend: the window goes on while the network is
// slow, a second click starts no second walk, the result is the synchronous walk's, and the end
// of the program does not wait for the walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "server/form_vessa.h"
#include "server/network_browser.h"
#include "tests/app/app_support.h"
#include "tests/netenum/gated_net_enum.h"
#include "util/cursor.h"
#include "util/log.h"
#include "util/ui_worker.h"

namespace {

using namespace apptest;
using testing::ElementsAre;

ui::Application& App() {
  return ui::Application::Instance();
}

// A clock that moves on by 10 ms at each reading; safe from the worker and the UI thread.
TickSource SteppingTicks() {
  auto now = std::make_shared<std::atomic<uint32_t>>(1000);
  return [now] { return now->fetch_add(10); };
}

std::vector<std::string> NodeTexts(const ui::TreeView& tree) {
  std::vector<std::string> out;
  for (int i : tree.InTreeOrder()) out.push_back(tree.Nodes()[static_cast<size_t>(i)].text);
  return out;
}

class ShowNetWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    App().Reset();
    TFormVessa::Options o;
    o.exePath = dir.File("Korvath");
    o.defaultPort = FreePort();
    form = std::make_unique<TFormVessa>(o);
    LogWithTime = false;  // lines compared as they are written
    form->SetNetEnum(net, SteppingTicks());
  }
  void TearDown() override {
    net->Release();
    form.reset();
    // The walk ends on its own once the gate is open; nothing of it outlives the test.
    EXPECT_TRUE(testsupport::Eventually([] { return UiWorker::ThreadsRunning() == 0; }));
    App().ProcessMessages();
    App().Reset();
  }
  // The log from here on; Lines() gives what came after.
  void Mark() {
    SaveErr("---- mark");
    mark_ = LogLines().size();
  }
  std::vector<std::string> Lines() const {
    const std::vector<std::string> all = LogLines();
    return {all.begin() + static_cast<long>(mark_), all.end()};
  }

  TempDir dir;
  std::shared_ptr<GatedNetEnum> net = std::make_shared<GatedNetEnum>();
  std::unique_ptr<TFormVessa> form;
  size_t mark_ = 0;
};

TEST_F(ShowNetWorker, TheWindowGoesOnWhileTheWalkWaitsAndASecondClickIsRefused) {
  TFormVessa& f = *form;
  f.trvNetwork.AddChild(-1, "an earlier walk");
  f.BitBtn3.Click();
  ASSERT_TRUE(net->WaitHeld());
  // The walk has begun: the tree is emptied, the hourglass shows, the button is off.
  EXPECT_TRUE(f.WalkPending());
  EXPECT_TRUE(f.trvNetwork.Nodes().empty());
  EXPECT_EQ(App().CurrentCursor(), ui::Cursor::HourGlass);
  EXPECT_FALSE(f.BitBtn3.Enabled());

  // The loop goes on: a posted closure and a timer run, the tray menu opens, the close box
  // hides the window.
  bool posted = false;
  App().Post([&] { posted = true; });
  int ticks = 0;
  const int timer = App().StartTimer(10, [&] { ++ticks; });
  App().ProcessMessages();
  App().AdvanceClock(std::chrono::milliseconds(50));
  App().StopTimer(timer);
  EXPECT_TRUE(posted);
  EXPECT_EQ(ticks, 5);
  f.TrayIcon1MouseDown(ui::MouseButton::Right, 10, 20);
  EXPECT_EQ(f.popUpOptions.PopupCount(), 1);
  f.Options1Click();
  ASSERT_TRUE(f.Visible());
  f.Close();
  EXPECT_FALSE(f.Visible());

  // A second click while the walk waits starts nothing: the top is opened once in all.
  f.BitBtn3Click();
  f.BitBtn3.Click();
  net->Release();
  ASSERT_TRUE(PumpUntil([&] { return !f.WalkPending(); }));
  EXPECT_THAT(NodeTexts(f.trvNetwork), ElementsAre("WORKGROUP", "\\\\PC1", "\\\\PC2", "\\\\PC3"));
  EXPECT_THAT(net->Opened(),
              ElementsAre("", "SMB Network", "WORKGROUP", "\\\\PC1", "\\\\PC2", "\\\\PC3"));
  EXPECT_EQ(App().CurrentCursor(), ui::Cursor::Arrow);
  EXPECT_EQ(LastAppCursorCode(), -1);
  EXPECT_TRUE(f.BitBtn3.Enabled());

  // Once it has ended, the next click walks again.
  f.BitBtn3.Click();
  EXPECT_TRUE(f.WalkPending());
  ASSERT_TRUE(PumpUntil([&] { return !f.WalkPending(); }));
  EXPECT_EQ(f.trvNetwork.Nodes().size(), 4u);
}

TEST_F(ShowNetWorker, TheTreeAndTheLogAreThoseOfTheWalkOnTheUiThread) {
  net->Release();
  ui::Form other("Other");
  ui::TreeView synchronous(&other, "trvNetwork");
  Mark();
  BitBtn3Click(synchronous, *net, SteppingTicks());
  const std::vector<std::string> expected = Lines();
  ASSERT_EQ(expected.size(), 11u);  // five entries, two timing lines, four nodes

  Mark();
  form->BitBtn3.Click();
  ASSERT_TRUE(PumpUntil([&] { return !form->WalkPending(); }));
  EXPECT_EQ(Lines(), expected);
  EXPECT_EQ(NodeTexts(form->trvNetwork), NodeTexts(synchronous));
  for (const ui::TreeView::Node& n : form->trvNetwork.Nodes()) EXPECT_TRUE(n.expanded);
}

TEST_F(ShowNetWorker, CloseAppDuringTheWalkEndsAtOnceAndTheWalkIsDropped) {
  form->BitBtn3.Click();
  ASSERT_TRUE(net->WaitHeld());
  const auto start = Clock::now();
  form->CloseApp1Click();
  EXPECT_TRUE(App().Terminated());
  form.reset();  // the take-down: the window goes while its walk still waits
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_GE(UiWorker::ThreadsRunning(), 1);  // the walk, abandoned
  EXPECT_EQ(App().CurrentCursor(), ui::Cursor::Arrow);

  // Let go, the walk finishes on its own thread and its result reaches no window.
  Mark();
  net->Release();
  ASSERT_TRUE(testsupport::Eventually([] { return UiWorker::ThreadsRunning() == 0; }));
  App().ProcessMessages();
  EXPECT_THAT(Lines(), testing::Contains(testing::StartsWith("esecuzione di GetNetwork: ")));
  EXPECT_THAT(Lines(), testing::Not(testing::Contains(testing::StartsWith("esecuzione di Full"))));
}

}  // namespace
