// The Win32 backend's loop and what reaches beyond the form: posts and timers, the window
// message from another thread, message boxes, the tray icon and its menu, the taskbar.
#include <atomic>
#include <thread>

#include "platform/ui/win32/control_bindings.h"
#include "tests/platform/win32/win32_fixture.h"

namespace {

using namespace win32_test;

// Ends the test's loop after `ms` whatever happens, so a fault fails instead of hanging.
class Watchdog {
 public:
  explicit Watchdog(int ms) {
    id_ = ui::Application::Instance().StartTimer(ms, [this] {
      fired = true;
      ui::Application::Instance().Terminate();
    });
  }
  ~Watchdog() { ui::Application::Instance().StopTimer(id_); }
  bool fired = false;

 private:
  int id_ = 0;
};

TEST_F(Win32Binding, LoopRunsPostsFromOtherThreadsBeforeTimersAndEndsOnTerminate) {
  std::vector<std::string> order;
  std::atomic<DWORD> ranOn{0};
  Watchdog dog(5000);
  int timer = app().StartTimer(1, [&] {
    order.push_back("timer");
    app().Terminate();
  });
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i)
      app().Post([&, i] {
        ranOn = GetCurrentThreadId();
        order.push_back("post" + std::to_string(i));
      });
  });
  poster.join();
  // A close the form refuses does not keep the loop alive.
  form.OnClose = [](ui::CloseAction& a) { a = ui::CloseAction::None; };
  app().Run();
  app().StopTimer(timer);
  EXPECT_FALSE(dog.fired);
  EXPECT_EQ(order, (std::vector<std::string>{"post0", "post1", "post2", "timer"}));
  EXPECT_EQ(ranOn.load(), GetCurrentThreadId());
}

TEST_F(Win32Binding, AWindowMessageFromAnotherThreadReachesOnMessage) {
  std::vector<std::pair<uint32_t, int32_t>> got;
  form.OnMessage = [&](unsigned msg, uint32_t w, int32_t l) {
    EXPECT_EQ(msg, 33175u);
    got.emplace_back(w, l);
    if (got.size() == 2) app().Terminate();
  };
  Watchdog dog(5000);
  std::atomic<bool> posted{true};
  std::thread poster([&] {
    posted =
        app().PostWindowMessage(form, 33175, 1, 0) && app().PostWindowMessage(form, 33175, 0, -85);
  });
  poster.join();
  EXPECT_TRUE(posted.load());
  app().Run();
  EXPECT_FALSE(dog.fired);
  EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int32_t>>{{1, 0}, {0, -85}}));
}

// The message box the test thread shows, found while it is open.
struct OpenBox {
  HWND box = nullptr;
  std::string caption, text;
  HICON icon = nullptr;
  HWND owner = nullptr;
  RECT rect{};
  bool topmost = false;
};
OpenBox seen;

BOOL CALLBACK FindBox(HWND h, LPARAM) {
  if (ClassOf(h) != "#32770" || !IsWindowVisible(h)) return TRUE;
  seen.box = h;
  seen.caption = Text(h);
  seen.text = Text(GetDlgItem(h, 0xFFFF));  // the box's text
  // The icon is the box's one static that shows an icon.
  for (HWND c = GetWindow(h, GW_CHILD); c && !seen.icon; c = GetWindow(c, GW_HWNDNEXT))
    if (ClassOf(c) == "Static" && (GetWindowLongPtrW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      seen.icon = reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0));
  seen.owner = GetWindow(h, GW_OWNER);
  GetWindowRect(h, &seen.rect);
  seen.topmost = GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST;
  return FALSE;
}

