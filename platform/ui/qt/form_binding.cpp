#include "platform/ui/qt/form_binding.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/focus_order.h"
#include "platform/ui/qt/layout_scale.h"
#include "platform/ui/qt/pictures.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/screen_fit.h"
#include "platform/ui/qt/x11.h"

namespace ui::qt {

namespace {

// How often, and how many times, a window just shown looks whether it has its frame yet.
constexpr int kFramePollMs = 20;
constexpr int kFrameTries = 150;

// The screen a window is on, or the primary screen before it has one.
QScreen* ScreenOf(const QWidget* w) {
  QScreen* s = w->screen();
  return s ? s : QGuiApplication::primaryScreen();
}

// The frame's margins around the client area; none before a window manager framed the window.
QMargins FrameMargins(const QWidget* w) {
  const QRect client = w->geometry(), frame = w->frameGeometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                  frame.right() - client.right(), frame.bottom() - client.bottom());
}

// The screen's available geometry in the toolkit's pixels. At a fractional pixel ratio those
// round to the screen's pixels either way, the frame's margins too: a pixel less at the right
// and the bottom keeps the rounded frame inside.
QRect AvailableGeometry(const QScreen* s) {
  QRect a = s->availableGeometry();
  const double ratio = s->devicePixelRatio();
  if (ratio != std::floor(ratio)) a.adjust(0, 0, -1, -1);
  return a;
}

}  // namespace

FormBinding::FormBinding(QtBackend& be, Form& f) : WidgetBinding(be, f, new FormWidget(*this)) {
  w_->setWindowIcon(Picture(PictureId::Idle));
  w_->setAutoFillBackground(true);
  // A panel that comes, goes or grows while the window shows.
  if (QScreen* s = QGuiApplication::primaryScreen())
    QObject::connect(s, &QScreen::availableGeometryChanged, w_, [this] {
      if (w_->isVisible()) FitToScreen();
    });
}

void FormBinding::Update(Prop p) {
  Form& f = model();
  const bool all = p == Prop::All;
  if (all || p == Prop::StayOnTop || p == Prop::BorderIcons) ApplyFlags();
  if (all || p == Prop::Caption) {
    w_->setWindowTitle(Q(f.Caption()));
    w_->setMinimumWidth(CaptionMinimum());  // the caption stays whole
  }
  if (all || p == Prop::Font) w_->setFont(FontFor(f));
  if (all || p == Prop::Bounds) {
    const QRect b = be_.Scale().ToScreen(f.Bounds());
    w_->move(b.topLeft());
    w_->resize(b.size());
  }
  if (all || p == Prop::Enabled) w_->setEnabled(f.Enabled());
  if (all) be_.BindControls(f, w_);
  if (p == Prop::Controls) {
    // A control joins its form from its base's constructor, before it is what it is: bind it
    // from the loop, once it is built.
    QTimer::singleShot(0, w_, [this] { be_.BindControls(model(), w_); });
  }
  if (all || p == Prop::Visible) ApplyVisible();
  if (p == Prop::Front && f.Visible()) Reveal();
}

void FormBinding::OnClose(QCloseEvent* e) {
  CloseAction action = CloseAction::None;
  RunReported([&] { action = model().Close(); });
  if (action == CloseAction::Free)
    e->accept();
  else
    e->ignore();  // the window stays; Hide has hidden it already
}

void FormBinding::OnResize() {
  const LayoutScale& scale = be_.Scale();
  const int width = scale.ToDesign(w_->width()), height = scale.ToDesign(w_->height());
  Form& f = model();
  if (width == f.ClientWidth() && height == f.ClientHeight()) return;
  FromToolkit([&] { f.SetClientSize(width, height); });
}

void FormBinding::OnMove() {
  if (!w_->isVisible()) return;
  const int left = be_.Scale().ToDesign(w_->x()), top = be_.Scale().ToDesign(w_->y());
  Form& f = model();
  if (left == f.Bounds().left && top == f.Bounds().top) return;
  FromToolkit([&] { f.SetPosition(left, top); });
}

void FormBinding::OnEnter() {
  be_.PressDefault(model());
}

