// The Qt backend: each model reaches its widget, each widget event reaches its handler, and the
// loop keeps the order of posts and timers and ends on Terminate.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/qt/widgets_of.h"
#include "tests/support/test_form.h"
#include "tests/support/wire.h"

namespace {

using ui::Application;
using ui::qt::WidgetOf;
using uitest::TestForm;

// Qt hands the text over as UTF-8, so it compares directly with the literals and the models'
// std::string values, and a failed check prints readable text.
std::string S(const QString& q) {
  return q.toStdString();
}

// The contrast ratio of two colours, from their relative luminance (sRGB).
double Contrast(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    // Undoes the sRGB curve for one channel between 0 and 1: a straight line near black, a power
    // curve above it. White comes out as 1 and black as 0.
    auto lin = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour always goes on top, so the order of the arguments does not matter. The
  // ratio runs from 1 for equal luminance to 1.05 / 0.05 = 21 for black against white, and the
  // 0.05 keeps black from dividing by zero.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each test gets a fresh form with its widgets, but shares the one Application of the process.
// What a test leaves in the Application is still there for the next, so SetUp clears the recorded
// boxes and the terminated flag before it creates the form.
class QtBinding : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test reads widgets of another
    // backend.
    ASSERT_EQ(app().GetBackend().Name(), "qt");
    app().ClearMessageBoxes();
    app().ClearTerminated();
    app().CreateForm(form);
  }
  static Application& app() { return Application::Instance(); }
  TestForm form;
};

TEST_F(QtBinding, FormWindowFollowsItsModel) {
  QWidget* window = WidgetOf(form);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(form.HandleAllocated());
  EXPECT_EQ(S(window->windowTitle()), "Vessa Server");
  // These are design pixels, so they hold at a layout scale of 1, which main sets unless the font
  // scale is asked for. The other fixed geometries in these tests depend on it too.
  EXPECT_EQ(window->size(), QSize(717, 481));
  EXPECT_EQ(window->pos(), QPoint(20, 30));
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  // With this hint Qt drops its default title bar buttons and shows just those asked for, which is
  // why the close button needs its own flag.
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(window->isVisible());
  form.Show();
  EXPECT_TRUE(window->isVisible());
  form.SetCaption("v.1.0.0.1 Domain: example User: op");
  EXPECT_EQ(S(window->windowTitle()), "v.1.0.0.1 Domain: example User: op");
}