TEST_F(Win32Binding, MessageBoxShowsItsKindCentredAndTerminateEndsIt) {
  form.Show();
  seen = OpenBox{};
  Watchdog dog(10000);
  const int look = app().StartTimer(100, [] {
    EnumThreadWindows(GetCurrentThreadId(), FindBox, 0);
    if (seen.box) ui::Application::Instance().Terminate();
  });
  // Shown before the loop runs, as a failed listen at start-up shows it; Terminate ends it.
  app().MessageBox("Could not bind socket.", "Korvath", ui::MessageKind::Error);
  app().StopTimer(look);
  EXPECT_FALSE(dog.fired);
  ASSERT_NE(seen.box, nullptr);
  EXPECT_EQ(seen.caption, "Korvath");
  EXPECT_EQ(seen.text, "Could not bind socket.");
  EXPECT_EQ(seen.icon, LoadIconW(nullptr, IDI_ERROR));
  EXPECT_EQ(seen.owner, window) << "owned by the form that shows";
  const int cx = (seen.rect.left + seen.rect.right) / 2,
            cy = (seen.rect.top + seen.rect.bottom) / 2;
  EXPECT_NEAR(cx, GetSystemMetrics(SM_CXSCREEN) / 2, 2) << "centred on the screen";
  EXPECT_NEAR(cy, GetSystemMetrics(SM_CYSCREEN) / 2, 2);
  EXPECT_TRUE(seen.topmost) << "in front";
  EXPECT_TRUE(app().Terminated());
  app().Run();  // returns at once: the loop was told to end
}

TEST_F(Win32Binding, TrayIconSendsItsRecordAndItsPressesComeBack) {
  form.tray.SetTip("Korvath");
  form.tray.Add();
  const ui::win32::TrayBinding* tray = ui::win32::TrayOf(form.tray);
  ASSERT_NE(tray, nullptr);
  const NOTIFYICONDATAW& d = tray->Data();
  EXPECT_EQ(d.cbSize, sizeof(NOTIFYICONDATAW));
  EXPECT_EQ(d.hWnd, window);
  EXPECT_EQ(d.uID, 100u);
  EXPECT_EQ(d.uFlags, 7u) << "callback message, icon and tip";
  EXPECT_EQ(d.uCallbackMessage, 1025u);
  EXPECT_STREQ(d.szTip, L"Korvath");
  EXPECT_NE(d.hIcon, nullptr);
  const HICON idle = d.hIcon;
  form.tray.SetPicture(ui::PictureId::Connected);
  EXPECT_NE(d.hIcon, idle);
  // A shell that starts again announces itself: a shown icon is added again, a removed one not.
  const int adds = tray->Adds();
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(tray->Adds(), adds + 1);

  std::vector<std::string> downs;
  form.tray.OnMouseDown = [&](ui::MouseButton b, int, int) {
    downs.push_back(b == ui::MouseButton::Right ? "right" : "left");
  };
  SendMessageW(window, 1025, 100, WM_RBUTTONDOWN);
  SendMessageW(window, 1025, 100, WM_LBUTTONDBLCLK);  // does nothing
  SendMessageW(window, 1025, 100, WM_MOUSEMOVE);
  SendMessageW(window, 1025, 100, WM_LBUTTONDOWN);
  EXPECT_EQ(downs, (std::vector<std::string>{"right", "left"}));
  form.tray.Remove();
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_EQ(tray->Adds(), adds + 1);
}

struct MenuSeen {
  std::vector<std::wstring> items;
  HMENU menu = nullptr;
};
MenuSeen menuSeen;
ui::PopupMenu* openMenu = nullptr;

