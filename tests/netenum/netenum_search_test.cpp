// The "Auto" search of the link channel dialog on in-memory networks, against link servers of
// the test's own on loopback addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "link/form_key_dll.h"
#include "link/server_search.h"
#include "platform/netenum/memory_net_enum.h"
#include "platform/ui/application.h"
#include "tests/netenum/gated_net_enum.h"
#include "tests/netenum/greeter.h"
#include "tests/netenum/log_capture.h"
#include "tests/support/wire.h"
#include "util/cursor.h"
#include "util/link_settings.h"

using platform::netenum::EntrySize;
using platform::netenum::MemoryNetEnum;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

constexpr uint32_t kCont = platform::netenum::kUsageContainer;
constexpr uint32_t kConn = platform::netenum::kUsageConnectable;

// Nothing listens on 127.0.0.2 and 127.0.1.x; the greeter listens on 127.0.0.3 alone.
class Search : public testing::Test {
 protected:
  void SetUp() override {
    greeter = std::make_unique<Greeter>("127.0.0.3");
    LinkPort = greeter->Port();
    SetLinkHost("");
    // The fixture outlives every search it runs: shared without an owner.
    InstallServerSearch(dialog, std::shared_ptr<platform::netenum::NetEnum>(
                                    std::shared_ptr<platform::netenum::NetEnum>(), &net));
    log.Mark();
  }
  // "Auto", and the UI queue run until the dialog's worker has delivered.
  void RunSearch() {
    dialog.BitBtnAuto.Click();
    ASSERT_TRUE(WaitSearched());
    EXPECT_EQ(ui::Application::Instance().CurrentCursor(), ui::Cursor::Arrow);
    EXPECT_TRUE(dialog.BitBtnAuto.Enabled());
    EXPECT_EQ(net.OpenCount(), 0u);
  }
  bool WaitSearched() {
    return testsupport::Eventually([&] {
      ui::Application::Instance().ProcessMessages();
      return !dialog.SearchPending();
    });
  }

  LogCapture log;
  std::unique_ptr<Greeter> greeter;
  TFormKeyDll dialog;
  MemoryNetEnum net;
};

TEST_F(Search, TheFirstAcceptingServerEndsTheWalk) {
  // A provider whose name holds two backslashes: at depth 1 it is neither logged nor tested.
  int provider = net.Add(MemoryNetEnum::kTop, kCont, "Net\\\\Provider", "Net\\\\Provider");
  int wg = net.Add(provider, kCont, "WORKGROUP");
  int refusing = net.Add(wg, kCont, "\\\\127.0.0.2");
  net.Add(refusing, kConn, "\\\\127.0.0.2\\share");
  net.Add(refusing, 5, "\\\\127.0.0.2\\printer");
  int accepting = net.Add(wg, kCont, "\\\\127.0.0.3");
  net.Add(accepting, kConn, "\\\\127.0.0.3\\share");
  net.Add(wg, kCont, "\\\\127.0.0.4");
  net.Add(provider, kCont, "LATER");

  RunSearch();
  EXPECT_EQ(dialog.edtHost.Text(), "127.0.0.3");
  EXPECT_EQ(LinkHost, "127.0.0.3");
  EXPECT_EQ(LastReply, "Ovt server ready");
  EXPECT_EQ(greeter->Accepted(), 1);
  EXPECT_FALSE(dialog.ConnectionActive);
  EXPECT_THAT(log.Lines(), ElementsAre("[2] WORKGROUP (9)", "[3] \\\\127.0.0.2 (11)",
                                       "Unable to connect to server!", "[3] \\\\127.0.0.3 (11)",
                                       "Successful connection to server! -> Ovt server ready"));
  // The failed server was walked into for its contents, the found one and what follows not.
  EXPECT_THAT(net.Opened(), ElementsAre("", "Net\\\\Provider", "WORKGROUP", "\\\\127.0.0.2"));
}

