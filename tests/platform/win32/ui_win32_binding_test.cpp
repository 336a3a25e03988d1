// The Win32 backend: each model reaches its window, and each window event reaches its handler.
#include <cmath>
#include <stdexcept>

#include "platform/ui/win32/tips.h"
#include "tests/platform/win32/win32_fixture.h"

namespace {

using namespace win32_test;

// `px` is `design` design pixels on a screen of this scale, give or take the rounding.
void ExpectScaled(int px, double want, const char* what) {
  EXPECT_LE(std::abs(px - want), 1.5) << what << ": " << px << " for " << want;
}

TEST_F(Win32Binding, FormAndControlsAreRealWindowsWhereTheModelsSay) {
  EXPECT_EQ(ClassOf(window), "KorvathForm");
  EXPECT_EQ(Text(window), "Vessa Server");
  const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) << "the close box only";
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(IsWindowVisible(window));

  // The controls use the message font at 8 points for the screen's resolution, and the layout
  // is scaled as a whole by that font, across and down.
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Of(form.edit), WM_GETFONT, 0, 0)), sizeof(font),
             &font);
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(font.lfHeight, -MulDiv(8, GetDeviceCaps(dc, LOGPIXELSY), 72));
  ReleaseDC(nullptr, dc);
  const Scale s = ScaleOf(Of(form.edit));
  ExpectScaled(ClientSize(window).cx, s.X(717), "client width");
  ExpectScaled(ClientSize(window).cy, s.Y(481), "client height");
  struct Case {
    const ui::Control* control;
    const char* cls;
    ui::Rect design;
  };
  const Case cases[] = {
      {&form.edit, "Edit", {587, 421, 121, 21}},
      {&form.grid, "SysListView32", {8, 31, 531, 384}},
      {&form.list, "ListBox", {7, 421, 532, 52}},
      {&form.tree, "SysTreeView32", {545, 32, 164, 383}},
      {&form.memo, "Edit", {8, 8, 200, 154}},
      {&form.button, "Button", {675, 448, 33, 25}},
  };
  for (const Case& c : cases) {
    HWND h = Of(*c.control);
    ASSERT_NE(h, nullptr) << c.control->Name();
    EXPECT_EQ(ClassOf(h), c.cls) << c.control->Name();
    EXPECT_EQ(GetParent(h), window);
    const RECT r = InParent(h);
    ExpectScaled(r.left, s.X(c.design.left), "left");
    ExpectScaled(r.right - r.left, s.X(c.design.width), "width");
    ExpectScaled(r.top, s.Y(c.design.top), "top");
    ExpectScaled(r.bottom - r.top, s.Y(c.design.height), "height");
  }
  EXPECT_TRUE(GetWindowLongPtrW(Of(form.memo), GWL_STYLE) & ES_MULTILINE);
  EXPECT_FALSE(IsWindowVisible(Of(form.memo))) << "a hidden control";
  form.Show();
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(IsWindowVisible(Of(form.edit)));
  ExpectControlsInside(window);
  form.SetCaption("v.1.0.0.1 Domain: example User: op");
  EXPECT_EQ(Text(window), "v.1.0.0.1 Domain: example User: op");

  // Placed at the bottom-right corner of the screen, the whole frame stays in the work area.
  const ui::ScreenSize screen = app().Screen();
  form.SetPosition(screen.width - form.ClientWidth(), screen.height - form.ClientHeight());
  RECT frame{};
  GetWindowRect(window, &frame);
  ExpectInsideWorkArea(window);
  EXPECT_GE(frame.right, WorkArea(window).right - 2) << "still at the corner";
}

