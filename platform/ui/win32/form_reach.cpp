// The main form's window stays within reach while its tray icon is missing: hidden, it would
// leave nothing to click, so it is minimised instead (an owned window minimises to its own
// title bar on the desktop); restored from there, the form shows again, as "Show..." would.
#include "platform/ui/application.h"
#include "platform/ui/win32/control_bindings.h"
#include "platform/ui/win32/form_window.h"
#include "platform/ui/win32/win32_backend.h"

namespace ui::win32 {

bool FormBinding::TrayMissing() const {
  if (Application::Instance().MainForm() != &form()) return false;
  for (Control* c : form().Controls())
    if (auto* t = dynamic_cast<const TrayBinding*>(be_.Find(c)); t && t->Missing()) return true;
  return false;
}

void FormBinding::Conceal() {
  if (minimisedForHide_) return;
  if (IsWindowVisible(hwnd_) && TrayMissing()) {
    Application::Instance().Log(
        "The notification area holds no icon of ours: the main window is minimised, not hidden");
    minimisedForHide_ = true;
    ShowWindow(hwnd_, SW_MINIMIZE);
    return;
  }
  ShowWindow(hwnd_, SW_HIDE);
}

void FormBinding::RestoredByTheUser() {
  minimisedForHide_ = false;
  Form& f = form();
  RunReported([&] { f.Show(); });
}

}  // namespace ui::win32