TEST_F(Search, AServerThatAcceptsAndDropsEndsTheWalk) {
  // On 127.0.0.4, at the greeter's port, a peer that accepts one connection and closes it.
  testsupport::Listener dropper("127.0.0.4", greeter->Port(), true, true);
  ASSERT_TRUE(dropper.Ok());
  std::thread dropping([&] {
    const testsupport::RawSocket fd = dropper.Accept(std::chrono::seconds(10));
    if (fd != testsupport::kNoRawSocket) testsupport::CloseSocket(fd);
  });
  int provider = net.Add(MemoryNetEnum::kTop, kCont, "SMB Network");
  int wg = net.Add(provider, kCont, "WORKGROUP");
  net.Add(wg, kCont, "\\\\127.0.0.4");
  net.Add(wg, kCont, "\\\\127.0.0.3");

  RunSearch();
  dropping.join();
  EXPECT_EQ(dialog.edtHost.Text(), "127.0.0.4");
  EXPECT_EQ(LinkHost, "127.0.0.4");
  EXPECT_EQ(greeter->Accepted(), 0);
  EXPECT_FALSE(dialog.ConnectionActive);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[2] WORKGROUP (9)");
  EXPECT_EQ(lines[1], "[3] \\\\127.0.0.4 (11)");
  // The loss is the one line of the test; no "Unable to connect to server!".
  EXPECT_THAT(lines[2], testing::AnyOf(testing::StartsWith("ConnectToServer: "),
                                       testing::StartsWith("TestConn: ")));
}

TEST_F(Search, NoServerFoundLeavesTheHostFieldEmpty) {
  int provider = net.Add(MemoryNetEnum::kTop, kCont, "SMB Network");
  int wg = net.Add(provider, kCont, "WORKGROUP");
  net.Add(wg, kCont, "\\\\127.0.1.1");
  net.Add(wg, kCont, "\\\\127.0.1.2");
  net.Add(wg, kConn, "\\\\127.0.0.3");  // usage 1: never tested, though it would accept
  net.Add(wg, 5, "\\\\127.0.0.3\\print");
  dialog.edtHost.SetText("old text");

  RunSearch();
  EXPECT_EQ(dialog.edtHost.Text(), "");
  EXPECT_EQ(LinkHost, "127.0.1.2");  // the last host tested
  EXPECT_EQ(greeter->Accepted(), 0);
  EXPECT_THAT(log.Lines(), ElementsAre("[2] WORKGROUP (9)", "[3] \\\\127.0.1.1 (11)",
                                       "Unable to connect to server!", "[3] \\\\127.0.1.2 (11)",
                                       "Unable to connect to server!"));
}

