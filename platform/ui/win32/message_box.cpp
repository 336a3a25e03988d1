#include "platform/ui/win32/message_box.h"

namespace ui::win32 {

namespace {

// The hook that centres the box on the screen and keeps it on top when it is first activated
// (MB_TOPMOST alone is not honoured everywhere); one box at a time
// per thread sets it, a nested box sets its own.
thread_local HHOOK centreHook = nullptr;

LRESULT CALLBACK CentreOnScreen(int code, WPARAM wp, LPARAM lp) {
  HHOOK self = centreHook;
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wp);
    RECT r{};
    GetWindowRect(box, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(box, HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    UnhookWindowsHookEx(self);
    centreHook = nullptr;
  }
  return CallNextHookEx(self, code, wp, lp);
}

}  // namespace

UINT MessageBoxFlags(MessageKind kind) {
  UINT icon = MB_ICONINFORMATION;
  if (kind == MessageKind::Warning) icon = MB_ICONWARNING;
  if (kind == MessageKind::Error) icon = MB_ICONERROR;
  return MB_OK | icon | MB_SETFOREGROUND | MB_TOPMOST;
}

void ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                    MessageKind kind) {
  HHOOK outer = centreHook;
  centreHook = SetWindowsHookExW(WH_CBT, CentreOnScreen, nullptr, GetCurrentThreadId());
  MessageBoxW(owner, text.c_str(), caption.c_str(), MessageBoxFlags(kind));
  if (centreHook) UnhookWindowsHookEx(centreHook);  // the box never activated
  centreHook = outer;
}

}  // namespace ui::win32
