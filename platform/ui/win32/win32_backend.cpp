#include "platform/ui/win32/win32_backend.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/ui/reported.h"
#include "platform/ui/win32/control_bindings.h"
#include "platform/ui/win32/convert.h"
#include "platform/ui/win32/form_window.h"
#include "platform/ui/win32/layout.h"
#include "platform/ui/win32/message_box.h"

namespace ui::win32 {

namespace {

constexpr wchar_t kMessageClass[] = L"KorvathMessages";
constexpr wchar_t kOwnerClass[] = L"KorvathApplication";
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;
constexpr UINT_PTR kTimerId = 1;

LPCWSTR CursorId(Cursor c) {
  switch (c) {
    case Cursor::HourGlass:
      return IDC_WAIT;
    case Cursor::SizeAll:
      return IDC_SIZEALL;
    case Cursor::HandPoint:
      return IDC_HAND;
    case Cursor::UpArrow:
      return IDC_UPARROW;
    case Cursor::SizeNWSE:
      return IDC_SIZENWSE;
    case Cursor::Cross:
      return IDC_CROSS;
    case Cursor::Arrow:
      return IDC_ARROW;
    case Cursor::Default:
      break;
  }
  return nullptr;
}

// The owner is the application's top-level window that no user closes: what reaches it asks the
// whole program to end. taskkill without /F closes it; the end of the session asks it first and
// may end the process as soon as WM_ENDSESSION is answered.
LRESULT CALLBACK OwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Application& app = Application::Instance();
  switch (msg) {
    case WM_CLOSE:  // the window stays until the backend goes
      RunReported([&] { app.RequestEnd(EndRequest::Soon, "WM_CLOSE: asked to end (taskkill)"); });
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (wp)
        RunReported([&] { app.RequestEnd(EndRequest::Now, "WM_ENDSESSION: the session ends"); });
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

int Place(const Control& c) {
  return c.TabOrder() < 0 ? INT_MAX : c.TabOrder();
}

}  // namespace

Win32Backend::Win32Backend() : thread_(GetCurrentThreadId()) {
  RegisterWindowClass(kMessageClass, MessageWindowProc, false);
  RegisterWindowClass(kOwnerClass, OwnerProc, false);
  messageWindow_ = CreateWindowExW(0, kMessageClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(messageWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // A message-only window cannot own others: the owner is a hidden popup.
  owner_ = CreateWindowExW(0, kOwnerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  RegisterFormClass();
}

Win32Backend::~Win32Backend() {
  ForgetAll();
  SetWindowLongPtrW(messageWindow_, GWLP_USERDATA, 0);
  ::DestroyWindow(messageWindow_);
  ::DestroyWindow(owner_);
}

std::unique_ptr<ControlBinding> Win32Backend::MakeFormBinding(Form& f) {
  return std::make_unique<FormBinding>(*this, f);
}

void Win32Backend::MessageBox(const std::string& text, const std::string& caption,
                              MessageKind kind) {
  // Owned by the active form of ours, else by the main form's window when it shows.
  HWND owner = GetActiveWindow();
  if (!owner || !FormBinding::Of(owner)) {
    Form* main = Application::Instance().MainForm();
    owner = main && main->Visible() ? FormWindow(*main) : owner_;
  }
  // The box takes the activation; once it is answered, the window that was active before it is
  // active again, with the control that had the focus.
  HWND active = GetActiveWindow();
  HWND focus = GetFocus();
  ShowMessageBox(owner, W(text), W(caption), kind);
  if (!active || !IsWindow(active) || !IsWindowVisible(active)) return;
  SetActiveWindow(active);
  if (focus && IsWindow(focus) && IsChild(active, focus)) SetFocus(focus);
}

ScreenSize Win32Backend::Screen() const {
  const Layout& l = Layout::Get();
  return ScreenSize{l.DesignX(GetSystemMetrics(SM_CXSCREEN)),
                    l.DesignY(GetSystemMetrics(SM_CYSCREEN))};
}

void Win32Backend::SetCursor(Cursor c) {
  const LPCWSTR id = CursorId(c);
  cursor_ = id ? LoadCursorW(nullptr, id) : nullptr;
  ::SetCursor(cursor_ ? cursor_ : LoadCursorW(nullptr, IDC_ARROW));
}

void Win32Backend::RunToolkitLoop() {
  Application& app = Application::Instance();
  MSG m;
  while (!app.Terminated()) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == -1) break;
    // A WM_QUIT left from a Terminate before this run (tests run the loop again) is not ours.
    if (got == 0) continue;
    if (!Translate(m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // The WM_QUIT of the Terminate that ended this run must not end the next message box.
  PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

bool Win32Backend::Translate(MSG& m) {
  if (m.message < WM_KEYFIRST || m.message > WM_KEYLAST) return false;
  HWND active = GetActiveWindow();
  return active && FormBinding::Of(active) && IsDialogMessageW(active, &m);
}

void Win32Backend::Quit() {
  // The loop is ours: ending it does not depend on any window agreeing to close. WM_QUIT also
  // ends a message box that is open, whose own loop posts it again on its way out.
  if (GetCurrentThreadId() == thread_) {
    PostQuitMessage(0);
  } else {
    PostMessageW(messageWindow_, kQuitMessage, 0, 0);
  }
}

void Win32Backend::PostWake() {
  PostMessageW(messageWindow_, kWakeMessage, 0, 0);
}

bool Win32Backend::OnUiThread() const {
  return GetCurrentThreadId() == thread_;
}

void Win32Backend::RunWaitingEvents() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));  // for the loop
      return;
    }
    if (!Translate(m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  // The WM_QUIT of the Terminate that ended this run must not end the next message box.
  PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

void Win32Backend::ArmTimer(int64_t ms) {
  SetTimer(messageWindow_, kTimerId, static_cast<UINT>(ms), nullptr);
}

void Win32Backend::StopTimer() {
  KillTimer(messageWindow_, kTimerId);
}

bool Win32Backend::PostWindowMessage(Form& f, unsigned msg, uint32_t w, int32_t l) {
  std::lock_guard<std::mutex> lock(windowsMutex_);
  const auto it = windows_.find(&f);
  if (it == windows_.end()) return false;
  return PostMessageW(it->second, msg, static_cast<WPARAM>(w), static_cast<LPARAM>(l)) != 0;
}

void Win32Backend::SetFormWindow(const Form& f, HWND h) {
  std::lock_guard<std::mutex> lock(windowsMutex_);
  if (h) {
    windows_[&f] = h;
  } else {
    windows_.erase(&f);
  }
}

HWND Win32Backend::FormWindow(const Form& f) const {
  std::lock_guard<std::mutex> lock(windowsMutex_);
  const auto it = windows_.find(&f);
  return it == windows_.end() ? nullptr : it->second;
}

LRESULT CALLBACK Win32Backend::MessageWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto* be = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (!be) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case kWakeMessage:
      be->WakeArrived();
      return 0;
    case kQuitMessage:
      PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      if (wp != kTimerId) break;
      KillTimer(h, kTimerId);
      be->TimerFired();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void Win32Backend::BindControls(Form& f, HWND parent) {
  BindNew(f, [&](Control& c) { return MakeControlBinding(*this, c, parent); });
  ApplyTabOrder(f);
}

// Tab walks the WS_TABSTOP children in their z-order: the controls are stacked in Tab order,
// lowest first, those without a place after them in the form's order.
void Win32Backend::ApplyTabOrder(const Form& f) {
  std::vector<const Control*> ordered(f.Controls().begin(), f.Controls().end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Control* a, const Control* b) { return Place(*a) < Place(*b); });
  HWND after = HWND_TOP;
  for (const Control* c : ordered) {
    const Binding* b = Find(c);
    if (!b || !b->Handle()) continue;
    SetWindowPos(b->Handle(), after, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    after = b->Handle();
  }
}

int Win32Backend::DefaultButtonId(const Form& f) const {
  const Binding* b = Find(DefaultButton(f));
  return b && b->Handle() ? GetDlgCtrlID(b->Handle()) : 0;
}

HWND Win32Backend::OwnerFor(const Form& f) const {
  const Form* main = Application::Instance().MainForm();
  if (main && main != &f)
    if (HWND mainWindow = FormWindow(*main)) return mainWindow;
  return owner_;
}

Win32Backend* Running() {
  return dynamic_cast<Win32Backend*>(&Application::Instance().GetBackend());
}

}  // namespace ui::win32
