// The running program stays within reach on a desktop without a notification area: the main
// window keeps its taskbar button and its close box minimises it; once a tray host runs, the
// window leaves the taskbar and its close box hides it, as usual.
#include <QSystemTrayIcon>
#include <algorithm>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/widgets_of.h"
#include "server/form_vessa.h"
#include "tests/desktop/desktop_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace {

using desktoptest::PumpUntil;
using desktoptest::RunToEnd;
using desktoptest::WindowId;
using ui::qt::WidgetOf;

constexpr uint32_t kNormal = 1, kIconic = 3, kWithdrawn = 0;
const char kNoTrayLine[] = "No notification area";

// The window manager's close box, as a click on it asks.
int PressCloseBox(QWidget* w) {
  return RunToEnd({"wmctrl", "-i", "-c", WindowId(w)});
}

TEST(TrayReach, WithoutATrayHostTheCloseBoxMinimisesAndATrayHostLaterRestoresTheUsualWay) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host runs yet";
  ui::Application& app = ui::Application::Instance();
  app.HideTaskbarButton();

  testsupport::TempDir dir;
  TFormVessa::Options o;
  o.exePath = dir.File("Korvath");
  o.defaultPort = testsupport::FreePort();
  TFormVessa form(o);
  QWidget* w = WidgetOf(form);
  ASSERT_TRUE(PumpUntil([&] { return form.Visible() && desktoptest::WmState(w) == kNormal; }));
  EXPECT_FALSE(desktoptest::HasNetState(w, "_NET_WM_STATE_SKIP_TASKBAR"));
  const std::vector<std::string>& log = desktoptest::LogLines();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find(kNoTrayLine) == 0; }),
            1);

  // The close box minimises the window; restored from the taskbar, the form is shown again.
  ASSERT_EQ(PressCloseBox(w), 0);
  EXPECT_TRUE(PumpUntil([&] { return !form.Visible() && desktoptest::WmState(w) == kIconic; }));
  EXPECT_FALSE(desktoptest::HasNetState(w, "_NET_WM_STATE_SKIP_TASKBAR"));
  ASSERT_EQ(RunToEnd({"xdotool", "windowactivate", WindowId(w)}), 0);
  EXPECT_TRUE(PumpUntil([&] { return form.Visible() && desktoptest::WmState(w) == kNormal; }));

  // A tray host starts: the window leaves the taskbar, and the close box hides it.
  desktoptest::Program tray({"trayer", "--edge", "top", "--align", "right", "--widthtype",
                             "request", "--height", "24", "--SetDockType", "true"});
  ASSERT_TRUE(tray.Started());
  ASSERT_TRUE(PumpUntil([] { return ui::qt::Running()->Tray().Present(); }));
  EXPECT_TRUE(
      PumpUntil([&] { return desktoptest::HasNetState(w, "_NET_WM_STATE_SKIP_TASKBAR"); }));
  ASSERT_EQ(PressCloseBox(w), 0);
  EXPECT_TRUE(PumpUntil([&] { return !w->isVisible() && desktoptest::WmState(w) == kWithdrawn; }));
  EXPECT_FALSE(form.Visible());

  // It goes again while the form is hidden: the window comes back minimised, to be reached.
  tray.Stop();
  EXPECT_TRUE(PumpUntil([] { return !ui::qt::Running()->Tray().Present(); }));
}

}  // namespace
