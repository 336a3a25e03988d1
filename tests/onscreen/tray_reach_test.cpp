// The running program stays within reach on a desktop without a notification area: the main
// window keeps its taskbar button and its close box minimises it; once a tray host runs, the
// window leaves the taskbar and its close box hides it, as usual. The window manager's view of
// the window is read on a connection of its own (X11Probe).
#include <gtest/gtest.h>

#include <QEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>
#include <algorithm>
#include <string>

#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/widgets_of.h"
#include "server/form_vessa.h"
#include "tests/app/app_support.h"
#include "tests/onscreen/onscreen_support.h"
#include "tests/platform/qt/x11_probe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace {

using apptest::PumpUntil;
using testsupport::X11Probe;
using ui::qt::WidgetOf;

constexpr uint32_t kWithdrawn = 0;
const char kNoTrayLine[] = "No notification area";
const char kSkipTaskbar[] = "_NET_WM_STATE_SKIP_TASKBAR";
constexpr int kTrayHeight = 24;  // the tray host's panel, at the top of the screen

long NoTrayLines() {
  const std::vector<std::string>& log = onscreentest::LogLines();
  return std::count_if(log.begin(), log.end(),
                       [](const std::string& l) { return l.find(kNoTrayLine) == 0; });
}

// The window states the window manager reported to the toolkit: the state changes that reach the
// window from outside. The toolkit's own request (showMinimized) changes the widget's state at
// once, before the window manager has acted on it or the toolkit has heard back. The toolkit reads
// a reported state when it gets to the report: a minimise the window manager has undone by then
// reads as never having happened, and the restore that undid it, too, is dropped as no change.
class WmReports : public QObject {
 public:
  explicit WmReports(QWidget* w) : window_(w->windowHandle()) { window_->installEventFilter(this); }
  ~WmReports() override {
    if (window_) window_->removeEventFilter(this);
  }
  bool Minimised() const { return last_.testFlag(Qt::WindowMinimized); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == window_ && e->type() == QEvent::WindowStateChange && e->spontaneous())
      last_ = window_->windowStates();
    return false;
  }

 private:
  QPointer<QWindow> window_;
  Qt::WindowStates last_;
};

// A tray host docked at the top right of the screen.
std::vector<std::string> TrayHost() {
  return {"trayer",  "--edge",   "top", "--align",       "right", "--widthtype",
          "request", "--height", "24",  "--SetDockType", "true"};
}

TEST(TrayReach, WithoutATrayHostTheCloseBoxMinimisesAndATrayHostLaterRestoresTheUsualWay) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "no tray host runs yet";
  X11Probe x11;
  ASSERT_TRUE(x11.Connected() && x11.HasWindowManager());
  ui::Application::Instance().HideTaskbarButton();

  testsupport::TempDir dir;
  TFormVessa::Options o;
  o.exePath = dir.File("Korvath");
  o.defaultPort = testsupport::FreePort();
  TFormVessa form(o);
  const xcb_window_t w = X11Probe::WindowOf(WidgetOf(form));
  ASSERT_TRUE(
      PumpUntil([&] { return form.Visible() && x11.WmState(w) == X11Probe::kNormalState; }));
  EXPECT_FALSE(x11.HasNetState(w, kSkipTaskbar));
  EXPECT_EQ(NoTrayLines(), 1);

  // The close box minimises the window; restored from the taskbar, the form is shown again. The
  // click on the taskbar comes once the toolkit, too, has heard from the window manager that the
  // window is minimised, as it has long before a person's click.
  WmReports reports(WidgetOf(form));
  x11.Close(w);
  EXPECT_TRUE(PumpUntil([&] {
    return !form.Visible() && x11.WmState(w) == X11Probe::kIconicState && reports.Minimised();
  }));
  EXPECT_FALSE(x11.HasNetState(w, kSkipTaskbar));
  x11.Activate(w);
  EXPECT_TRUE(PumpUntil([&] {
    return form.Visible() && x11.WmState(w) == X11Probe::kNormalState && x11.Viewable(w);
  }));

  // A tray host starts: the window leaves the taskbar, and the close box hides it.
  onscreentest::Program tray(TrayHost());
  ASSERT_TRUE(tray.Started()) << "trayer is not installed (scripts/deps.sh)";
  ASSERT_TRUE(PumpUntil([] { return ui::qt::Running()->Tray().Present(); }));
  EXPECT_TRUE(PumpUntil([&] { return x11.HasNetState(w, kSkipTaskbar); }));
  x11.Close(w);
  EXPECT_TRUE(PumpUntil([&] { return !x11.Viewable(w) && x11.WmState(w) == kWithdrawn; }));
  EXPECT_FALSE(form.Visible());

  // It goes while the form is hidden: the window comes back minimised, within reach, and the log
  // says why once more.
  tray.Stop();
  EXPECT_TRUE(PumpUntil([] { return !ui::qt::Running()->Tray().Present(); }));
  EXPECT_TRUE(PumpUntil([&] { return x11.WmState(w) == X11Probe::kIconicState; }))
      << "state " << x11.WmState(w);
  EXPECT_FALSE(x11.HasNetState(w, kSkipTaskbar));
  EXPECT_FALSE(form.Visible());
  EXPECT_EQ(NoTrayLines(), 2);
  QSystemTrayIcon* icon = ui::qt::TrayOf(form.TrayIcon1);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->geometry().isEmpty()) << "no tray host holds the icon";

  // It restarts: the icon docks in its panel at the top of the screen again, and the window,
  // whose form is still hidden, leaves the taskbar for the tray.
  onscreentest::Program again(TrayHost());
  ASSERT_TRUE(again.Started());
  EXPECT_TRUE(PumpUntil([&] { return !icon->geometry().isEmpty(); }));
  EXPECT_LE(icon->geometry().bottom(), kTrayHeight) << "in the panel";
  EXPECT_TRUE(PumpUntil([&] { return !x11.Viewable(w) && x11.WmState(w) == kWithdrawn; }))
      << "state " << x11.WmState(w);
  EXPECT_FALSE(form.Visible());
}

}  // namespace