TEST_F(QtBinding, LabelAndEditFollowTheirModels) {
  // A label shows a client's text as it is, never as markup.
  auto* label = qobject_cast<QLabel*>(WidgetOf(form.label));
  ASSERT_NE(label, nullptr);
  form.label.SetCaption("<b>2 users</b>, 1 OVT user");
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(S(label->text()), "<b>2 users</b>, 1 OVT user");
  EXPECT_GT(label->width(), 0) << "sized to its text";
  form.label.SetFontColor(ui::Color::Blue);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));

  auto* edit = qobject_cast<QLineEdit*>(WidgetOf(form.edit));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(S(edit->text()), "7000");
  EXPECT_EQ(edit->geometry(), QRect(587, 421, 121, 21));
  // The port field's error state: still plainly red, its text readable on it.
  form.edit.SetBackColor(ui::Color::Red);
  const QColor back = edit->palette().color(QPalette::Base);
  // Pure red would fail the checks that follow. Its luminance is 0.2126, so white text on it
  // reaches 1.05 / 0.2626, about 4.0, below the 4.5 asked for. Black text would reach 5.25, but
  // the lightness check rules it out. The shade has to be a darker red under light text.
  EXPECT_GT(back.red(), 2 * std::max(back.green(), back.blue())) << "red";
  const QColor text = edit->palette().color(QPalette::Text);
  EXPECT_GT(text.lightness(), back.lightness()) << "light text on the red";
  EXPECT_GE(Contrast(back, text), 4.5) << "readable";
  form.edit.SetBackColor(ui::Color::Window);
  // Going back to Window must restore both colours from the application's palette. Light text left
  // over from the error state could not be read on a light field.
  EXPECT_EQ(edit->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
  EXPECT_EQ(edit->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
  QLabel* editLabel = ui::qt::EditLabelOf(form.edit);
  ASSERT_NE(editLabel, nullptr);
  EXPECT_EQ(S(editLabel->text()), "Port: ");
  EXPECT_EQ(editLabel->textFormat(), Qt::PlainText);
  EXPECT_LE(editLabel->geometry().right(), 587) << "the label sits left of its edit";
}

TEST_F(QtBinding, GridListTreeAndMemoFollowTheirModels) {
  auto* grid = qobject_cast<QTableWidget*>(WidgetOf(form.grid));
  ASSERT_NE(grid, nullptr);
  // The headings are set before the row count grows, so the resize has to keep what row 0 already
  // holds.
  form.grid.SetRow(0,
                   {"Application", "IdApp", "kind", "ip", "HostName", "DomainName", "LastAccess"});
  form.grid.SetRowCount(38);
  // The model takes the column first and then the row, while the table's item() takes the row
  // first. Model row 37 is table row 36, because the heading takes up row 0 of the model, so this
  // cell is read back as item(36, 0).
  form.grid.SetCell(0, 37, "ORVOTEC");
  // Every column has room for its texts, so the model's widths reach the table as they are.
  for (int c = 1; c < 7; ++c) form.grid.SetColWidth(c, 100);
  form.grid.SetColWidth(0, 150);
  EXPECT_EQ(grid->columnCount(), 7);
  EXPECT_EQ(grid->rowCount(), 37) << "the model's row 0 is the heading";
  EXPECT_EQ(S(grid->horizontalHeaderItem(6)->text()), "LastAccess");
  EXPECT_EQ(S(grid->item(36, 0)->text()), "ORVOTEC");
  EXPECT_EQ(grid->columnWidth(0), 150);
  EXPECT_EQ(grid->rowHeight(36), 18);

  auto* list = qobject_cast<QListWidget*>(WidgetOf(form.list));
  ASSERT_NE(list, nullptr);
  form.list.Add("127.0.0.1 :7000");
  form.list.Add("10.0.0.5 :7000");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(S(list->item(1)->text()), "10.0.0.5 :7000");
  EXPECT_EQ(list->visualItemRect(list->item(1)).height(), 13) << "the item height";
  form.list.Clear();
  form.list.Add("NO IP");
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(S(list->item(0)->text()), "NO IP");

  auto* tree = qobject_cast<QTreeWidget*>(WidgetOf(form.tree));
  ASSERT_NE(tree, nullptr);
  // AddChild returns the number by which later calls name the node as their parent, and -1 puts a
  // node at the top level. Here "Network" and "Other" are the two top nodes, and the host sits two
  // levels below the first.
  const int net = form.tree.AddChild(-1, "Network");
  const int dom = form.tree.AddChild(net, "WORKGROUP");
  form.tree.AddChild(dom, "\\\\HOST");
  form.tree.AddChild(-1, "Other");
  form.tree.FullExpand();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  QTreeWidgetItem* top = tree->topLevelItem(0);
  EXPECT_EQ(S(top->text(0)), "Network");
  ASSERT_EQ(top->childCount(), 1);
  EXPECT_EQ(S(top->child(0)->child(0)->text(0)), "\\\\HOST");
  EXPECT_TRUE(top->child(0)->isExpanded());
  form.tree.Clear();
  EXPECT_EQ(tree->topLevelItemCount(), 0);

  auto* memo = qobject_cast<QPlainTextEdit*>(WidgetOf(form.memo));
  ASSERT_NE(memo, nullptr);
  form.memo.Add("[09:05:03.7] LOG-FILE Korvath");
  form.memo.Add("CheckConnections");
  // Entries are joined by a line break with none after the last, so the text ends with the last
  // entry itself.
  EXPECT_EQ(S(memo->toPlainText()), "[09:05:03.7] LOG-FILE Korvath\nCheckConnections");
  form.memo.Clear();
  EXPECT_EQ(S(memo->toPlainText()), "");
}

TEST_F(QtBinding, ButtonAndTrayFollowTheirModels) {
  auto* button = qobject_cast<QPushButton*>(WidgetOf(form.button));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(S(button->toolTip()), "Close application");
  EXPECT_FALSE(button->icon().isNull());

  QSystemTrayIcon* tray = ui::qt::TrayOf(form.tray);
  ASSERT_NE(tray, nullptr);
  form.tray.SetTip("Korvath");
  form.tray.Add();
  EXPECT_TRUE(tray->isVisible());
  EXPECT_EQ(S(tray->toolTip()), "Korvath");
  const qint64 idle = tray->icon().pixmap(16).toImage().cacheKey();
  form.tray.SetPicture(ui::PictureId::Connected);
  EXPECT_NE(tray->icon().pixmap(16).toImage().cacheKey(), idle);
  form.tray.Remove();
  EXPECT_FALSE(tray->isVisible());
}

TEST_F(QtBinding, KeysClicksAndTheCloseBoxReachTheirHandlers) {
  form.Show();
  QWidget* window = WidgetOf(form);

  std::vector<std::string> keyTexts;
  // The handler reads the model and not the widget, so this also checks that the typed character
  // has reached the model by the time the key is released.
  form.edit.OnKeyUp = [&](int) { keyTexts.push_back(form.edit.Text()); };
  auto* edit = qobject_cast<QLineEdit*>(WidgetOf(form.edit));
  edit->setFocus();
  // The cursor goes behind the four digits of "7000", so typing 1 gives "70001" and not a digit
  // somewhere inside.
  edit->setCursorPosition(4);
  QTest::keyClick(edit, Qt::Key_1);
  // An arrow key changes no text but still counts as a key released, hence the second, equal entry
  // in keyTexts.
  QTest::keyClick(edit, Qt::Key_Left);
  EXPECT_EQ(keyTexts, (std::vector<std::string>{"70001", "70001"}));
  EXPECT_EQ(form.edit.Text(), "70001");

  int clicks = 0;
  form.button.OnClick = [&] { ++clicks; };
  QTest::mouseClick(WidgetOf(form.button), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);

  // The close box asks OnClose; the window stays unless the action is Free.
  int closes = 0;
  form.OnClose = [&](ui::CloseAction& a) {
    ++closes;
    a = ui::CloseAction::None;
  };
  EXPECT_FALSE(window->close());
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(form.Visible());
  // With Hide, close() still returns false: the close event is refused and the window is hidden
  // instead, so the form and its widget live on and can be shown again.
  form.OnClose = [&](ui::CloseAction& a) { a = ui::CloseAction::Hide; };
  EXPECT_FALSE(window->close());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(form.Visible());
}

TEST_F(QtBinding, ResizingTheWindowResizesTheFormAndMovesAnchoredControls) {
  form.Show();
  QWidget* window = WidgetOf(form);
  int resizes = 0;
  form.OnResize = [&] { ++resizes; };
  // The form grows from 717x481 by 100 across and 50 down. The expected numbers are the design
  // values plus that growth: the button moves from 675,448 to 775,498 and the grid widens from 531
  // to 631.
  window->resize(817, 531);
  QCoreApplication::processEvents();
  // How many resize events arrive is left open, since a platform may send more than one for a
  // single change.
  EXPECT_GE(resizes, 1);
  EXPECT_EQ(form.ClientWidth(), 817);
  EXPECT_EQ(form.ClientHeight(), 531);
  EXPECT_EQ(form.button.Bounds().left, 775) << "anchored right and bottom";
  EXPECT_EQ(WidgetOf(form.button)->geometry().topLeft(), QPoint(775, 498));
  EXPECT_EQ(WidgetOf(form.grid)->width(), 631);
}

TEST_F(QtBinding, TrayMenuAndColumnEventsReachTheirHandlers) {
  form.Show();
  std::vector<std::string> downs;
  form.tray.OnMouseDown = [&](ui::MouseButton b, int, int) {
    downs.push_back(b == ui::MouseButton::Right ? "right" : "left");
  };
  QSystemTrayIcon* tray = ui::qt::TrayOf(form.tray);
  // The signals are emitted by hand, so no desktop tray is needed. The context request arrives as
  // the right button, and a double click as the left.
  emit tray->activated(QSystemTrayIcon::Context);
  emit tray->activated(QSystemTrayIcon::DoubleClick);
  EXPECT_EQ(downs, (std::vector<std::string>{"right", "left"}));

  // The menu opens with the model's items; choosing one runs its handler.
  std::vector<std::string> chosen;
  form.menu.AddItem("Options1", "Show...", [&] { chosen.push_back("Options1"); });
  form.menu.AddItem("CloseApp1", "Close App...", [&] { chosen.push_back("CloseApp1"); });
  // Popup has to return while the menu is open. If it waited for a choice, the checks below would
  // not be reached.
  form.menu.Popup(100, 200);
  QMenu* menu = ui::qt::MenuOf(form.menu);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(S(menu->actions()[0]->text()), "Show...");
  EXPECT_TRUE(menu->isVisible());
  menu->actions()[1]->trigger();
  EXPECT_EQ(chosen, std::vector<std::string>{"CloseApp1"});
  menu->hide();

  // A column the user drags is the model's width until the form sets it again.
  auto* grid = qobject_cast<QTableWidget*>(WidgetOf(form.grid));
  // Resizing the section in code emits the same signal as a drag of the heading, and that signal
  // carries the width back to the model.
  grid->horizontalHeader()->resizeSection(1, 80);
  EXPECT_EQ(form.grid.ColWidth(1), 80);
}

TEST_F(QtBinding, EnterPressesTheDefaultButtonAndAThrowingHandlerIsReported) {
  form.Show();
  QWidget* window = WidgetOf(form);
  // Enter presses the form's default button.
  int defaults = 0;
  form.button.SetDefault(true);
  form.button.OnClick = [&] { ++defaults; };
  // The key goes to the window and not to the button, so the press has to find the default button
  // by itself.
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(defaults, 1);

  // A handler that throws gets the default error report, recorded on offscreen.
  form.button.OnClick = [] { throw std::invalid_argument("'' is not a valid integer value"); };
  QTest::mouseClick(WidgetOf(form.button), Qt::LeftButton);
  // The whole list is compared, so one click must give exactly one report, holding the exception's
  // own text.
  EXPECT_EQ(app().MessageBoxesShown(), std::vector<std::string>{"'' is not a valid integer value"});
}

TEST_F(QtBinding, ControlsDestroyedBeforeTheirFormTakeTheirWidgetsAlong) {
  // This control is made after SetUp has created the form's window, so it cannot get its widget
  // along with the others.
  auto* extra = new ui::Label(&form, "extra");
  extra->SetCaption("x");
  QCoreApplication::processEvents();
  // The QPointer turns null when Qt deletes the widget, so the check after the delete never
  // touches freed memory. No events are processed in between, so the widget has to go at once and
  // not through a deferred deletion.
  QPointer<QWidget> w = WidgetOf(*extra);
  ASSERT_NE(qobject_cast<QLabel*>(w.data()), nullptr);
  EXPECT_EQ(S(qobject_cast<QLabel*>(w.data())->text()), "x");
  ASSERT_FALSE(w.isNull()) << "a control added after the window gets its widget";
  delete extra;
  EXPECT_TRUE(w.isNull());
}

TEST_F(QtBinding, APostFromAnotherThreadWakesTheRunningLoop) {
  std::thread other;
  // The thread is started from a post, so its delay begins once the loop is running and its own
  // post arrives while the loop waits.
  app().Post([&] {
    other = std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the loop is idle then
      Application::Instance().Post([] { Application::Instance().Terminate(); });
    });
  });
  const auto start = std::chrono::steady_clock::now();
  app().Run();
  // The thread object is filled in by the first post, and only that thread ends the loop, so it
  // can be joined once Run has returned.
  other.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(QtBinding, LoopRunsPostsBeforeTimersAndTerminateEndsItWhateverTheWindowSays) {
  form.OnClose = [](ui::CloseAction& a) { a = ui::CloseAction::None; };
  form.Show();
  std::vector<std::string> order;
  int id = 0;
  // The handler captures id by reference. That works because it first runs inside Run, after the
  // assignment. It stops its own timer so that "timer" is recorded once.
  id = app().StartTimer(1, [&] {
    order.push_back("timer");
    app().StopTimer(id);
    // A window that refuses its close cannot keep the loop running.
    WidgetOf(form)->close();
    app().Terminate();
  });
  app().Post([&] { order.push_back("post"); });
  std::thread other([&] { Application::Instance().Post([&] { order.push_back("thread"); }); });
  // Joining before Run fixes the order of the two posts: "post" is queued before the thread even
  // starts.
  other.join();
  // The timer is due before the loop starts; the posts still go first.
  testsupport::Eventually([&] { return app().TimeToNextTimer() == std::chrono::milliseconds(0); },
                          std::chrono::seconds(5), std::chrono::milliseconds(1));
  app().Run();
  EXPECT_EQ(order, (std::vector<std::string>{"post", "thread", "timer"}));
  EXPECT_TRUE(app().Terminated());
  EXPECT_TRUE(form.Visible()) << "the window refused its close";
}