// A form larger than the screen (a large font, a small screen) keeps its frame in the work area:
// the grid and the tree give up the room, and every other control stays whole, at its distance
// to the bottom and right edges.
TEST_F(Win32Binding, AFormLargerThanTheWorkAreaShrinksItsGridAndTreeOnly) {
  form.Show();
  const Scale s = ScaleOf(Of(form.edit));
  const RECT work = WorkArea(window);
  const int tooWide = static_cast<int>((work.right - work.left) / s.x) + 100;
  const int tooHigh = static_cast<int>((work.bottom - work.top) / s.y) + 100;
  form.SetClientSize(tooWide, tooHigh);
  ASSERT_TRUE(RunUntil([&] { return form.ClientHeight() < tooHigh; })) << "the model follows";
  ExpectInsideWorkArea(window);
  ExpectControlsInside(window);
  const SIZE client = ClientSize(window);
  EXPECT_LT(form.ClientWidth(), tooWide);
  ExpectScaled(client.cx, s.X(form.ClientWidth()), "client width");
  ExpectScaled(client.cy, s.Y(form.ClientHeight()), "client height");
  // The port field and the button: their design size, their design distance to the corner.
  for (const auto& [control, design] :
       {std::pair<const ui::Control*, ui::Rect>{&form.edit, ui::Rect{587, 421, 121, 21}},
        std::pair<const ui::Control*, ui::Rect>{&form.button, ui::Rect{675, 448, 33, 25}}}) {
    const RECT r = InParent(Of(*control));
    ExpectScaled(r.bottom - r.top, s.Y(design.height), control->Name().c_str());
    ExpectScaled(r.right - r.left, s.X(design.width), control->Name().c_str());
    ExpectScaled(client.cy - r.bottom, s.Y(481 - design.top - design.height), "to the bottom");
    ExpectScaled(client.cx - r.right, s.X(717 - design.left - design.width), "to the right");
  }
  // The grid ends above the status list, the tree left of the port field's row.
  EXPECT_LE(InParent(Of(form.grid)).bottom, InParent(Of(form.list)).top);
  EXPECT_LE(InParent(Of(form.tree)).bottom, InParent(Of(form.edit)).top);
  EXPECT_LE(InParent(Of(form.grid)).right, InParent(Of(form.tree)).left);

  // Back at its design size, the form has its design layout again.
  form.SetClientSize(717, 481);
  ExpectScaled(InParent(Of(form.grid)).bottom - InParent(Of(form.grid)).top, s.Y(384), "grid");
}

TEST_F(Win32Binding, LabelEditAndButtonFollowTheirModels) {
  HWND label = Of(form.label);
  form.label.SetCaption("2 users, 1 OVT user & more");
  EXPECT_EQ(Text(label), "2 users, 1 OVT user & more");
  EXPECT_TRUE(GetWindowLongPtrW(label, GWL_STYLE) & SS_NOPREFIX) << "'&' is shown as it is";
  // Sized to its text in its own font, measured here on our own.
  HDC dc = GetDC(label);
  SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE text{};
  GetTextExtentPoint32W(dc, L"2 users, 1 OVT user & more", 26, &text);
  ReleaseDC(label, dc);
  EXPECT_GE(InParent(label).right - InParent(label).left, text.cx);
  form.label.SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(label));

  HWND edit = Of(form.edit);
  EXPECT_EQ(Text(edit), "7000");
  form.edit.SetText("7010");
  EXPECT_EQ(Text(edit), "7010");
  HWND editLabel = ui::win32::EditLabelOf(form.edit);
  ASSERT_NE(editLabel, nullptr);
  EXPECT_EQ(Text(editLabel), "Port: ");
  EXPECT_LE(InParent(editLabel).right, InParent(edit).left) << "the label sits left of its edit";

  HWND button = Of(form.button);
  EXPECT_TRUE(GetWindowLongPtrW(button, GWL_STYLE) & BS_ICON) << "a picture and no caption";
  EXPECT_NE(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0), 0);
  EXPECT_TRUE(GetWindowLongPtrW(button, GWL_STYLE) & WS_TABSTOP);
  form.button.SetCaption("&Try");
  EXPECT_EQ(Text(button), "&Try");
  EXPECT_FALSE(GetWindowLongPtrW(button, GWL_STYLE) & BS_ICON) << "a caption shows beside it";
  form.button.SetDefault(true);
  EXPECT_EQ(GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
}

std::string Cell(HWND grid, int row, int col) {
  wchar_t buf[256] = {};
  ListView_GetItemText(grid, row, col, buf, 256);
  return Utf8(buf);
}

std::string Heading(HWND grid, int col) {
  wchar_t buf[256] = {};
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT;
  c.pszText = buf;
  c.cchTextMax = 256;
  ListView_GetColumn(grid, col, &c);
  return Utf8(buf);
}

