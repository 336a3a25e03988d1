#include "platform/ui/qt/form_binding.h"

#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "platform/ui/qt/convert.h"
#include "platform/ui/qt/focus_order.h"
#include "platform/ui/qt/layout_scale.h"
#include "platform/ui/qt/pictures.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/x11.h"

namespace ui::qt {

namespace {

// How long after mapping the window manager has framed a new window.
constexpr int kFramedAfterMs = 150;

}  // namespace

FormBinding::FormBinding(QtBackend& be, Form& f) : WidgetBinding(be, f, new FormWidget(*this)) {
  w_->setWindowIcon(Picture("idle"));
  w_->setAutoFillBackground(true);
}

void FormBinding::Update(Prop p) {
  Form& f = model();
  const bool all = p == Prop::All;
  if (all || p == Prop::StayOnTop || p == Prop::BorderIcons) ApplyFlags();
  if (all || p == Prop::Caption) {
    w_->setWindowTitle(Q(f.Caption()));
    w_->setMinimumWidth(CaptionWidth(Q(f.Caption())));  // the caption stays whole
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
  FromWidget([&] { f.SetClientSize(width, height); });
}

void FormBinding::OnMove() {
  if (!w_->isVisible()) return;
  const int left = be_.Scale().ToDesign(w_->x()), top = be_.Scale().ToDesign(w_->y());
  Form& f = model();
  if (left == f.Bounds().left && top == f.Bounds().top) return;
  FromWidget([&] { f.SetPosition(left, top); });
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
  }
  w_->show();
  shownBefore_ = true;
  if (appearing) QTimer::singleShot(kFramedAfterMs, w_, [this] { KeepFrameOnScreen(); });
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

void FormBinding::KeepFrameOnScreen() {
  if (!w_ || !w_->isVisible() || !w_->screen()) return;
  const QRect frame = w_->frameGeometry();
  const QRect screen = w_->screen()->geometry();
  const int dx = std::max(0, frame.right() - screen.right());
  const int dy = std::max(0, frame.bottom() - screen.bottom());
  if (dx == 0 && dy == 0) return;
  w_->move(std::max(screen.left(), frame.left() - dx), std::max(screen.top(), frame.top() - dy));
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