TEST_F(Win32Binding, PopupMenuListsTheModelsItemsAndRunsTheChosenOne) {
  form.Show();
  std::vector<std::string> chosen;
  form.menu.AddItem("Options1", "Show...", [&] { chosen.push_back("Options1"); });
  form.menu.AddItem("CloseApp1", "Close App...", [&] { chosen.push_back("CloseApp1"); });
  menuSeen = MenuSeen{};
  openMenu = &form.menu;
  // While the menu is open: read its items, then choose the second one with the keyboard.
  SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HMENU m = ui::win32::MenuOf(*openMenu);
    menuSeen.menu = m;
    for (int i = 0; m && i < GetMenuItemCount(m); ++i) {
      wchar_t buf[64] = {};
      GetMenuStringW(m, static_cast<UINT>(i), buf, 64, MF_BYPOSITION);
      menuSeen.items.push_back(buf);
    }
    HWND popup = FindWindowW(L"#32768", nullptr);
    for (WPARAM key : std::initializer_list<WPARAM>{VK_DOWN, VK_DOWN, VK_RETURN})
      PostMessageW(popup, WM_KEYDOWN, key, 0);
  });
  SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    EndMenu();  // a menu the keys did not reach
  });
  form.menu.Popup(100, 200);
  ASSERT_NE(menuSeen.menu, nullptr);
  EXPECT_EQ(menuSeen.items, (std::vector<std::wstring>{L"Show...", L"Close App..."}));
  EXPECT_EQ(chosen, std::vector<std::string>{"CloseApp1"});
}

TEST_F(Win32Binding, NoTaskbarButtonAndOtherWindowsOpenInFrontOfTheMainOne) {
  // Forms are owned windows: the taskbar shows no button for an owned window.
  EXPECT_NE(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_FALSE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  app().SetMainForm(&form);
  TestForm other;
  app().CreateForm(other);
  HWND otherWindow = ui::win32::WindowOf(other);
  EXPECT_EQ(GetWindow(otherWindow, GW_OWNER), window) << "in front of the main window";
  EXPECT_TRUE(GetWindowLongPtrW(otherWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);
  app().SetMainForm(nullptr);

  // "Show..." brings a minimised window back.
  form.Show();
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  form.Show();
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
}

}  // namespace

namespace {

TEST_F(Win32Binding, TabAndEnterInTheActiveFormGoThroughTheLoop) {
  form.Show();
  ASSERT_EQ(GetActiveWindow(), window);
  int clicks = 0;
  form.button.SetDefault(true);
  form.button.OnClick = [&] {
    ++clicks;
    app().Terminate();
  };
  HWND focusAfterTab = nullptr;
  SetFocus(Of(form.tree));
  PostMessageW(Of(form.tree), WM_KEYDOWN, VK_TAB, 0);
  // Once the Tab went through, Enter in the port field presses the default button.
  const int step = app().StartTimer(50, [&] {
    if (focusAfterTab) return;
    focusAfterTab = GetFocus();
    PostMessageW(Of(form.edit), WM_KEYDOWN, VK_RETURN, 0);
  });
  Watchdog dog(5000);
  app().Run();
  app().StopTimer(step);
  EXPECT_FALSE(dog.fired);
  EXPECT_EQ(focusAfterTab, Of(form.list)) << "Tab went from the tree to the next in Tab order";
  EXPECT_EQ(clicks, 1);
}

}  // namespace

namespace {

TEST_F(Win32Binding, WithoutItsTrayIconTheMainWindowIsMinimisedNotHidden) {
  app().SetMainForm(&form);
  form.Show();
  // The notification area refuses our icon: the same identifier is taken already (or there is
  // no notification area at all, as on plain wine).
  NOTIFYICONDATAW taken{};
  taken.cbSize = sizeof(taken);
  taken.hWnd = window;
  taken.uID = 100;
  taken.uFlags = NIF_TIP;
  Shell_NotifyIconW(NIM_ADD, &taken);
  form.tray.Add();
  const ui::win32::TrayBinding* tray = ui::win32::TrayOf(form.tray);
  ASSERT_NE(tray, nullptr);
  ASSERT_FALSE(tray->LastResult());

  form.Hide();
  EXPECT_TRUE(IsWindowVisible(window)) << "still within reach";
  EXPECT_TRUE(IsIconic(window));
  EXPECT_FALSE(form.Visible());
  // Restored by the user, the form shows again.
  SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(form.Visible());

  // A form other than the main one hides as usual.
  app().SetMainForm(nullptr);
  form.Hide();
  EXPECT_FALSE(IsWindowVisible(window));
  Shell_NotifyIconW(NIM_DELETE, &taken);
}

}  // namespace
