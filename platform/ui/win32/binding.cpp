/*
 * Links a model control and its Win32 window in both directions: the window's user data leads back
 * to the binding, and ApplyCommon carries model properties out to the window. MakeChild has to
 * come before ApplyCommon, which does nothing while there is no handle.
 */
#include "platform/ui/win32/binding.h"

#include "platform/ui/win32/convert.h"
#include "platform/ui/win32/layout.h"
#include "platform/ui/win32/tips.h"
#include "platform/ui/win32/win32_backend.h"

namespace ui::win32 {

namespace {

// Control ids start above those a dialog gives its own buttons (IDOK, IDCANCEL, ...).
int NextControlId() {
  static int next = 1000;
  return next++;
}

}  // namespace

Binding::Binding(Win32Backend& be, Control& c) : ControlBinding(be, c), be_(be) {}

Binding::~Binding() {
  StopObserving();
  if (hwnd_ && IsWindow(hwnd_)) {
    // Cleared first because DestroyWindow sends messages synchronously, and Of would otherwise
    // return this half-destroyed binding.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

Binding* Binding::Of(HWND h) {
  return h ? reinterpret_cast<Binding*>(GetWindowLongPtrW(h, GWLP_USERDATA)) : nullptr;
}

HWND Binding::MakeChild(const wchar_t* cls, DWORD style, DWORD exStyle, HWND parent) {
  // With WS_CHILD the menu argument carries the control id. The window starts at zero size until
  // Bounds is applied.
  hwnd_ = CreateWindowExW(exStyle, cls, L"", style | WS_CHILD, 0, 0, 0, 0, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextControlId())),
                          GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return hwnd_;
}

void Binding::ApplyCommon(Prop p) {
  if (!hwnd_) return;
  const Control& c = *control_;
  const bool all = p == Prop::All;
  if (all || p == Prop::Bounds) {
    const Rect& b = c.Bounds();
    const RECT r = LayoutOf(hwnd_).ToScreen(b.left, b.top, b.width, b.height);
    SetWindowPos(hwnd_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (all || p == Prop::Visible) ShowWindow(hwnd_, c.Visible() ? SW_SHOWNA : SW_HIDE);
  if (all || p == Prop::Enabled) EnableWindow(hwnd_, c.Enabled());
  if (all || p == Prop::Hint) SetTip(GetParent(hwnd_), hwnd_, c.Hint());
  if (all || p == Prop::Font)
    SendMessageW(hwnd_, WM_SETFONT,
                 reinterpret_cast<WPARAM>(LayoutOf(hwnd_).Font(c.FontPointSize(), c.Bold())), TRUE);
  // Left out of Prop::All, since it orders the owner's controls together rather than this one
  // window.
  if (p == Prop::TabOrder && c.Owner()) be_.ApplyTabOrder(*c.Owner());
}

void Binding::SetText(HWND h, const std::string& text) {
  // Setting equal text again would repaint and, in an edit, move the caret to the start.
  if (WindowText(h) != text) SetWindowTextW(h, W(text).c_str());
}

}  // namespace ui::win32