TEST_F(QtBinding, MessageBoxOnOffscreenIsRecordedAndDoesNotBlock) {
  std::vector<std::string> log;
  app().SetLogSink([&](const std::string& l) { log.push_back(l); });
  app().MessageBox("Address already in use", "Korvath");
  // The sink refers to the local log, so it must be taken out before the test returns.
  app().SetLogSink(nullptr);
  EXPECT_EQ(app().MessageBoxesShown(), std::vector<std::string>{"Address already in use"});
  EXPECT_EQ(log, std::vector<std::string>{"MessageBox: Korvath: Address already in use"});
}

// On a real display a message box waits for its answer; Terminate answers it.
TEST_F(QtBinding, TerminateEndsAMessageBoxThatIsOpen) {
  if (QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "boxes are recorded there";
  // The timer comes due while the box waits, so the application's timers have to keep running
  // inside the box's own loop.
  const int id = app().StartTimer(50, [] { Application::Instance().Terminate(); });
  const auto start = std::chrono::steady_clock::now();
  app().MessageBox("Address already in use", "Korvath");
  // A timer left running could terminate the loop of a later test.
  app().StopTimer(id);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(app().Terminated());
}

// The main window's controls, made in the order of its layout but numbered in its Tab order.
class TabForm : public ui::Form {
 public:
  TabForm() : ui::Form("TabForm") {
    SetClientSize(717, 481);
    grid.SetBounds(8, 31, 531, 384);
    // The grid gets rows below its heading because a Qt table by default uses Tab to step through
    // its cells. The walk would then get stuck in it.
    grid.SetRowCount(3);
    showNet.SetBounds(545, 8, 164, 25);
    tree.SetBounds(545, 32, 164, 383);
    list.SetBounds(7, 421, 532, 52);
    list.Add("127.0.0.1 :7000");
    port.SetBounds(587, 421, 121, 21);
    toIcon.SetBounds(635, 448, 33, 25);
    close.SetBounds(675, 448, 33, 25);
    // The position in this list becomes the tab number, from 0 for close to 6 for grid. It differs
    // from the order in which the members are made, so a walk in creation order fails the test.
    const std::vector<ui::Control*> order = {&close, &tree, &toIcon, &showNet, &list, &port, &grid};
    for (size_t i = 0; i < order.size(); ++i) order[i]->SetTabOrder(static_cast<int>(i));
  }
  // The members are made in the order they are declared, after the Form base and before the
  // constructor's body, so the body can already use them. They are destroyed before the base, so
  // each control goes before its form.
  ui::StringGrid grid{this, "StringGridClients", 7, 3};
  ui::Button showNet{this, "BitBtn3"};
  ui::TreeView tree{this, "trvNetwork"};
  ui::ListBox list{this, "ListBox2"};
  ui::Edit port{this, "LabeledEdit1"};
  ui::Button toIcon{this, "BitBtn2"};
  ui::Button close{this, "BitBtn1"};

  std::string Focused() const {
    // The first test skips controls without a widget. Without it, such a control would match when
    // nothing has the focus, since both pointers would be null.
    for (ui::Control* c : Controls())
      if (WidgetOf(*c) && WidgetOf(*c) == QApplication::focusWidget()) return c->Name();
    return "(none)";
  }
};

TEST_F(QtBinding, TabWalksTheControlsInTheirTabOrderAndLeavesTheGrid) {
  TabForm tabs;
  app().CreateForm(tabs);
  tabs.Show();
  QWidget* window = WidgetOf(tabs);
  // Until the window is active there may be no focus widget to send the keys to, so the walk waits
  // for the activation.
  ASSERT_TRUE(testsupport::Eventually([&] {
    QCoreApplication::processEvents();
    return QApplication::activeWindow() == window;
  }));
  std::vector<std::string> walked = {tabs.Focused()};
  // Seven steps pass through the seven controls and end on the first again, which also proves that
  // Tab leaves the grid and wraps round.
  for (int i = 0; i < 7; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    walked.push_back(tabs.Focused());
  }
  EXPECT_EQ(walked,
            (std::vector<std::string>{"BitBtn1", "trvNetwork", "BitBtn2", "BitBtn3", "ListBox2",
                                      "LabeledEdit1", "StringGridClients", "BitBtn1"}));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(tabs.Focused(), "StringGridClients") << "Shift+Tab walks back";
  // A number taken away later moves the control to the end of the walk.
  tabs.port.SetTabOrder(-1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(tabs.Focused(), "LabeledEdit1") << "now after the grid";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(tabs.Focused(), "BitBtn1");
}

// On X11 the window is left out of the taskbar: run with QT_QPA_PLATFORM=xcb under Xvfb.
TEST_F(QtBinding, NoTaskbarButtonOnX11) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the xcb platform";
  // Asked for before the window is first shown, so the state can be in place when the window
  // manager meets the window.
  app().HideTaskbarButton();
  form.Show();
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* c = x11->connection();
  // The 0 in the request makes the server create a name it does not know yet, so the result is 0
  // only when the request itself fails.
  auto atom = [c](const char* n) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(n)), n), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  };
  const xcb_atom_t state = atom("_NET_WM_STATE"), skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
  const auto win = static_cast<xcb_window_t>(WidgetOf(form)->winId());
  // This reads on Qt's own connection. The server handles the requests of one connection in order,
  // so whatever Qt has already sent about the state is applied before the read. At most 64 atoms
  // are fetched.
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, win, state, XCB_ATOM_ATOM, 0, 64), nullptr);
  ASSERT_NE(r, nullptr);
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
  // The length is in bytes and an atom takes four, so 8 bytes are 2 atoms. A window without the
  // property gives 0, and the loop finds nothing.
  const int n = xcb_get_property_value_length(r) / 4;
  bool found = false;
  for (int i = 0; i < n; ++i) found |= atoms[i] == skip;
  // The atoms lie inside the reply, so it is freed only after the search.
  free(r);
  EXPECT_TRUE(found);
}

}  // namespace
