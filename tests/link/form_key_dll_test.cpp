// The "Network communication" dialog on the headless backend, driven through its models.
#include "link/form_key_dll.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "link/link_server.h"
#include "platform/ui/application.h"
#include "server/form_vessa.h"
#include "tests/link/link_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"
#include "util/link_settings.h"
#include "util/log.h"
#include "util/notify.h"
#include "util/version.h"

namespace {

class FormKeyDllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLogFile(dir_.File("Korvath.TXT"), "LOG-FILE Korvath");
    ui::Application::Instance().Reset();
    SetLinkHost("");
    SetLastReply("");
    LinkPort = 7000;
  }
  void TearDown() override { SetMainWindowTarget(nullptr); }

  static std::vector<std::string> Shown() {
    return ui::Application::Instance().MessageBoxesShown();
  }
  testsupport::TempDir dir_{"korvath-link"};
};

TEST_F(FormKeyDllTest, CreationLaysOutTheDialogAndPostsTheStartUpNotification) {
  linktest::PostRecorder rec;
  SetMainWindowTarget(&rec);
  TFormKeyDll form;

  EXPECT_EQ(form.Caption(), "Network communication");
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(form.ClientWidth(), 202);
  EXPECT_EQ(form.ClientHeight(), 117);
  EXPECT_EQ(form.BorderIcons(), unsigned{ui::biSystemMenu});
  EXPECT_FALSE(form.ConnectionActive);
  EXPECT_FALSE(form.TCPServerOvt.Active());
  EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{1u, 0}}), rec.Posted());
  EXPECT_TRUE(VersionText.starts_with("v.")) << VersionText;

  struct Want {
    const ui::Control* control;
    ui::Rect bounds;
    std::string caption;
  };
  const std::vector<Want> layout = {
      {&form.Label1, {8, 8, 185, 13}, form.Label1.Caption()},
      {&form.edtHost, {8, 24, 185, 24}, ""},
      {&form.LabeledEdit1, {48, 54, 146, 21}, ""},
      {&form.BitBtnTry, {7, 84, 49, 25}, "&Try"},
      {&form.BitBtnAuto, {55, 84, 57, 25}, "Auto"},
      {&form.BitBtnMq, {111, 84, 33, 25}, "Mq"},
      {&form.OKButton, {143, 84, 51, 25}, "OK"},
  };
  for (const auto& w : layout) {
    const ui::Rect& b = w.control->Bounds();
    EXPECT_EQ(std::tie(b.left, b.top, b.width, b.height),
              std::tie(w.bounds.left, w.bounds.top, w.bounds.width, w.bounds.height))
        << w.control->Name();
    if (auto* button = dynamic_cast<const ui::Button*>(w.control)) {
      EXPECT_EQ(button->Caption(), w.caption) << w.control->Name();
    }
  }
  EXPECT_EQ(form.Label1.Caption(), "Host (e.g. 127.0.0.1 or ComputerName)");
  EXPECT_TRUE(form.edtHost.Bold());
  EXPECT_EQ(form.edtHost.FontPointSize(), 10);
  EXPECT_EQ(form.LabeledEdit1.LabelCaption(), "Port: ");
  EXPECT_TRUE(form.OKButton.IsDefault());
  EXPECT_FALSE(form.BitBtnTry.IsDefault());
}

TEST_F(FormKeyDllTest, ShownAfterStartUpItHasAnEmptyHostAndTheRequestPort) {
  LinkPort = 7123;  // the start-up copies the request server's port here
  TFormKeyDll form;
  form.Show();
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(form.edtHost.Text(), "");
  EXPECT_EQ(form.LabeledEdit1.Text(), "7123");
  // Shown again, it shows the stored settings, not what the fields were left with.
  form.edtHost.UserSetText("typed");
  form.LabeledEdit1.UserSetText("1");
  form.Hide();
  form.Show();
  EXPECT_EQ(form.edtHost.Text(), "");
  EXPECT_EQ(form.LabeledEdit1.Text(), "7123");
}

