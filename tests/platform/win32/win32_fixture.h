#pragma once
// What the Win32 binding tests share: the binding tests' form (tests/support/test_form.h) bound
// to its windows, and readers of the real windows that do not go through the backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/win32/handles_of.h"
#include "platform/ui/win32/win32_api.h"
#include "tests/support/test_form.h"

namespace win32_test {

using uitest::TestForm;

class Win32Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(app().GetBackend().Name(), "win32");
    app().ClearTerminated();
    app().CreateForm(form);
    window = ui::win32::WindowOf(form);
    ASSERT_NE(window, nullptr);
  }
  static ui::Application& app() { return ui::Application::Instance(); }
  HWND Of(const ui::Control& c) const { return ui::win32::WindowOf(c); }
  TestForm form;
  HWND window = nullptr;
};

// A zero-terminated UTF-16 text as UTF-8 (of at most 1023 bytes).
inline std::string Utf8(const wchar_t* w) {
  char out[1024] = {};
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out, sizeof(out) - 1, nullptr, nullptr);
  return out;
}

inline std::string Text(HWND h) {
  wchar_t buf[512] = {};
  GetWindowTextW(h, buf, 512);
  return Utf8(buf);
}

inline std::string ClassOf(HWND h) {
  wchar_t buf[64] = {};
  GetClassNameW(h, buf, 64);
  return Utf8(buf);
}

// A window's rectangle in its parent's client area.
inline RECT InParent(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline SIZE ClientSize(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return SIZE{r.right, r.bottom};
}

inline RECT WorkArea(HWND h) {
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
  return mi.rcWork;
}

// Screen pixels per design pixel, across and down, measured here from a control's own font the
// way dialogs measure their base units (the alphabet's average width rounded, the font's
// height), against the design font's 6 x 13. Whatever fonts the system has, positions and sizes
// on screen are the design's times these.
struct Scale {
  double x = 1, y = 1;
  double X(int design) const { return design * x; }
  double Y(int design) const { return design * y; }
};
inline Scale ScaleOf(HWND control) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  SIZE abc{};
  GetTextMetricsW(dc, &tm);
  GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &abc);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return Scale{((abc.cx / 26 + 1) / 2) / 6.0, tm.tmHeight / 13.0};
}

// Every visible child window of `form` lies whole inside its client area.
inline void ExpectControlsInside(HWND form) {
  const SIZE client = ClientSize(form);
  for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!(GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE)) continue;
    const RECT r = InParent(c);
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.cx && r.bottom <= client.cy)
        << ClassOf(c) << " \"" << Text(c) << "\" at " << r.left << "," << r.top << "-" << r.right
        << "," << r.bottom << " in " << client.cx << " x " << client.cy;
  }
}

// The window's frame lies whole inside the work area of its monitor.
inline void ExpectInsideWorkArea(HWND h) {
  RECT frame{};
  GetWindowRect(h, &frame);
  const RECT work = WorkArea(h);
  EXPECT_TRUE(frame.left >= work.left && frame.top >= work.top && frame.right <= work.right &&
              frame.bottom <= work.bottom)
      << "frame " << frame.left << "," << frame.top << "-" << frame.right << "," << frame.bottom
      << " in the work area " << work.left << "," << work.top << "-" << work.right << ","
      << work.bottom;
}

// Runs the loop until `done` holds or `ms` pass (then it fails the test).
template <typename Pred>
bool RunUntil(Pred done, int ms = 5000) {
  const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
  MSG m;
  while (!done()) {
    if (static_cast<LONG>(GetTickCount() - until) > 0) return false;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT) == WAIT_OBJECT_0)
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
  }
  return true;
}

}  // namespace win32_test
