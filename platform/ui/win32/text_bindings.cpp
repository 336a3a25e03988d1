// Labels, edits and buttons.

#include "platform/ui/win32/control_bindings.h"
#include "platform/ui/win32/convert.h"
#include "platform/ui/win32/layout.h"
#include "platform/ui/win32/pictures.h"

namespace ui::win32 {

namespace {

// The room between an edit's label and its field, in design pixels.
constexpr int kLabelGap = 3;
constexpr int kButtonPictureSize = 16;
constexpr int kDesignPoints = 8;
constexpr UINT_PTR kKeyUpSubclass = 1;
// The red of a field in its error state: deep enough that white text on it stays readable.
constexpr COLORREF kErrorRed = RGB(192, 28, 28);

// The size a text takes in a window's font, in screen pixels.
SIZE TextSize(HWND h, const std::wstring& text) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, DT_CALCRECT | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return SIZE{text.empty() ? 0 : r.right - r.left, r.bottom - r.top};
}

LRESULT CALLBACK EditKeys(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  const LRESULT r = DefSubclassProc(h, msg, wp, lp);
  if (msg == WM_KEYUP) reinterpret_cast<EditBinding*>(ref)->KeyReleased(static_cast<int>(wp));
  return r;
}

}  // namespace

LabelBinding::LabelBinding(Win32Backend& be, Label& l, HWND parent) : Binding(be, l) {
  MakeChild(L"STATIC", SS_LEFT | SS_NOPREFIX, 0, parent);
}

void LabelBinding::Apply(Prop p) {
  ApplyCommon(p);
  const Label& l = As<Label>();
  const bool all = p == Prop::All;
  const bool sized = l.AutoSize() && (all || p == Prop::Caption || p == Prop::Font ||
                                      p == Prop::Bounds || p == Prop::AutoSize);
  // Sized to its text at its left, top, before the text goes in: the static draws a new text
  // only within the size it has, and a size that grows repaints only what it gained.
  if (sized) {
    const SIZE s = TextSize(hwnd_, W(l.Caption()));
    SetWindowPos(hwnd_, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (all || p == Prop::Caption) SetText(hwnd_, l.Caption());
  // The whole label again, over the ground its parent paints: nothing of an older text stays.
  if (all || p == Prop::Caption || p == Prop::Color || sized) RedrawLabel();
}

void LabelBinding::RedrawLabel() {
  RECT r{};
  GetWindowRect(hwnd_, &r);
  HWND parent = GetParent(hwnd_);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  RedrawWindow(parent, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

HBRUSH LabelBinding::Colors(HDC dc) {
  SetTextColor(dc, Ref(As<Label>().FontColor()));
  SetBkMode(dc, TRANSPARENT);
  return GetSysColorBrush(COLOR_BTNFACE);
}

EditBinding::EditBinding(Win32Backend& be, Edit& e, HWND parent) : Binding(be, e) {
  MakeChild(L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, parent);
  label_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, parent,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowSubclass(hwnd_, EditKeys, kKeyUpSubclass, reinterpret_cast<DWORD_PTR>(this));
}

EditBinding::~EditBinding() {
  if (IsWindow(hwnd_)) RemoveWindowSubclass(hwnd_, EditKeys, kKeyUpSubclass);
  if (IsWindow(label_)) DestroyWindow(label_);
  if (back_) DeleteObject(back_);
}

void EditBinding::Apply(Prop p) {
  ApplyCommon(p);
  const Edit& e = As<Edit>();
  const bool all = p == Prop::All;
  if (all || p == Prop::Text) SetText(hwnd_, e.Text());
  if (all || p == Prop::Color) {
    if (back_) DeleteObject(back_);
    back_ = nullptr;
    if (e.BackColor() != Color::Window)
      back_ = CreateSolidBrush(e.BackColor() == Color::Red ? kErrorRed : Ref(e.BackColor()));
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
  if (all || p == Prop::Label || p == Prop::Bounds || p == Prop::Visible || p == Prop::Font ||
      p == Prop::Enabled)
    PlaceLabel();
}

void EditBinding::Command(UINT code) {
  if (code != EN_CHANGE) return;
  Edit& e = As<Edit>();
  const std::string text = WindowText(hwnd_);
  if (text != e.Text()) FromToolkit([&] { e.UserSetText(text); });
}

// The field's own colour, with white text on a coloured ground; null: the normal field.
HBRUSH EditBinding::Colors(HDC dc) {
  if (!back_) return nullptr;
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, As<Edit>().BackColor() == Color::Red ? kErrorRed : Ref(As<Edit>().BackColor()));
  return back_;
}

void EditBinding::KeyReleased(int key) {
  Edit& e = As<Edit>();
  const std::string text = WindowText(hwnd_);
  FromToolkit([&] { e.UserSetText(text); });
  RunReported([&] { e.KeyUp(key); });
}

void EditBinding::PlaceLabel() {
  const Edit& e = As<Edit>();
  SendMessageW(label_, WM_SETFONT,
               reinterpret_cast<WPARAM>(LayoutOf(hwnd_).Font(kDesignPoints, false)), FALSE);
  SetText(label_, e.LabelCaption());
  EnableWindow(label_, e.Enabled());
  const SIZE s = TextSize(label_, W(e.LabelCaption()));
  const Layout& l = LayoutOf(hwnd_);
  const Rect& b = e.Bounds();
  const RECT field = l.ToScreen(b.left, b.top, b.width, b.height);
  const int x = field.left - l.X(kLabelGap) - s.cx;
  const int y = field.top + (field.bottom - field.top - s.cy) / 2;
  SetWindowPos(label_, nullptr, x, y, s.cx, s.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(label_, e.Visible() && !e.LabelCaption().empty() ? SW_SHOWNA : SW_HIDE);
}

ButtonBinding::ButtonBinding(Win32Backend& be, Button& b, HWND parent) : Binding(be, b) {
  MakeChild(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0, parent);
}

void ButtonBinding::Apply(Prop p) {
  ApplyCommon(p);
  const Button& b = As<Button>();
  const bool all = p == Prop::All;
  if (all || p == Prop::Caption) SetText(hwnd_, b.Caption());  // '&' marks the access key
  if (all || p == Prop::Picture || p == Prop::Caption || p == Prop::Default || p == Prop::Font) {
    // A picture alone is the button's face (BS_ICON); beside a caption it is the button's image.
    LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE) & ~(BS_ICON | BS_DEFPUSHBUTTON);
    if (b.Picture() != PictureId::None && b.Caption().empty()) style |= BS_ICON;
    if (b.IsDefault()) style |= BS_DEFPUSHBUTTON;
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
    const int size = LayoutOf(hwnd_).Pixels(kButtonPictureSize);  // at the monitor's resolution
    HICON icon = Picture(b.Picture(), size);
    SendMessageW(hwnd_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
}

void ButtonBinding::Command(UINT code) {
  if (code != BN_CLICKED) return;
  Button* b = &As<Button>();
  RunReported([b] { b->Click(); });
}

}  // namespace ui::win32
