#include "platform/ui/win32/form_window.h"

#include <algorithm>
#include <cwchar>

#include "platform/ui/win32/control_bindings.h"
#include "platform/ui/win32/convert.h"
#include "platform/ui/win32/layout.h"
#include "platform/ui/win32/pictures.h"
#include "platform/ui/win32/win32_backend.h"

namespace ui::win32 {

namespace {

// Posted to itself: bind the controls that joined the form once they are built.
constexpr UINT kBindControls = WM_USER + 10;
constexpr UINT kFirstAppMessage = WM_APP;
constexpr UINT kLastAppMessage = 0xBFFF;
constexpr int kTitleIconSize = 16;  // at 96 dots per inch: the class's icons
constexpr int kLargeIconSize = 32;

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    auto* b = static_cast<FormBinding*>(cs->lpCreateParams);
    b->Adopt(h);  // its window from the first message on
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(b));
  }
  if (FormBinding* b = FormBinding::Of(h)) return b->Handle(msg, wp, lp);
  return DefWindowProcW(h, msg, wp, lp);
}

UINT TaskbarCreated() {
  static const UINT msg = RegisterWindowMessageW(L"TaskbarCreated");
  return msg;
}

// Posted to itself: the model takes the size that fits the work area.
constexpr UINT kFitWorkArea = WM_USER + 11;

// The largest design length, from `guess` down, that `toScreen` keeps within `room` pixels.
template <typename ToScreen>
int Largest(int room, int guess, ToScreen toScreen) {
  while (guess > 0 && toScreen(guess) > room) --guess;
  return guess;
}

// The smaller of a spare room so far (-1: none yet) and another, never below 0.
int Least(int sofar, int spare) {
  spare = std::max(0, spare);
  return sofar < 0 ? spare : std::min(sofar, spare);
}

}  // namespace

void RegisterWindowClass(const wchar_t* name, WNDPROC proc, bool form) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  if (form) {
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = Picture(PictureId::Idle, kLargeIconSize);
    wc.hIconSm = Picture(PictureId::Idle, kTitleIconSize);
  }
  RegisterClassExW(&wc);  // a second backend finds it registered already
}

void RegisterFormClass() {
  RegisterWindowClass(kFormClass, FormProc, true);
}

FormBinding::FormBinding(Win32Backend& be, Form& f) : Binding(be, f), key_(&f) {
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, W(f.Caption()).c_str(), Style(),
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                          be.OwnerFor(f), nullptr, GetModuleHandleW(nullptr), this);
  be_.SetFormWindow(f, hwnd_);
  const UINT dpi = GetDpiForWindow(hwnd_);
  dpi_ = dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
  ApplyIcons();
  TaskbarCreated();  // registered before the shell can announce itself
}

FormBinding::~FormBinding() {
  be_.SetFormWindow(*key_, nullptr);  // also when the form itself is going
}

FormBinding* FormBinding::Of(HWND h) {
  wchar_t cls[32] = {};
  if (!h || !GetClassNameW(h, cls, 32) || wcscmp(cls, kFormClass) != 0) return nullptr;
  return static_cast<FormBinding*>(Binding::Of(h));
}

DWORD FormBinding::Style() const {
  const unsigned icons = form().BorderIcons();
  DWORD s = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_CLIPCHILDREN;
  if (icons & biSystemMenu) s |= WS_SYSMENU;
  if (icons & biMinimize) s |= WS_MINIMIZEBOX;
  if (icons & biMaximize) s |= WS_MAXIMIZEBOX;
  return s;
}

void FormBinding::Apply(Prop p) {
  Form& f = form();
  const bool all = p == Prop::All;
  if (all || p == Prop::BorderIcons) ApplyFrame();
  if (all || p == Prop::StayOnTop) ApplyStayOnTop();
  if (all || p == Prop::Caption) SetText(hwnd_, f.Caption());
  if (all || p == Prop::Bounds) ApplyBounds();
  if (all || p == Prop::Enabled) EnableWindow(hwnd_, f.Enabled());
  if (all) be_.BindControls(f, hwnd_);
  // A control joins its form from its base's constructor, before it is what it is: it is bound
  // from the loop, once it is built.
  if (p == Prop::Controls) PostMessageW(hwnd_, kBindControls, 0, 0);
  if (all || p == Prop::Visible) ApplyVisible();
  if (p == Prop::Front && f.Visible()) Reveal();
}

void FormBinding::ApplyFrame() {
  const LONG_PTR keep = GetWindowLongPtrW(hwnd_, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED);
  SetWindowLongPtrW(hwnd_, GWL_STYLE, static_cast<LONG_PTR>(Style()) | keep);
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  ApplyBounds();  // the same client size in the new frame
}

