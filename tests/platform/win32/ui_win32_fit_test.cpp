// What the operator sees whole at every resolution and font (the script runs these under each
// of its setups): the grid's texts within their columns, the summary after it grows, the layout
// again at a monitor of another resolution; and the keys and boxes that must not lose the user
// (Esc, the focus after a message box, the memo's first line).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/win32/control_bindings.h"
#include "platform/ui/win32/handles_of.h"
#include "tests/platform/win32/win32_fixture.h"

namespace {

using namespace win32_test;

// The margins a list view and its header keep on both sides of a text, at 96 dots per inch.
constexpr int kListViewTextMargins = 12;

int Dpi(HWND h) {
  const UINT dpi = GetDpiForWindow(h);
  return dpi > 0 ? static_cast<int>(dpi) : 96;
}

// The width of a text in a window's font, measured here.
int TextWidth(HWND h, const std::wstring& text) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
  SIZE s{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return s.cx;
}

std::wstring Wide(const std::string& s) {
  return std::wstring(s.begin(), s.end());  // ASCII only here
}

// The columns where a window's client area shows anything but `ground`, read back from the
// screen, and the same for a text drawn here in the window's font on that ground.
std::vector<bool> InkColumns(HDC dc, int width, int height, COLORREF ground) {
  std::vector<bool> ink(static_cast<size_t>(width), false);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height && !ink[static_cast<size_t>(x)]; ++y)
      ink[static_cast<size_t>(x)] = GetPixel(dc, x, y) != ground;
  return ink;
}

// The ink columns of what `draw(mem, screen, client)` puts into a bitmap the size of the
// window's client area, made to match the window's screen DC.
template <class Draw>
std::vector<bool> InkOfBitmap(HWND h, Draw draw) {
  RECT r{};
  GetClientRect(h, &r);
  HDC screen = GetDC(h);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, r.right, r.bottom);
  HGDIOBJ old = SelectObject(mem, bm);
  draw(mem, screen, r);
  auto ink = InkColumns(mem, r.right, r.bottom, GetSysColor(COLOR_BTNFACE));
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
  ReleaseDC(h, screen);
  return ink;
}

std::vector<bool> ShownInk(HWND h) {
  return InkOfBitmap(h, [](HDC mem, HDC screen, RECT& r) {
    BitBlt(mem, 0, 0, r.right, r.bottom, screen, 0, 0, SRCCOPY);
  });
}

std::vector<bool> ExpectedInk(HWND h, const std::wstring& text) {
  return InkOfBitmap(h, [&](HDC mem, HDC, RECT& r) {
    FillRect(mem, &r, GetSysColorBrush(COLOR_BTNFACE));
    HGDIOBJ oldFont = SelectObject(mem, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, RGB(0, 0, 0));
    DrawTextW(mem, text.c_str(), -1, &r, DT_LEFT | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK);
    SelectObject(mem, oldFont);
  });
}

