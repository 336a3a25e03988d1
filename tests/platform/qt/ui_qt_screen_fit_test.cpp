// Where a window goes so that its frame lies inside the screen's available geometry, and how
// small a form may get: the cases are worked out by hand here, from the screens the window
// meets (a panel at the bottom, at the top and left, a scaled layout too big for the screen, a
// screen below the form's minimum).
#include <gtest/gtest.h>

#include <QMargins>
#include <QRect>
#include <QSize>
#include <ostream>

#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "platform/ui/qt/screen_fit.h"

namespace {

using ui::qt::FitClient;
using ui::qt::kMinViewExtent;
using ui::qt::MinClientSize;

// An openbox-like frame: a 20-pixel title bar and 1-pixel borders.
const QMargins kFrame(1, 20, 1, 1);

struct FitCase {
  const char* what;
  QRect client;
  QMargins frame;
  QSize minClient;
  QRect available;
  QRect expected;
};

std::ostream& operator<<(std::ostream& os, const FitCase& c) {
  return os << c.what;
}

class Fit : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fit, PutsTheFrameInsideTheAvailableGeometry) {
  const FitCase& c = GetParam();
  const QRect got = FitClient(c.client, c.frame, c.minClient, c.available);
  EXPECT_EQ(got, c.expected) << "got " << got.x() << "," << got.y() << " " << got.width() << "x"
                             << got.height();
  // Whatever fits keeps its whole frame inside.
  if (c.minClient.width() + c.frame.left() + c.frame.right() <= c.available.width() &&
      c.minClient.height() + c.frame.top() + c.frame.bottom() <= c.available.height()) {
    EXPECT_TRUE(c.available.contains(got.marginsAdded(c.frame)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fit,
    ::testing::Values(
        FitCase{"inside already: unchanged", QRect(100, 100, 700, 500), kFrame, QSize(300, 200),
                QRect(0, 0, 1920, 1052), QRect(100, 100, 700, 500)},
        // Placed from the client size at the whole screen's corner: the frame and the panel
        // push it up and left, to the available geometry's corner.
        FitCase{"bottom-right of the screen, panel at the bottom", QRect(1090, 520, 830, 560),
                kFrame, QSize(300, 200), QRect(0, 0, 1920, 1052), QRect(1089, 491, 830, 560)},
        FitCase{"panels at the top and left", QRect(0, 0, 500, 400), kFrame, QSize(300, 200),
                QRect(40, 24, 1240, 776), QRect(41, 44, 500, 400)},
        // 1280x800 at a scale of 1.5 is 853x533 logical pixels, a 16-pixel panel at the bottom.
        FitCase{"scaled layout larger than the screen shrinks to it", QRect(-30, -40, 883, 573),
                kFrame, QSize(400, 300), QRect(0, 0, 853, 517), QRect(1, 20, 851, 496)},
        FitCase{"too big in height only", QRect(700, 100, 883, 700), kFrame, QSize(400, 300),
                QRect(0, 0, 1600, 680), QRect(700, 20, 883, 659)},
        FitCase{"below the minimum: the minimum, at the top left", QRect(0, 0, 600, 400),
                QMargins(), QSize(400, 300), QRect(0, 24, 300, 200), QRect(0, 24, 400, 300)},
        FitCase{"smaller than the minimum already: never grown", QRect(10, 10, 200, 100), kFrame,
                QSize(400, 300), QRect(0, 0, 1280, 800), QRect(10, 20, 200, 100)},
        FitCase{"no frame yet", QRect(1280 - 717, 800 - 481, 717, 481), QMargins(), QSize(300, 200),
                QRect(0, 0, 1280, 776), QRect(563, 295, 717, 481)}));

// The main window's kinds of control, at the main window's design geometry.
struct MainLikeForm : ui::Form {
  MainLikeForm() : ui::Form("MainLike") {
    SetClientSize(717, 481);
    grid.SetBounds(8, 31, 531, 384);
    grid.SetAnchors(ui::akLeft | ui::akTop | ui::akRight | ui::akBottom);
    tree.SetBounds(545, 32, 164, 383);
    tree.SetAnchors(ui::akTop | ui::akRight | ui::akBottom);
    list.SetBounds(7, 421, 532, 52);
    list.SetAnchors(ui::akLeft | ui::akRight | ui::akBottom);
    button.SetBounds(675, 448, 33, 25);
    button.SetAnchors(ui::akRight | ui::akBottom);
  }
  ui::StringGrid grid{this, "grid", 7, 2};
  ui::TreeView tree{this, "tree"};
  ui::ListBox list{this, "list"};
  ui::Button button{this, "button"};
};

TEST(MinClientSize, OnlyTheScrollingViewsGiveUpSpace) {
  MainLikeForm f;
  // Across: the grid and the list stretch; the list has one pixel more to give.
  // Down: the grid and the tree stretch; the tree has one pixel less.
  EXPECT_EQ(MinClientSize(f), QSize(717 - (531 - kMinViewExtent), 481 - (383 - kMinViewExtent)));

  // A control that is no view and stretches across keeps the width whole.
  ui::Label caption(&f, "caption");
  caption.SetBounds(8, 0, 700, 13);
  caption.SetAnchors(ui::akLeft | ui::akTop | ui::akRight);
  EXPECT_EQ(MinClientSize(f).width(), 717);
  EXPECT_EQ(MinClientSize(f).height(), 481 - (383 - kMinViewExtent));
}

TEST(MinClientSize, AFormWithoutStretchingControlsKeepsItsSize) {
  ui::Form dialog("Dialog");
  dialog.SetClientSize(300, 200);
  ui::Button ok(&dialog, "ok");
  ok.SetBounds(200, 160, 80, 25);
  ok.SetAnchors(ui::akRight | ui::akBottom);
  EXPECT_EQ(MinClientSize(dialog), QSize(300, 200));
}

}  // namespace
