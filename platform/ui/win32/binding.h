#pragma once
// One model bound to its window (ControlBinding: changes, FromToolkit, a control destroyed
// first). UI thread.
//
// The binding owns its window and destroys it when it goes, unless the form's window went
// first (Windows destroys the children with it). A child window's GWLP_USERDATA points at its
// binding, so the form's window procedure hands each control its own notifications.
#include "platform/ui/control_binding.h"
#include "platform/ui/controls.h"
#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

class Win32Backend;

class Binding : public ControlBinding {
 public:
  Binding(Win32Backend& be, Control& c);
  ~Binding() override;
  // The control's own window; null for what has none on the form (a tray icon, a menu).
  HWND Handle() const { return hwnd_; }

  // What the form's window procedure hands the control: a WM_COMMAND notification code, the
  // brush of WM_CTLCOLOR* (null: the default).
  virtual void Command(UINT code) { (void)code; }
  virtual HBRUSH Colors(HDC dc) {
    (void)dc;
    return nullptr;
  }
  // The binding of a child window we made; null for any other window.
  static Binding* Of(HWND h);

 protected:
  // Makes the control's child window on `parent`, with its own control id; WS_CHILD is added.
  HWND MakeChild(const wchar_t* cls, DWORD style, DWORD exStyle, HWND parent);
  // What every window of a control shares: bounds (scaled), visibility, enabled state, tip and
  // font.
  void ApplyCommon(Prop p);
  void SetText(HWND h, const std::string& text);
  template <typename M>
  M& As() const {
    return *static_cast<M*>(control_);
  }

  Win32Backend& be_;
  HWND hwnd_ = nullptr;
};

}  // namespace ui::win32