TEST_F(FormKeyDllTest, OKStoresHostAndPortOrReportsAPortThatIsNone) {
  struct Case {
    std::string host, port;
    int32_t wantPort;
    bool error;
  };
  const std::vector<Case> cases = {
      {"server1", "8000", 8000, false}, {"10.0.0.7", "$1F41", 8001, false},
      {"badport", "80a0", 8001, true},  {"", "", 8001, true},
      {"blank", "8002 ", 8001, true},   {"too big", "70000", 8001, true},
      {"zero", "0", 8001, true},        {std::string(35, 'h'), "65535", 65535, false},
  };
  TFormKeyDll form;
  for (const auto& c : cases) {
    form.Show();
    ui::Application::Instance().ClearMessageBoxes();
    form.edtHost.UserSetText(c.host);
    form.LabeledEdit1.UserSetText(c.port);
    form.OKButton.Click();
    EXPECT_EQ(LinkHost, c.host.substr(0, 30)) << "port text '" << c.port << "'";
    EXPECT_EQ(LinkPort, c.wantPort) << "port text '" << c.port << "'";
    const auto shown = Shown();
    // OK closes the dialog only when it could store everything.
    EXPECT_EQ(form.Visible(), c.error) << "port text '" << c.port << "'";
    if (c.error) {
      ASSERT_EQ(shown.size(), 1u) << "port text '" << c.port << "'";
      EXPECT_NE(shown[0].find("'" + c.port + "'"), std::string::npos) << shown[0];
    } else {
      EXPECT_TRUE(shown.empty()) << "port text '" << c.port << "'";
    }
  }
}

TEST_F(FormKeyDllTest, TryUsesTheStoredPortNotTheFieldsText) {
  LinkServer server;
  server.Start(0);
  LinkPort = server.Port();
  TFormKeyDll form;
  form.Show();
  form.edtHost.UserSetText("127.0.0.1");
  form.LabeledEdit1.UserSetText(std::to_string(testsupport::FreePort()));
  form.BitBtnTry.Click();
  EXPECT_EQ(Shown(),
            std::vector<std::string>{"Successful connection to server! -> Ovt server ready"});
  EXPECT_EQ(LinkHost, "127.0.0.1");
  EXPECT_EQ(LinkPort, server.Port());
  EXPECT_FALSE(form.ConnectionActive);
  server.Stop();
}

TEST_F(FormKeyDllTest, MqOnlyNotifiesAndAutoRunsTheSearchHook) {
  TFormKeyDll form;
  linktest::PostRecorder rec;
  SetMainWindowTarget(&rec);
  form.BitBtnMq.Click();
  EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{0u, 85}}), rec.Posted());
  EXPECT_FALSE(form.TCPClientOvt.Connected());
  EXPECT_FALSE(form.ConnectionActive);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(LastReply, "");

  int searches = 0;
  form.autoSearch = [&] { ++searches; };
  form.BitBtnAuto.Click();
  EXPECT_EQ(searches, 1);
}

// The start order: the main window, then the dialog, whose creation's notification makes the
// main window fill its status list and caption once the loop runs; the tray item shows it.
TEST_F(FormKeyDllTest, StartOrderFillsTheStatusAndTheTrayItemShowsTheRequestPort) {
  const testsupport::TempDir dir("korvath-link");
  TFormVessa::Options options;
  options.exePath = dir.File("Korvath");
  options.defaultPort = testsupport::FreePort();
  {
    TFormVessa vessa(options);
    ASSERT_TRUE(vessa.IdTCPServer1->Active());
    ui::Application::Instance().ProcessMessages();
    EXPECT_TRUE(vessa.ListBox2.Items().empty());

    TFormKeyDll dialog;
    EXPECT_FALSE(dialog.Visible());
    vessa.AddTrayMenuItem("NetComm1", "Network communication...", [&] { dialog.Show(); });
    ui::Application::Instance().ProcessMessages();
    EXPECT_TRUE(testsupport::Eventually([&] {  // the addresses come from a worker
      ui::Application::Instance().ProcessMessages();
      return !vessa.ListBox2.Items().empty();
    }));
    EXPECT_TRUE(vessa.Caption().starts_with(VersionText + " Domain: ")) << vessa.Caption();

    ASSERT_TRUE(vessa.popUpOptions.ClickItem("NetComm1"));
    EXPECT_TRUE(dialog.Visible());
    EXPECT_EQ(dialog.edtHost.Text(), "");
    EXPECT_EQ(dialog.LabeledEdit1.Text(), std::to_string(vessa.Port));
    EXPECT_EQ(vessa.Port, options.defaultPort);
  }
  ui::Application::Instance().ProcessMessages();
}

}  // namespace
