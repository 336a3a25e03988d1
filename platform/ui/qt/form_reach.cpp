// The main form's window stays within reach without a notification area: hidden, it would
// leave nothing to click, so it is minimised instead and keeps its taskbar button; once a
// notification area appears, the window behaves as usual again.
#include <QApplication>

#include "platform/ui/application.h"
#include "platform/ui/qt/form_binding.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/x11.h"

namespace ui::qt {

namespace {

bool IsMainForm(const Form& f) {
  return Application::Instance().MainForm() == &f;
}

}  // namespace

bool FormBinding::KeepsTaskbarButton() const {
  return be_.Tray().Started() && !be_.Tray().Present() && IsMainForm(model());
}

bool FormBinding::MinimisesForHide() const {
  return w_->isVisible() && KeepsTaskbarButton();
}

void FormBinding::OnStateChanged() {
  if (!minimisedForHide_ || (w_->windowState() & Qt::WindowMinimized)) return;
  // Restored from the taskbar: the form is shown again, as the tray's "Show..." would.
  minimisedForHide_ = false;
  Form& f = model();
  RunReported([&] { f.Show(); });
}

void FormBinding::TrayPresenceChanged() {
  if (!w_ || !IsMainForm(model())) return;
  const bool present = be_.Tray().Present();
  if (present && minimisedForHide_) {
    ApplyVisible();  // hidden now, as a hidden form's window is
    return;
  }
  if (!present && !w_->isVisible() && shownBefore_) {
    // The tray icon was the way back to the hidden window: it waits on the taskbar instead.
    minimisedForHide_ = true;
    if (be_.SkipsTaskbar()) SkipTaskbar(w_, false);
    w_->showMinimized();
    return;
  }
  if (w_->isVisible() && be_.SkipsTaskbar()) SetSkipTaskbarShown(w_, present);
}

}  // namespace ui::qt