// Lets the loop run until nothing posted waits and the window has nothing left to paint.
void Settle(HWND form) {
  RunUntil([] { return !GetQueueStatus(QS_POSTMESSAGE); }, 1000);
  RedrawWindow(form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RunUntil([] { return !GetQueueStatus(QS_PAINT); }, 1000);
}

TEST_F(Win32Binding, EveryHeaderAndCellTextFitsItsColumn) {
  // The rows a registered client gets, with the main window's share of the width per column.
  form.grid.SetRow(0,
                   {"Application", "IdApp", "kind", "ip", "HostName", "DomainName", "LastAccess"});
  form.grid.SetRowCount(4);
  form.grid.SetRow(
      1, {"ORVOTEC", "4711", "1", "127.0.0.1", "localhost", "WORKGROUP", "12/31/2026 2:16:00 PM"});
  form.grid.SetRow(2, {"Vessa Monitor (ORVOTEC)", "5", "0", "192.168.100.200", "HOSTNAME-OF-A-PC",
                       "EXAMPLE", "12/31/2026 12:59:59 AM"});
  const double shares[] = {0.30, 0.13, 0.05, 0.13, 0.11, 0.11, 0.15};
  for (int c = 0; c < 7; ++c)
    form.grid.SetColWidth(c, static_cast<int>(form.grid.Bounds().width * shares[c]));
  form.Show();
  HWND grid = Of(form.grid);
  HWND header = ListView_GetHeader(grid);
  const int margins = MulDiv(kListViewTextMargins, Dpi(grid), 96);
  for (int c = 0; c < 7; ++c) {
    const int width = ListView_GetColumnWidth(grid, c);
    SCOPED_TRACE("column " + std::to_string(c));
    EXPECT_LE(TextWidth(header, Wide(form.grid.Cell(c, 0))) + margins, width);
    for (int r = 1; r < form.grid.RowCount(); ++r)
      EXPECT_LE(TextWidth(grid, Wide(form.grid.Cell(c, r))) + margins, width)
          << form.grid.Cell(c, r);
  }
  // A column the user drags narrower stays so, until the form sets the widths again.
  ListView_SetColumnWidth(grid, 6, 20);
  form.grid.SetCell(6, 1, "1/1/2027 0:00:00 AM");
  EXPECT_EQ(ListView_GetColumnWidth(grid, 6), 20);
  form.grid.SetColWidth(6, 30);
  EXPECT_LE(TextWidth(grid, L"12/31/2026 12:59:59 AM") + margins, ListView_GetColumnWidth(grid, 6));
}

TEST_F(Win32Binding, TheSummaryRepaintsWholeWhenItGrows) {
  form.label.SetBold(true);
  form.label.SetCaption("1 user, 1 OVT user");
  form.Show();
  HWND label = Of(form.label);
  Settle(window);
  for (const char* text :
       {"3 users, 2 OVT users", "37 users, 36 OVT users", "0 user, 0 OVT user"}) {
    form.label.SetCaption(text);
    Settle(window);
    EXPECT_EQ(ShownInk(label), ExpectedInk(label, Wide(text))) << text;
  }
}

TEST_F(Win32Binding, AMonitorOfAnotherResolutionLaysTheFormOutAgain) {
  form.button.SetCaption("");
  form.tray.Add();
  form.Show();
  const int dpi = Dpi(window);
  for (const int to : {dpi * 3 / 2, dpi}) {
    SCOPED_TRACE("at " + std::to_string(to) + " dpi");
    RECT where{};
    GetWindowRect(window, &where);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&where));
    Settle(window);
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Of(form.edit), WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    EXPECT_EQ(font.lfHeight, -MulDiv(8, to, 72)) << "the 8-point font at the new resolution";
    const Scale s = ScaleOf(Of(form.edit));
    const RECT edit = InParent(Of(form.edit));
    EXPECT_NEAR(edit.bottom - edit.top, s.Y(21), 1.5);
    EXPECT_NEAR(edit.right - edit.left, s.X(121), 1.5);
    // The pictures at the resolution: the button's, the tray's, the title bar's.
    ICONINFO ii{};
    BITMAP bm{};
    ASSERT_TRUE(GetIconInfo(
        reinterpret_cast<HICON>(SendMessageW(Of(form.button), BM_GETIMAGE, IMAGE_ICON, 0)), &ii));
    GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof(bm), &bm);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    EXPECT_EQ(bm.bmWidth, MulDiv(16, to, 96));
    ASSERT_TRUE(GetIconInfo(ui::win32::TrayOf(form.tray)->Data().hIcon, &ii));
    GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof(bm), &bm);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    EXPECT_EQ(bm.bmWidth, GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(to)));
    ExpectControlsInside(window);
    ExpectInsideWorkArea(window);
  }
}

TEST_F(Win32Binding, EscClosesTheFormAsItsCloseBoxDoes) {
  form.Show();
  ASSERT_EQ(GetActiveWindow(), window);
  int closes = 0;
  form.OnClose = [&](ui::CloseAction& a) {
    ++closes;
    a = ui::CloseAction::Hide;
  };
  SetFocus(Of(form.edit));
  PostMessageW(Of(form.edit), WM_KEYDOWN, VK_ESCAPE, 0);
  const int stop = app().StartTimer(20, [&] {
    if (closes > 0) app().Terminate();
  });
  const int give = app().StartTimer(5000, [&] { app().Terminate(); });
  app().Run();
  app().StopTimer(stop);
  app().StopTimer(give);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(form.Visible());
}

BOOL CALLBACK AnswerBox(HWND h, LPARAM) {
  wchar_t cls[16] = {};
  GetClassNameW(h, cls, 16);
  if (std::wstring(cls) == L"#32770" && IsWindowVisible(h)) PostMessageW(h, WM_COMMAND, IDOK, 0);
  return TRUE;
}

TEST_F(Win32Binding, AfterAMessageBoxTheActiveWindowAndItsFocusComeBack) {
  form.Show();
  ASSERT_EQ(GetActiveWindow(), window);
  SetFocus(Of(form.edit));
  ASSERT_EQ(GetFocus(), Of(form.edit));
  const int answer =
      app().StartTimer(100, [] { EnumThreadWindows(GetCurrentThreadId(), AnswerBox, 0); });
  app().MessageBox("'x' is not a valid integer value", "Korvath", ui::MessageKind::Error);
  app().StopTimer(answer);
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetFocus(), Of(form.edit));
}

TEST_F(Win32Binding, AMemoFilledLineByLineShowsItsFirstLine) {
  form.memo.SetVisible(true);
  form.Show();
  HWND memo = Of(form.memo);
  for (int round = 0; round < 2; ++round) {  // the viewer filled, then filled again
    form.memo.Clear();
    for (int i = 0; i < 200; ++i) form.memo.Add("[09:05:03.7] line " + std::to_string(i));
    EXPECT_EQ(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "round " << round;
    EXPECT_EQ(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 200);
  }
}

}  // namespace
