// The main window fits the screen: with a panel along the bottom that reserves its height, the
// window's frame lies inside the work area the window manager announces (_NET_WORKAREA), at its
// bottom-right corner, and every control is whole. Run once per screen (FitOn* in CTest: sizes
// and QT_SCALE_FACTOR); where the scaled layout is taller or wider than the work area, the grid
// and the tree have given up space. The frame and the work area are read from the X server, in
// its pixels, not from the toolkit. KORVATH_FIT_SCREENSHOT=FILE.png saves the whole screen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/widgets_of.h"
#include "tests/onscreen/form_checks.h"
#include "tests/onscreen/onscreen_support.h"
#include "tests/platform/qt/x11_probe.h"

namespace {

using apptest::PumpUntil;
using testsupport::X11Probe;
using ui::qt::WidgetOf;
using Area = X11Probe::Area;

constexpr int kPanelHeight = 24;
// The main window's client size and its views' sizes in design pixels, as the form lays
// itself out.
constexpr int kDesignWidth = 717, kDesignHeight = 481;
constexpr int kDesignGridWidth = 531, kDesignGridHeight = 384, kDesignTreeHeight = 383;

// A panel along the bottom edge that reserves its height (a strut), as desktop panels do.
std::vector<std::string> BottomPanel() {
  return {"trayer",        "--edge",   "bottom",
          "--align",       "right",    "--widthtype",
          "request",       "--height", std::to_string(kPanelHeight),
          "--SetDockType", "true",     "--SetPartialStrut",
          "true",          "--expand", "false"};
}

std::string Text(const Area& a) {
  return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" +
         std::to_string(a.height);
}

// The widget's rectangle in its window's coordinates.
QRect InWindow(const QWidget& w) {
  return QRect(w.mapTo(w.window(), QPoint(0, 0)), w.size());
}

class ScreenFit : public onscreentest::MainWindowFixture {};

TEST_F(ScreenFit, TheFrameLiesInsideTheWorkAreaAtItsBottomRightWithEveryControlWhole) {
  X11Probe x11;
  ASSERT_TRUE(x11.Connected() && x11.HasWindowManager());
  const Area screen = x11.Screen();
  onscreentest::Program panel(BottomPanel());
  ASSERT_TRUE(panel.Started()) << "trayer is not installed (scripts/deps.sh test)";
  ASSERT_TRUE(PumpUntil([&] { return x11.WorkArea().height == screen.height - kPanelHeight; }))
      << "work area " << Text(x11.WorkArea());
  const Area work = x11.WorkArea();
  // The toolkit has heard of the panel too, in its own (scaled) pixels.
  QScreen* qscreen = QGuiApplication::primaryScreen();
  const double ratio = qscreen->devicePixelRatio();
  ASSERT_TRUE(PumpUntil([&] {
    return std::lround(qscreen->availableGeometry().height() * ratio) <= work.height + 1;
  }));

  CreateMain();
  form->RefreshStatus();  // the caption and the address list, as the start-up notification fills
                          // them
  ASSERT_TRUE(PumpUntil([&] { return !form->StatusRefreshPending(); }));
  ASSERT_NO_FATAL_FAILURE(Register(onscreentest::kThreeClients));
  const xcb_window_t window = X11Probe::WindowOf(WidgetOf(*form));
  // At a fractional scale the corner may be off by the rounding of a scaled pixel both ways.
  const int slack = 2 * static_cast<int>(std::ceil(ratio));
  auto atCorner = [&](const Area& f) {
    return std::abs(f.x + f.width - (work.x + work.width)) <= slack &&
           std::abs(f.y + f.height - (work.y + work.height)) <= slack;
  };
  EXPECT_TRUE(PumpUntil([&] {
    const Area f = x11.FrameOf(window);
    return f.width > 0 && work.Contains(f) && atCorner(f);
  })) << "frame "
      << Text(x11.FrameOf(window)) << " in the work area " << Text(work);

  const ui::qt::LayoutScale& scale = ui::qt::Running()->Scale();
  QWidget* w = WidgetOf(*form);
  const Area frame = x11.FrameOf(window);
  std::printf(
      "screen %s, pixel ratio %.2f, layout scale %.3f, work area %s, frame %s, client "
      "%dx%d of %dx%d designed\n",
      Text(screen).c_str(), ratio, scale.Factor(), Text(work).c_str(), Text(frame).c_str(),
      w->width(), w->height(), scale.ToScreen(kDesignWidth), scale.ToScreen(kDesignHeight));

  // Every control inside the window, and none over another.
  QLabel* portLabel = ui::qt::EditLabelOf(form->LabeledEdit1);
  ASSERT_NE(portLabel, nullptr);
  const std::vector<std::pair<const char*, QWidget*>> controls = {
      {"Label2", WidgetOf(form->Label2)},
      {"Label1", WidgetOf(form->Label1)},
      {"grid", WidgetOf(form->StringGridClients)},
      {"BitBtn3", WidgetOf(form->BitBtn3)},
      {"tree", WidgetOf(form->trvNetwork)},
      {"ListBox2", WidgetOf(form->ListBox2)},
      {"Label5", WidgetOf(form->Label5)},
      {"port field", WidgetOf(form->LabeledEdit1)},
      {"port label", portLabel},
      {"BitBtn2", WidgetOf(form->BitBtn2)},
      {"BitBtn1", WidgetOf(form->BitBtn1)}};
  for (const auto& [name, c] : controls) {
    ASSERT_NE(c, nullptr) << name;
    SCOPED_TRACE(name);
    onscreentest::ExpectInsideWindow(*c);
    EXPECT_GT(c->width(), 0);
    EXPECT_GT(c->height(), 0);
  }
  // The layout has the tree's top one pixel above the button's lower edge: that pair may touch.
  auto designed = [](const char* a, const char* b) {
    return std::string(a) == "BitBtn3" && std::string(b) == "tree";
  };
  for (size_t i = 0; i < controls.size(); ++i)
    for (size_t j = i + 1; j < controls.size(); ++j)
      if (!designed(controls[i].first, controls[j].first)) {
        EXPECT_FALSE(InWindow(*controls[i].second).intersects(InWindow(*controls[j].second)))
            << controls[i].first << " overlaps " << controls[j].first;
      }

  // Their texts and pictures whole.
  for (const ui::Label* l : {&form->Label2, &form->Label5}) {
    auto* label = qobject_cast<QLabel*>(WidgetOf(*l));
    ASSERT_NE(label, nullptr);
    EXPECT_LE(onscreentest::TextWidth(label->font(), label->text()), label->width())
        << label->text().toStdString();
  }
  EXPECT_LE(onscreentest::TextWidth(portLabel->font(), portLabel->text()), portLabel->width());
  auto* portField = qobject_cast<QLineEdit*>(WidgetOf(form->LabeledEdit1));
  ASSERT_NE(portField, nullptr);
  EXPECT_LE(onscreentest::TextWidth(portField->font(), portField->text()),
            portField->contentsRect().width());
  auto* showNet = qobject_cast<QAbstractButton*>(WidgetOf(form->BitBtn3));
  EXPECT_LE(onscreentest::TextWidth(showNet->font(), "Show Net"), showNet->width());
  for (const ui::Button* b : {&form->BitBtn1, &form->BitBtn2}) {
    auto* button = qobject_cast<QAbstractButton*>(WidgetOf(*b));
    EXPECT_LE(button->iconSize().width(), button->width());
    EXPECT_LE(button->iconSize().height(), button->height());
  }
  auto* list = qobject_cast<QListWidget*>(WidgetOf(form->ListBox2));
  ASSERT_NE(list, nullptr);
  EXPECT_GT(list->count(), 0);
  for (int i = 0; i < list->count(); ++i)
    EXPECT_LE(onscreentest::TextWidth(list->font(), list->item(i)->text()),
              list->viewport()->width())
        << list->item(i)->text().toStdString();

  // The grid shows every text whole, and scrolls where its columns need more than it has.
  QTableWidget& grid = Grid();
  onscreentest::ExpectEveryTextWhole(grid);
  int columns = 0;
  for (int c = 0; c < grid.columnCount(); ++c) columns += grid.columnWidth(c);
  if (columns > grid.viewport()->width()) {
    EXPECT_TRUE(grid.horizontalScrollBar()->isVisible());
  }

  // A layout too big for the work area gave up space in the grid and the tree only.
  const int frameW = frame.width - static_cast<int>(std::lround(w->width() * ratio));
  const int frameH = frame.height - static_cast<int>(std::lround(w->height() * ratio));
  const bool tooWide = std::lround(scale.ToScreen(kDesignWidth) * ratio) + frameW > work.width;
  const bool tooTall = std::lround(scale.ToScreen(kDesignHeight) * ratio) + frameH > work.height;
  if (tooWide) {
    EXPECT_LT(grid.width(), scale.ToScreen(kDesignGridWidth));
  }
  if (tooTall) {
    EXPECT_LT(grid.height(), scale.ToScreen(kDesignGridHeight));
    EXPECT_LT(WidgetOf(form->trvNetwork)->height(), scale.ToScreen(kDesignTreeHeight));
  }
  std::printf("the layout is %s for the work area; the grid %d wide, its columns %d\n",
              tooWide || tooTall ? "too big" : "not too big", grid.viewport()->width(), columns);
  if (const char* shot = std::getenv("KORVATH_FIT_SCREENSHOT")) {
    ui::Application::Instance().ProcessMessages();
    EXPECT_TRUE(qscreen->grabWindow(0).save(QString::fromLocal8Bit(shot))) << shot;
  }
}

}  // namespace