// A window stays on top when its form does, and so does every other window of ours while the
// main form does, so that none opens beneath the main window.
void FormBinding::ApplyStayOnTop() {
  const bool top = form().StayOnTop() || AboveTheMainForm();
  SetWindowPos(hwnd_, top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool FormBinding::AboveTheMainForm() const {
  const Form* main = Application::Instance().MainForm();
  return main && main != &form() && main->StayOnTop();
}

// The form's position is its window's outer corner, its size the client area's; a window whose
// frame would run off the work area (the screen less the taskbar) moves back in, so a form
// placed at the bottom-right corner keeps its bottom row of buttons in sight, above the taskbar
// and its notification area. A form too large for the work area gets the size that fits at
// once, and its model follows from the loop (a model is not changed inside its own change).
void FormBinding::ApplyBounds() {
  const RECT work = WorkArea();
  const SIZE fits = Fitting(work);
  const Form& f = form();
  if (fits.cx != f.ClientWidth() || fits.cy != f.ClientHeight())
    PostMessageW(hwnd_, kFitWorkArea, 0, 0);
  const Layout& l = layout();
  const SIZE frame = FrameSize();
  const int w = l.X(fits.cx) + frame.cx, h = l.Y(fits.cy) + frame.cy;
  const Rect& b = f.Bounds();
  const int x = std::max<int>(work.left, std::min<int>(l.X(b.left), work.right - w));
  const int y = std::max<int>(work.top, std::min<int>(l.Y(b.top), work.bottom - h));
  applying_ = true;
  SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  applying_ = false;
}

// What the frame adds to the client area, across and down.
SIZE FormBinding::FrameSize() const {
  RECT r{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)),
                           static_cast<UINT>(Dpi()));
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The work area of the monitor the form's position lies on (the nearest one).
RECT FormBinding::WorkArea() const {
  const Rect& b = form().Bounds();
  const Layout& l = layout();
  const POINT at{l.X(b.left), l.Y(b.top)};
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &mi)) return mi.rcWork;
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// The client size, in design pixels, of a form whose window must fit the work area: the form's
// own when it fits; else smaller by the room the controls anchored to both edges (the grid, the
// tree) can give, as a user's resize would make it. A stretching control keeps kLeastStretch
// design pixels, so the form shrinks no further than that: no control is ever hidden or cut.
SIZE FormBinding::Fitting(const RECT& work) const {
  const Form& f = form();
  const Layout& l = layout();
  const SIZE frame = FrameSize();
  const int roomX = work.right - work.left - frame.cx, roomY = work.bottom - work.top - frame.cy;
  const int w = f.ClientWidth(), h = f.ClientHeight();
  if (l.X(w) <= roomX && l.Y(h) <= roomY) return SIZE{w, h};
  int spareX = -1, spareY = -1;  // -1: nothing stretches that way
  for (const Control* c : f.Controls()) {
    const Rect& r = c->Bounds();
    if (!c->Visible() || r.width <= 0 || r.height <= 0) continue;
    const unsigned a = c->Anchors();
    if ((a & akLeft) && (a & akRight)) spareX = Least(spareX, r.width - kLeastStretch);
    if ((a & akTop) && (a & akBottom)) spareY = Least(spareY, r.height - kLeastStretch);
  }
  const int fitW = Largest(roomX, l.DesignX(roomX), [&](int d) { return l.X(d); });
  const int fitH = Largest(roomY, l.DesignY(roomY), [&](int d) { return l.Y(d); });
  return SIZE{std::max(w - std::max(0, spareX), std::min(w, fitW)),
              std::max(h - std::max(0, spareY), std::min(h, fitH))};
}

void FormBinding::FitWorkArea() {
  Form& f = form();
  const SIZE fits = Fitting(WorkArea());
  if (fits.cx == f.ClientWidth() && fits.cy == f.ClientHeight()) return;
  FromToolkit([&] { f.SetClientSize(fits.cx, fits.cy); });
  ApplyBounds();
}

void FormBinding::ApplyVisible() {
  if (!form().Visible()) {
    Conceal();
    return;
  }
  minimisedForHide_ = false;
  if (IsWindowVisible(hwnd_)) return;
  ApplyStayOnTop();  // the main form may have come to stay on top since
  ShowWindow(hwnd_, SW_SHOW);
  FocusFirstControl();
}

void FormBinding::Reveal() {
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  BringWindowToTop(hwnd_);
}

// A window shown for the first time gives the focus to its first control in Tab order; one
// shown again keeps the control it had.
void FormBinding::FocusFirstControl() {
  if (focus_ && IsChild(hwnd_, focus_)) {
    SetFocus(focus_);
    return;
  }
  if (HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE)) SetFocus(first);
}

