// After a message box, the window that was active before it has the focus again, so typing
// goes on where it was: the conversion error of the port field returns to the main window and
// its port field, a box over the "Network communication" dialog returns to the dialog. The
// active window is read from the window manager (_NET_ACTIVE_WINDOW), the box answered with a
// click on its button once the window manager has made it the active window. The desktop is
// the program's own: a tray host runs and the windows have no taskbar buttons, which is where a
// window manager gives the focus to no window of ours when a box closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "link/form_key_dll.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/widgets_of.h"
#include "tests/onscreen/form_checks.h"
#include "tests/onscreen/onscreen_support.h"
#include "tests/platform/qt/x11_probe.h"

namespace {

using apptest::PumpUntil;
using testsupport::X11Probe;
using ui::qt::WidgetOf;

constexpr std::chrono::seconds kBoxDeadline{15};
const char kSkipTaskbar[] = "_NET_WM_STATE_SKIP_TASKBAR";
constexpr int kBoxPollMs = 20;

// Runs `open`, which shows a message box and returns once it is answered; meanwhile answers the
// box with its OK button as soon as the window manager has made it the active window (or, past
// the deadline, answers it anyway). True when the box was seen active.
bool AnswerOnceActive(X11Probe& x11, const std::function<void()>& open) {
  bool seenActive = false;
  const auto deadline = std::chrono::steady_clock::now() + kBoxDeadline;
  QTimer poll;
  poll.setInterval(kBoxPollMs);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    const bool active = x11.Active() == X11Probe::WindowOf(box);
    if (!active && std::chrono::steady_clock::now() < deadline) return;
    seenActive = active;
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();
  open();
  poll.stop();
  return seenActive;
}

// The program's desktop: no taskbar button, a tray host (at the top right). Its own CTest run,
// as the tray host stays for the process.
class MessageBoxFocus : public onscreentest::MainWindowFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x11.Connected() && x11.HasWindowManager());
    ui::Application::Instance().HideTaskbarButton();
    ASSERT_TRUE(tray.Started()) << "trayer is not installed (scripts/deps.sh test)";
    ASSERT_TRUE(PumpUntil([] { return ui::qt::Running()->Tray().Present(); }));
  }
  // Waits until the window is shown as the program shows it: no taskbar button, active. The
  // toolkit hears of the activation after the window manager has made it, and a box gives the
  // focus back to the window the toolkit has as active when the box opens: the wait is for the
  // toolkit too, which has heard of it long before a person types into the window.
  void ExpectShownActive(QWidget* w) {
    const xcb_window_t id = X11Probe::WindowOf(w);
    ASSERT_TRUE(PumpUntil([&] { return x11.HasNetState(id, kSkipTaskbar); }));
    ASSERT_TRUE(PumpUntil([&] { return x11.Active() == id && QApplication::activeWindow() == w; }))
        << "active window " << x11.Active() << ", the toolkit's " << QApplication::activeWindow();
  }

  X11Probe x11;
  onscreentest::Program tray{{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                              "request", "--height", "24", "--SetDockType", "true"}};
};

TEST_F(MessageBoxFocus, TheConversionErrorOfThePortFieldGivesTheFocusBackToTheField) {
  CreateMain();
  QWidget* window = WidgetOf(*form);
  const xcb_window_t main = X11Probe::WindowOf(window);
  ASSERT_NO_FATAL_FAILURE(ExpectShownActive(window));
  auto* field = qobject_cast<QLineEdit*>(WidgetOf(form->LabeledEdit1));
  ASSERT_NE(field, nullptr);
  field->setFocus(Qt::OtherFocusReason);
  field->clear();

  // A letter in the port field: its key release reports the conversion error in a box.
  EXPECT_TRUE(AnswerOnceActive(x11, [&] { QTest::keyClick(field, Qt::Key_X); }));
  EXPECT_EQ(ui::Application::Instance().MessageBoxesShown().size(), 0u)
      << "the box was shown on screen, not recorded";
  EXPECT_TRUE(PumpUntil([&] {
    return x11.Active() == main && QApplication::focusWidget() == field;
  })) << "active window "
      << x11.Active() << ", main window " << main;
}

TEST_F(MessageBoxFocus, ABoxOverTheDialogGivesTheFocusBackToTheDialog) {
  CreateMain();
  ASSERT_NO_FATAL_FAILURE(ExpectShownActive(WidgetOf(*form)));
  TFormKeyDll dialog;
  dialog.Show();
  QWidget* dialogWindow = WidgetOf(dialog);
  const xcb_window_t dialogId = X11Probe::WindowOf(dialogWindow);
  ASSERT_NO_FATAL_FAILURE(ExpectShownActive(dialogWindow));

  EXPECT_TRUE(AnswerOnceActive(x11, [] {
    ui::Application::Instance().MessageBox("The link server did not answer", "Korvath",
                                           ui::MessageKind::Warning);
  }));
  EXPECT_TRUE(PumpUntil([&] {
    return x11.Active() == dialogId && QApplication::focusWidget() &&
           QApplication::focusWidget()->window() == dialogWindow;
  })) << "active window "
      << x11.Active() << ", dialog " << dialogId;
}

}  // namespace
