// The Qt backend under a window manager that stacks, focuses and minimises windows (openbox on a
// private Xvfb; ctest's QtBindingOnOpenbox runs these): every window we open comes in front of the
// always-on-top main window and takes the focus, and showing a window brings it back from every
// state. Elsewhere they skip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt/widgets_of.h"
#include "tests/platform/qt/x11_probe.h"
#include "tests/support/missing.h"
#include "tests/support/wire.h"

namespace {

using testsupport::X11Probe;
using ui::Application;
using ui::qt::WidgetOf;

constexpr std::chrono::milliseconds kSettled{5000};

class Window : public ui::Form {
 public:
  Window(const char* name, int left, bool onTop) : ui::Form(name) {
    SetCaption(name);
    SetClientSize(300, 200);
    SetPosition(left, 100);
    SetStayOnTop(onTop);
    edit.SetBounds(80, 20, 120, 21);
    ok.SetBounds(80, 60, 75, 25);
    ok.SetCaption("OK");
  }
  ui::Edit edit{this, "edtHost"};
  ui::Button ok{this, "OKButton"};
};

class QtOnWindowManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // The offscreen run of this executable leaves these to its run on X11 (ctest
    // QtBindingOnOpenbox), where a display without a window manager is missing something.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "runs on X11 only";
    if (!x11.Connected() || !x11.HasWindowManager())
      KORVATH_SKIP_MISSING("an X11 display with a window manager");
    app().ClearTerminated();
    app().SetMainForm(&main);
    for (ui::Form* f : {&main, &dialog, &other}) app().CreateForm(*f);
  }
  void TearDown() override { app().SetMainForm(nullptr); }
  static Application& app() { return Application::Instance(); }
  static xcb_window_t Win(ui::Form& f) { return X11Probe::WindowOf(WidgetOf(f)); }

  // Waits, with the loop running, until the condition holds.
  bool Settles(const std::function<bool()>& condition) {
    return testsupport::Eventually(
        [&] {
          app().ProcessMessages();
          QCoreApplication::processEvents();
          return condition();
        },
        kSettled);
  }
  // The window is shown normally, in front of `lower` and active.
  bool InFrontAndActive(xcb_window_t w, xcb_window_t lower) {
    return x11.WmState(w) == X11Probe::kNormalState && x11.Viewable(w) && x11.Active() == w &&
           x11.Above(w, lower);
  }

  X11Probe x11;
  Window main{"Vessa Server", 500, true};
  Window dialog{"Network communication", 450, false};
  Window other{"Log", 550, false};
};

TEST_F(QtOnWindowManager, AWindowWeOpenComesInFrontOfTheMainWindowAndTakesTheFocus) {
  main.Show();
  ASSERT_TRUE(Settles([&] { return x11.Active() == Win(main); }));
  dialog.Show();
  EXPECT_TRUE(Settles([&] { return InFrontAndActive(Win(dialog), Win(main)); }))
      << "active " << x11.Active() << ", dialog " << Win(dialog) << ", main " << Win(main);
  // Qt hears of the activation after the window manager has made it: wait for its focus too.
  EXPECT_TRUE(Settles([&] { return QApplication::focusWidget() == WidgetOf(dialog.edit); }))
      << "its first control has the focus; focus on " << QApplication::focusWidget();
}

TEST_F(QtOnWindowManager, AMessageBoxComesInFrontWithTheIconOfItsKind) {
  main.Show();
  ASSERT_TRUE(Settles([&] { return x11.Active() == Win(main); }));
  const struct {
    ui::MessageKind kind;
    QMessageBox::Icon icon;
  } cases[] = {{ui::MessageKind::Information, QMessageBox::Information},
               {ui::MessageKind::Warning, QMessageBox::Warning},
               {ui::MessageKind::Error, QMessageBox::Critical}};
  for (const auto& c : cases) {
    bool inFront = false;
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    // Looks at the box from inside its own loop, then answers it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      shown = box->icon();
      const xcb_window_t w = X11Probe::WindowOf(box);
      inFront = testsupport::Eventually(
          [&] {
            QCoreApplication::processEvents();
            return InFrontAndActive(w, Win(main));
          },
          kSettled);
      box->done(QMessageBox::Ok);
    });
    app().MessageBox("Address already in use", "Korvath", c.kind);
    EXPECT_EQ(shown, c.icon) << static_cast<int>(c.kind);
    EXPECT_TRUE(inFront) << static_cast<int>(c.kind);
  }
}

TEST_F(QtOnWindowManager, ShowBringsTheWindowBackFromEveryState) {
  const xcb_window_t w = Win(main);
  const struct {
    const char* state;
    std::function<void()> enter;
    std::function<bool()> entered;
  } cases[] = {
      {"hidden", [&] { main.Hide(); }, [&] { return !x11.Viewable(w); }},
      {"minimised by the window manager", [&] { x11.Iconify(w); },
       [&] {
         // The toolkit has heard of it too, as it has long before anyone clicks "Show...".
         return x11.WmState(w) == X11Probe::kIconicState && !x11.Viewable(w) &&
                (WidgetOf(main)->windowState() & Qt::WindowMinimized);
       }},
      {"covered by another window of ours", [&] { other.Show(); },
       [&] { return InFrontAndActive(Win(other), w); }},
      {"in front already", [] {}, [&] { return x11.Active() == w; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    other.Hide();
    dialog.Show();  // something else had the focus
    main.Show();
    ASSERT_TRUE(Settles([&] { return InFrontAndActive(Win(main), Win(dialog)); }));
    c.enter();
    ASSERT_TRUE(Settles(c.entered));
    main.Show();
    EXPECT_TRUE(Settles([&] {
      return InFrontAndActive(Win(main), Win(dialog)) &&
             (!other.Visible() || x11.Above(Win(main), Win(other)));
    })) << "state "
        << x11.WmState(Win(main)) << ", active " << x11.Active();
    EXPECT_TRUE(main.Visible());
  }
}

}  // namespace