LRESULT FormBinding::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg >= kFirstAppMessage && msg <= kLastAppMessage) {
    Form& f = form();
    if (f.OnMessage)
      RunReported([&] { f.OnMessage(msg, static_cast<uint32_t>(wp), static_cast<int32_t>(lp)); });
    return 0;
  }
  if (msg == TaskbarCreated()) {
    OnTray(0, 0, true);
    return 0;
  }
  switch (msg) {
    case WM_CLOSE:
      OnClose();
      return 0;  // nothing of this binding may be touched after it
    case WM_SIZE:
      OnSize(wp, LOWORD(lp), HIWORD(lp));
      return 0;
    case WM_MOVE:
      OnMove();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        focus_ = GetFocus();
      } else if (focus_ && IsChild(hwnd_, focus_)) {
        SetFocus(focus_);
        return 0;
      }
      break;
    case WM_DPICHANGED:
      OnDpiChanged(LOWORD(wp), *reinterpret_cast<const RECT*>(lp));
      return 0;
    case WM_COMMAND:
      // Esc in the form (IsDialogMessageW's IDCANCEL, from no control) is its close box.
      if (LOWORD(wp) == IDCANCEL && lp == 0) {
        if (form().BorderIcons() & biSystemMenu) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        return 0;
      }
      if (Binding* b = Binding::Of(reinterpret_cast<HWND>(lp))) b->Command(HIWORD(wp));
      return 0;
    case DM_GETDEFID:
      if (const int id = be_.DefaultButtonId(form())) return MAKELRESULT(id, DC_HASDEFID);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      if (Binding* b = Binding::Of(reinterpret_cast<HWND>(lp)))
        if (HBRUSH brush = b->Colors(reinterpret_cast<HDC>(wp)))
          return reinterpret_cast<LRESULT>(brush);
      break;
    case WM_SETCURSOR:
      if (HCURSOR c = be_.OverrideCursor()) {
        ::SetCursor(c);
        return TRUE;
      }
      break;
    case kTrayMessage:
      OnTray(wp, lp, false);
      return 0;
    case kBindControls:
      be_.BindControls(form(), hwnd_);
      return 0;
    case kFitWorkArea:
      FitWorkArea();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

// The title bar's and Alt+Tab's pictures at the monitor's resolution.
void FormBinding::ApplyIcons() {
  const int small = GetSystemMetricsForDpi(SM_CXSMICON, static_cast<UINT>(dpi_));
  const int large = GetSystemMetricsForDpi(SM_CXICON, static_cast<UINT>(dpi_));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(Picture(PictureId::Idle, small)));
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(Picture(PictureId::Idle, large)));
}

// The window went to a monitor of another resolution (or the monitor's changed): every control
// is laid out again at the new one, fonts, sizes and pictures, and the window goes where the
// system suggests, at the size of the new layout.
void FormBinding::OnDpiChanged(int dpi, const RECT& suggested) {
  if (dpi <= 0 || dpi == dpi_) return;
  dpi_ = dpi;
  ApplyIcons();
  for (Control* c : form().Controls())
    if (Binding* b = be_.Find(c)) b->Apply(Prop::All);
  Form& f = form();
  const Layout& l = layout();
  FromToolkit([&] { f.SetPosition(l.DesignX(suggested.left), l.DesignY(suggested.top)); });
  ApplyBounds();
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void FormBinding::OnSize(WPARAM kind, int width, int height) {
  if (applying_ || kind == SIZE_MINIMIZED) return;
  if (minimisedForHide_) RestoredByTheUser();
  Form& f = form();
  const Layout& l = layout();
  if (width == l.X(f.ClientWidth()) && height == l.Y(f.ClientHeight())) return;
  FromToolkit([&] { f.SetClientSize(l.DesignX(width), l.DesignY(height)); });
}

void FormBinding::OnMove() {
  if (applying_ || !IsWindowVisible(hwnd_) || IsIconic(hwnd_)) return;
  RECT r{};
  GetWindowRect(hwnd_, &r);
  Form& f = form();
  const Layout& l = layout();
  if (r.left == l.X(f.Bounds().left) && r.top == l.Y(f.Bounds().top)) return;
  FromToolkit([&] { f.SetPosition(l.DesignX(r.left), l.DesignY(r.top)); });
}

bool FormBinding::OnClose() {
  CloseAction action = CloseAction::None;
  Form& f = form();
  RunReported([&] { action = f.Close(); });
  if (action != CloseAction::Free) return false;  // the window stays; Hide has hidden it
  be_.DestroyWindow(f);                           // deletes this binding
  return true;
}

void FormBinding::OnTray(WPARAM id, LPARAM what, bool recreate) {
  for (Control* c : form().Controls())
    if (auto* t = dynamic_cast<TrayBinding*>(be_.Find(c))) {
      if (recreate) {
        t->AddAgain();
      } else if (id == kTrayIconId) {
        t->Callback(what);
      }
    }
  if (recreate && minimisedForHide_ && !TrayMissing()) {
    minimisedForHide_ = false;
    ShowWindow(hwnd_, SW_HIDE);  // the icon is the way back again
  }
}

}  // namespace ui::win32