TEST_F(Win32Binding, GridIsAReportListViewWhoseHeaderIsRowZero) {
  HWND grid = Of(form.grid);
  EXPECT_EQ(GetWindowLongPtrW(grid, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
  const DWORD ex = ListView_GetExtendedListViewStyle(grid);
  EXPECT_TRUE(ex & LVS_EX_GRIDLINES);
  EXPECT_TRUE(ex & LVS_EX_FULLROWSELECT);
  form.grid.SetRow(0,
                   {"Application", "IdApp", "kind", "ip", "HostName", "DomainName", "LastAccess"});
  form.grid.SetRowCount(38);
  form.grid.SetCell(0, 37, "ORVOTEC");
  form.grid.SetCell(3, 1, "127.0.0.1");
  EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(grid)), 7);
  EXPECT_EQ(Heading(grid, 6), "LastAccess");
  EXPECT_EQ(ListView_GetItemCount(grid), 37) << "the model's row 0 is the heading";
  EXPECT_EQ(Cell(grid, 36, 0), "ORVOTEC");
  EXPECT_EQ(Cell(grid, 0, 3), "127.0.0.1");
  form.grid.SetRowCount(2);
  EXPECT_EQ(ListView_GetItemCount(grid), 1);
  EXPECT_EQ(Cell(grid, 0, 3), "127.0.0.1");

  // Column widths go both ways: from the model (scaled, and no narrower than their texts),
  // and from the user's drag into the model; the columns the binding made are not a drag.
  const Scale s = ScaleOf(grid);
  EXPECT_EQ(form.grid.ColWidth(6), 64);
  EXPECT_GE(ListView_GetColumnWidth(grid, 6), s.X(64) - 1.5) << "column 6";
  form.grid.SetColWidth(0, 150);
  EXPECT_EQ(form.grid.ColWidth(0), 150);
  // Scaled, less what it lends column 6 for "LastAccess" (texts fit: ui_win32_fit_test.cpp).
  EXPECT_LE(ListView_GetColumnWidth(grid, 0), s.X(150) + 1.5);
  EXPECT_GE(ListView_GetColumnWidth(grid, 0), s.X(150) / 2);
  ListView_SetColumnWidth(grid, 1, static_cast<int>(std::lround(s.X(80))));
  EXPECT_EQ(form.grid.ColWidth(1), 80) << "the dragged width reached the model";
}

TEST_F(Win32Binding, ListTreeAndMemoFollowTheirModels) {
  HWND list = Of(form.list);
  form.list.Add("127.0.0.1 :7000");
  form.list.Add("10.0.0.5 :7000");
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
  wchar_t item[64] = {};
  SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(item));
  EXPECT_STREQ(item, L"10.0.0.5 :7000");
  form.list.Clear();
  form.list.Add("NO IP");
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);

  HWND tree = Of(form.tree);
  const int net = form.tree.AddChild(-1, "Network");
  const int dom = form.tree.AddChild(net, "WORKGROUP");
  form.tree.AddChild(dom, "\\\\HOST");
  form.tree.AddChild(-1, "Other");
  form.tree.FullExpand();
  EXPECT_EQ(TreeView_GetCount(tree), 4u);
  HTREEITEM top = TreeView_GetRoot(tree);
  HTREEITEM workgroup = TreeView_GetChild(tree, top);
  ASSERT_NE(workgroup, nullptr);
  EXPECT_TRUE(TreeView_GetItemState(tree, workgroup, TVIS_EXPANDED) & TVIS_EXPANDED);
  wchar_t host[32] = {};
  TVITEMW it{};
  it.mask = TVIF_TEXT;
  it.hItem = TreeView_GetChild(tree, workgroup);
  it.pszText = host;
  it.cchTextMax = 32;
  TreeView_GetItem(tree, &it);
  EXPECT_STREQ(host, L"\\\\HOST");
  form.tree.Clear();
  EXPECT_EQ(TreeView_GetCount(tree), 0u);

  HWND memo = Of(form.memo);
  form.memo.Add("[09:05:03.7] LOG-FILE Korvath");
  form.memo.Add("CheckConnections");
  EXPECT_EQ(Text(memo), "[09:05:03.7] LOG-FILE Korvath\r\nCheckConnections");
  form.memo.Clear();
  EXPECT_EQ(Text(memo), "");
}