void FormBinding::ApplyFlags() {
  const Form& f = model();
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (f.BorderIcons() & biSystemMenu) flags |= Qt::WindowCloseButtonHint;
  if (f.BorderIcons() & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
  if (f.BorderIcons() & biMaximize) flags |= Qt::WindowMaximizeButtonHint;
  if (f.StayOnTop() || AboveTheMainForm()) flags |= Qt::WindowStaysOnTopHint;
  if (w_->windowFlags() == flags) return;
  const bool shown = w_->isVisible();
  w_->setWindowFlags(flags);  // hides the window
  if (shown) ApplyVisible();
}

bool FormBinding::AboveTheMainForm() const {
  const Form* main = Application::Instance().MainForm();
  return main && main != &model() && main->StayOnTop();
}

void FormBinding::ApplyVisible() {
  if (!model().Visible()) {
    if (MinimisesForHide()) {
      minimisedForHide_ = true;
      w_->showMinimized();
      return;
    }
    if (minimisedForHide_) {
      // Leaving the minimised state maps the window: it comes before the hide, which withdraws
      // it then, in this order on the one connection. The flag goes first: the change is no
      // restore by the user.
      minimisedForHide_ = false;
      w_->setWindowState(w_->windowState() & ~Qt::WindowMinimized);
    }
    w_->hide();
    return;
  }
  if (minimisedForHide_) {
    minimisedForHide_ = false;
    w_->setWindowState(w_->windowState() & ~Qt::WindowMinimized);
  }
  const bool appearing = !w_->isVisible();
  if (appearing) {
    ApplyFlags();  // the main form may have come to stay on top since
    if (be_.SkipsTaskbar()) SkipTaskbar(w_, !KeepsTaskbarButton());
    FocusFirstControl();
    FitToScreen();  // with the frame of its last showing, if it had one
  }
  w_->show();
  shownBefore_ = true;
  if (appearing) FitWhenFramed(kFrameTries);
}

void FormBinding::Reveal() {
  // A window the window manager minimised is still "visible" to the toolkit: only leaving the
  // minimised state maps it again, and only a mapped window can be raised and activated.
  if (w_->windowState() & Qt::WindowMinimized)
    w_->setWindowState(w_->windowState() & ~Qt::WindowMinimized);
  w_->show();
  w_->raise();
  w_->activateWindow();
}

void FormBinding::FocusFirstControl() {
  if (w_->focusWidget()) return;  // a window shown again keeps the control it had
  for (QWidget* c : TabChain(be_, model()))
    if (c->isEnabled() && !c->isHidden()) {
      c->setFocus(Qt::OtherFocusReason);
      return;
    }
}

void FormBinding::FitToScreen() {
  // A minimised window is not on the screen: it fits again when it comes back.
  if (w_->isMinimized()) return;
  QScreen* screen = ScreenOf(w_);
  if (!screen) return;
  const QMargins frame = FrameMargins(w_);
  const QSize minDesign = MinClientSize(model());
  const LayoutScale& scale = be_.Scale();
  w_->setMinimumWidth(CaptionMinimum());
  const QSize minClient(std::max(scale.ToScreen(minDesign.width()), w_->minimumWidth()),
                        scale.ToScreen(minDesign.height()));
  const QRect client = w_->geometry();
  const QRect fit = FitClient(client, frame, minClient, AvailableGeometry(screen));
  if (fit.size() != client.size()) w_->resize(fit.size());
  // The window's position is its frame's.
  const QPoint framePos = fit.topLeft() - QPoint(frame.left(), frame.top());
  if (framePos != w_->pos()) w_->move(framePos);
}

void FormBinding::FitWhenFramed(int triesLeft) {
  QTimer::singleShot(kFramePollMs, w_, [this, triesLeft] {
    if (!w_->isVisible()) return;
    if (FrameMargins(w_).isNull() && triesLeft > 1) {
      FitWhenFramed(triesLeft - 1);
      return;
    }
    FitToScreen();
  });
}

int FormBinding::CaptionMinimum() const {
  const int wanted = CaptionWidth(Q(model().Caption()));
  QScreen* screen = ScreenOf(w_);
  if (!screen) return wanted;
  const QMargins frame = FrameMargins(w_);
  return std::min(wanted, AvailableGeometry(screen).width() - frame.left() - frame.right());
}

void FormWidget::closeEvent(QCloseEvent* e) {
  binding_.OnClose(e);
}

void FormWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  binding_.OnResize();
}

void FormWidget::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  binding_.OnMove();
}

void FormWidget::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange) binding_.OnStateChanged();
}

void FormWidget::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    binding_.OnEnter();
    return;
  }
  QWidget::keyPressEvent(e);
}

}  // namespace ui::qt