TEST_F(Search, WithoutNetworkNothingIsLogged) {
  for (bool failTop : {false, true}) {
    SCOPED_TRACE(failTop ? "the top cannot be opened" : "a provider with nothing under it");
    MemoryNetEnum empty;
    empty.Add(MemoryNetEnum::kTop, kCont, "SMB Network");
    if (failTop) empty.FailOpen(MemoryNetEnum::kTop);
    dialog.edtHost.SetText("old text");
    log.Mark();
    ShowLinkSearchResult(dialog,
                         RunLinkServerSearch(empty, [](const std::string&) { return true; }));
    EXPECT_EQ(dialog.edtHost.Text(), "");
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST_F(Search, OnlyTheEntriesOfTheFirstBufferAreVisited) {
  int provider = net.Add(MemoryNetEnum::kTop, kCont, "SMB Network");
  int wg = net.Add(provider, kCont, "WORKGROUP");
  // Refusing servers up to the last one that still fits into 1,600 bytes, then the accepting
  // one, which does not fit any more.
  size_t used = 0;
  int fitting = 0;
  for (;;) {
    platform::netenum::Entry e{kCont, "\\\\127.0.1." + std::to_string(fitting + 1), "", "", ""};
    if (used + EntrySize(e) > platform::netenum::kWalkBufferBytes) break;
    used += EntrySize(e);
    net.Add(wg, kCont, e.remoteName);
    ++fitting;
  }
  // 48 + (11 + 1) * 2 + 2 + 2 = 76 bytes for 1 to 9, 78 from 10 on
  ASSERT_EQ(fitting, 20);
  net.Add(wg, kCont, "\\\\127.0.0.3");

  RunSearch();
  EXPECT_EQ(dialog.edtHost.Text(), "");
  EXPECT_EQ(greeter->Accepted(), 0);
  auto lines = log.Lines();
  EXPECT_EQ(lines.size(), 1u + 2u * static_cast<size_t>(fitting));
  for (const auto& line : lines) EXPECT_EQ(line.find("127.0.0.3"), std::string::npos) << line;
}

TEST_F(Search, AnErrorEscapingTheTestEndsTheSearchAndRestoresEverything) {
  int provider = net.Add(MemoryNetEnum::kTop, kCont, "SMB Network");
  int wg = net.Add(provider, kCont, "WORKGROUP");
  net.Add(wg, kCont, "\\\\PC1");
  net.Add(wg, kCont, "\\\\PC2");
  int tests = 0;
  ui::Application::Instance().ClearMessageBoxes();
  const LinkSearchResult result = RunLinkServerSearch(net, [&](const std::string&) -> bool {
    ++tests;
    EXPECT_EQ(net.OpenCount(), 3u);  // the top's, the provider's and the workgroup's
    throw std::runtime_error("Connection closed gracefully.");
  });
  EXPECT_EQ(result.error, "Connection closed gracefully.");
  EXPECT_FALSE(result.found);
  ShowLinkSearchResult(dialog, result);
  EXPECT_EQ(tests, 1);
  // The framework's default error report shows the error; it goes no further.
  EXPECT_THAT(ui::Application::Instance().MessageBoxesShown(),
              ElementsAre("Connection closed gracefully."));
  EXPECT_EQ(net.OpenCount(), 0u);
  // The host field and LinkHost hold the host whose test was cut short.
  EXPECT_EQ(dialog.edtHost.Text(), "PC1");
  EXPECT_EQ(LinkHost, "PC1");
  EXPECT_THAT(net.Opened(), ElementsAre("", "SMB Network", "WORKGROUP"));
}

TEST_F(Search, RunsOnTheDialogsWorkerUnderTheHourglassOneAtATime) {
  auto gated =
      std::make_shared<GatedNetEnum>(std::vector<std::string>{"\\\\127.0.0.3"}, "WORKGROUP");
  InstallServerSearch(dialog, gated);
  dialog.edtHost.SetText("old text");
  dialog.BitBtnAuto.Click();
  ASSERT_TRUE(gated->WaitHeld());
  // While the walk waits the UI thread goes on: the hourglass shows, the host field is empty,
  // and "Auto" starts no second search.
  bool posted = false;
  ui::Application::Instance().Post([&] { posted = true; });
  ui::Application::Instance().ProcessMessages();
  EXPECT_TRUE(posted);
  EXPECT_TRUE(dialog.SearchPending());
  EXPECT_EQ(ui::Application::Instance().CurrentCursor(), ui::Cursor::HourGlass);
  EXPECT_EQ(dialog.edtHost.Text(), "");
  EXPECT_FALSE(dialog.BitBtnAuto.Enabled());
  dialog.BitBtnAutoClick();
  gated->Release();
  ASSERT_TRUE(WaitSearched());
  EXPECT_EQ(dialog.edtHost.Text(), "127.0.0.3");
  EXPECT_EQ(LinkHost, "127.0.0.3");
  EXPECT_EQ(LastReply, "Ovt server ready");
  EXPECT_EQ(greeter->Accepted(), 1);
  EXPECT_THAT(gated->Opened(), ElementsAre("", "SMB Network", "WORKGROUP"));
  EXPECT_EQ(ui::Application::Instance().CurrentCursor(), ui::Cursor::Arrow);
  EXPECT_EQ(LastAppCursorCode(), -1);
}

// A backend that records the cursors the application is given.
class CursorRecorder : public ui::Backend {
 public:
  explicit CursorRecorder(std::vector<ui::Cursor>* seen) : seen_(seen) {}
  std::string Name() const override { return "headless"; }
  bool Supports(ui::Capability) const override { return false; }
  void CreateWindow(ui::Form& f) override { f.SetHandleAllocated(true); }
  void DestroyWindow(ui::Form& f) override { f.SetHandleAllocated(false); }
  void MessageBox(const std::string&, const std::string&, ui::MessageKind) override {}
  ui::ScreenSize Screen() const override { return {}; }
  void SetCursor(ui::Cursor c) override { seen_->push_back(c); }
  void RunLoop() override {}
  void Quit() override {}
  void Wake() override {}
  void ProcessEvents() override {}

 private:
  std::vector<ui::Cursor>* seen_;
};

TEST(SetAppCursor, ChangesTheCursorOnlyForANewCode) {
  std::vector<ui::Cursor> seen;
  ui::Application::Instance().SetBackend(std::make_unique<CursorRecorder>(&seen));
  // Every walk and search ends with the arrow, so the remembered code is -1 here as at start.
  ASSERT_EQ(LastAppCursorCode(), -1);
  SetAppCursor(-1);  // the code already given: nothing
  for (int16_t code : std::initializer_list<int16_t>{-11, -11, -22, -21, -10, -8, -3, 6, 27, 28, 5,
                                                     0, -2, -1, -1}) {
    SetAppCursor(code);
    EXPECT_EQ(LastAppCursorCode(), code);
  }
  using C = ui::Cursor;
  // 28, 5, 0 and -2 change nothing (and are remembered); 6 and 27 are cursors of the
  // application's own, of which none is registered: the default cursor.
  EXPECT_THAT(seen, ElementsAreArray({C::HourGlass, C::SizeAll, C::HandPoint, C::UpArrow,
                                      C::SizeNWSE, C::Cross, C::Default, C::Default, C::Arrow}));
}

}  // namespace
