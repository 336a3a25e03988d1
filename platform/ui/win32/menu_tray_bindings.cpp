// Popup menus and tray icons: neither sits on its form.
#include <string>
#include <vector>

#include "platform/ui/win32/control_bindings.h"
#include "platform/ui/win32/convert.h"
#include "platform/ui/win32/layout.h"
#include "platform/ui/win32/pictures.h"

namespace ui::win32 {

MenuBinding::MenuBinding(Win32Backend& be, PopupMenu& m, HWND parent)
    : Binding(be, m), owner_(parent) {}

MenuBinding::~MenuBinding() {
  if (menu_) DestroyMenu(menu_);
}

void MenuBinding::Apply(Prop p) {
  if (p == Prop::Popup) Open();
}

void MenuBinding::Open() {
  PopupMenu& m = As<PopupMenu>();
  if (menu_) DestroyMenu(menu_);
  menu_ = CreatePopupMenu();
  std::vector<std::string> names;  // the handler may change the menu while it runs
  for (const MenuItem& item : m.items) {
    names.push_back(item.name);
    AppendMenuW(menu_, MF_STRING, names.size(), W(item.caption).c_str());
  }
  // The owner must be in the foreground, or the menu does not close when the user clicks
  // elsewhere; the posted message lets it close at once when the menu ends.
  SetForegroundWindow(owner_);
  const Layout& l = LayoutOf(owner_);
  const auto chosen =
      static_cast<size_t>(TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                         l.X(m.PopupX()), l.Y(m.PopupY()), 0, owner_, nullptr));
  PostMessageW(owner_, WM_NULL, 0, 0);
  if (chosen == 0 || chosen > names.size()) return;
  const std::string name = names[chosen - 1];
  RunReported([&] { m.ClickItem(name); });
}

TrayBinding::TrayBinding(Win32Backend& be, TrayIcon& t, HWND parent) : Binding(be, t) {
  data_.cbSize = sizeof(data_);
  data_.hWnd = parent;
  data_.uID = kTrayIconId;
  data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data_.uCallbackMessage = kTrayMessage;
}

TrayBinding::~TrayBinding() {
  if (added_) Send(NIM_DELETE);
}

void TrayBinding::Apply(Prop p) {
  const TrayIcon& t = As<TrayIcon>();
  const bool all = p == Prop::All;
  // The notification area's small icon at the resolution of the form's monitor.
  if (all || p == Prop::Picture)
    data_.hIcon = Picture(
        t.Picture(), GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(DpiOf(data_.hWnd))));
  if (all || p == Prop::Tip) {
    // The tip holds at most 127 characters and its terminating zero.
    const std::wstring tip = W(t.Tip()).substr(0, std::size(data_.szTip) - 1);
    std::fill(std::begin(data_.szTip), std::end(data_.szTip), L'\0');
    std::copy(tip.begin(), tip.end(), data_.szTip);
  }
  if (all || p == Prop::Visible) {
    if (t.Shown() && !added_) {
      Send(NIM_ADD);
    } else if (!t.Shown() && added_) {
      Send(NIM_DELETE);
    } else if (all && added_) {
      Send(NIM_MODIFY);  // laid out again: the picture at another resolution
    }
    return;
  }
  if ((p == Prop::Picture || p == Prop::Tip) && added_) Send(NIM_MODIFY);
}

void TrayBinding::AddAgain() {
  if (!As<TrayIcon>().Shown()) return;
  added_ = false;
  Send(NIM_ADD);
  // An icon the shell kept refuses a second add, but takes a modify.
  if (!added_ && Shell_NotifyIconW(NIM_MODIFY, &data_)) added_ = lastResult_ = true;
}

void TrayBinding::Callback(LPARAM what) {
  MouseButton b;
  switch (LOWORD(what)) {
    case WM_LBUTTONDOWN:
      b = MouseButton::Left;
      break;
    case WM_RBUTTONDOWN:
      b = MouseButton::Right;
      break;
    case WM_MBUTTONDOWN:
      b = MouseButton::Middle;
      break;
    default:
      return;  // moves, releases and double clicks do nothing
  }
  POINT at{};
  GetCursorPos(&at);
  const Layout& l = LayoutOf(data_.hWnd);  // the menu it opens is placed by the same
  TrayIcon& t = As<TrayIcon>();
  RunReported([&] { t.MouseDown(b, l.DesignX(at.x), l.DesignY(at.y)); });
}

// A failed add (no notification area yet) leaves the icon out until the shell announces
// itself with "TaskbarCreated"; a failed modify leaves the previous icon.
void TrayBinding::Send(DWORD op) {
  lastResult_ = Shell_NotifyIconW(op, &data_) != FALSE;
  if (op == NIM_ADD) {
    ++adds_;
    added_ = lastResult_;
  }
  if (op == NIM_DELETE) added_ = false;
}

}  // namespace ui::win32