TEST_F(Win32Binding, KeysClicksAndTheCloseBoxReachTheirHandlers) {
  form.Show();
  std::vector<std::string> keyTexts;
  std::vector<int> keys;
  form.edit.OnKeyUp = [&](int key) {
    keys.push_back(key);
    keyTexts.push_back(form.edit.Text());
  };
  HWND edit = Of(form.edit);
  SetWindowTextW(edit, L"70001");  // what typing a 1 at the end leaves
  SendMessageW(edit, WM_KEYUP, '1', 0);
  SendMessageW(edit, WM_KEYUP, VK_LEFT, 0);
  EXPECT_EQ(keyTexts, (std::vector<std::string>{"70001", "70001"}));
  EXPECT_EQ(keys, (std::vector<int>{'1', VK_LEFT}));
  EXPECT_EQ(form.edit.Text(), "70001");

  int clicks = 0;
  form.button.OnClick = [&] { ++clicks; };
  SendMessageW(Of(form.button), BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);

  // A throwing handler gets the default error report; a plain one would block, so the
  // report's box is answered by the loop's quit.
  form.button.OnClick = [] { throw std::invalid_argument("'' is not a valid integer value"); };
  SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    PostQuitMessage(0);
  });
  SendMessageW(Of(form.button), BM_CLICK, 0, 0);
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);  // the box posted it again

  // The close box asks OnClose; the window stays unless the action is Free.
  int closes = 0;
  form.OnClose = [&](ui::CloseAction& a) {
    ++closes;
    a = ui::CloseAction::None;
  };
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(IsWindowVisible(window));
  form.OnClose = [&](ui::CloseAction& a) { a = ui::CloseAction::Hide; };
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(form.Visible());
}

TEST_F(Win32Binding, ResizingTheWindowResizesTheFormAndMovesAnchoredControls) {
  form.Show();
  const Scale s = ScaleOf(Of(form.edit));
  int resizes = 0;
  form.OnResize = [&] { ++resizes; };
  RECT r{0, 0, static_cast<LONG>(std::lround(s.X(817))), static_cast<LONG>(std::lround(s.Y(531)))};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_GE(resizes, 1);
  EXPECT_NEAR(form.ClientWidth(), 817, 1);
  EXPECT_NEAR(form.ClientHeight(), 531, 1);
  EXPECT_NEAR(form.button.Bounds().left, 775, 1) << "anchored right and bottom";
  ExpectScaled(InParent(Of(form.button)).left, s.X(form.button.Bounds().left), "button");
  ExpectScaled(InParent(Of(form.grid)).right - InParent(Of(form.grid)).left, s.X(631), "grid");
}

TEST_F(Win32Binding, TabWalksTheControlsInTheirTabOrder) {
  form.Show();
  // Tree (0), list (1), edit (2), grid (3), then the button, which has no place.
  std::vector<HWND> walked;
  HWND h = GetNextDlgTabItem(window, nullptr, FALSE);
  for (int i = 0; h && i < 6; ++i) {
    walked.push_back(h);
    h = GetNextDlgTabItem(window, h, FALSE);
  }
  ASSERT_GE(walked.size(), 5u);
  const std::vector<HWND> want = {Of(form.tree), Of(form.list), Of(form.edit), Of(form.grid),
                                  Of(form.button)};
  EXPECT_EQ(std::vector<HWND>(walked.begin(), walked.begin() + 5), want);
  form.tree.SetTabOrder(9);
  EXPECT_EQ(GetNextDlgTabItem(window, nullptr, FALSE), Of(form.list)) << "the tree went last";
}

TEST_F(Win32Binding, HintsHourglassAndControlsAddedLater) {
  EXPECT_EQ(ui::win32::TipOf(window, Of(form.button)), "Close application");
  form.button.SetHint("To icon");
  EXPECT_EQ(ui::win32::TipOf(window, Of(form.button)), "To icon");

  app().SetCursor(ui::Cursor::HourGlass);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  app().SetCursor(ui::Cursor::Default);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));

  // A control made after the window gets its window from the loop, and takes it along.
  auto* extra = new ui::Label(&form, "extra");
  extra->SetCaption("x");
  ASSERT_TRUE(RunUntil([&] { return Of(*extra) != nullptr; }));
  HWND w = Of(*extra);
  EXPECT_EQ(Text(w), "x");
  delete extra;
  EXPECT_FALSE(IsWindow(w));
}

}  // namespace
