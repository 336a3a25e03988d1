#include "platform/ui/win32/layout.h"

#include <memory>

#include "platform/ui/win32/form_window.h"

namespace ui::win32 {

namespace {

constexpr int kDesignPoints = 8;
constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetLength = 52;

}  // namespace

Layout& Layout::For(int dpi) {
  static std::map<int, std::unique_ptr<Layout>> layouts;
  if (dpi <= 0) dpi = kDefaultDpi;
  auto& l = layouts[dpi];
  if (!l) l.reset(new Layout(dpi));
  return *l;
}

Layout& Layout::Get() {
  return For(SystemDpi());
}

// The base units are measured the way dialogs measure theirs: the average width of the
// alphabet, rounded, and the font's height. The face is the message font's at this resolution.
Layout::Layout(int dpi) : dpi_(dpi) {
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof(m);
  if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(m), &m, 0,
                                 static_cast<UINT>(dpi)) ||
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(m), &m, 0))
    face_ = m.lfMessageFont;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font(kDesignPoints, false));
  TEXTMETRICW tm{};
  SIZE extent{};
  if (GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, kAlphabet, kAlphabetLength, &extent)) {
    baseX_ = (static_cast<int>(extent.cx) / (kAlphabetLength / 2) + 1) / 2;
    baseY_ = static_cast<int>(tm.tmHeight);
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // A font that did not measure keeps the design size, at the resolution.
  if (baseX_ <= 0 || baseY_ <= 0) {
    baseX_ = Pixels(kDesignBaseX);
    baseY_ = Pixels(kDesignBaseY);
  }
}

RECT Layout::ToScreen(int left, int top, int width, int height) const {
  return RECT{X(left), Y(top), X(left + width), Y(top + height)};
}

HFONT Layout::Font(int points, bool bold) {
  const auto key = std::make_pair(points, bold);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  LOGFONTW lf = face_;
  lf.lfHeight = -MulDiv(points, dpi_, 72);
  lf.lfWidth = 0;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  HFONT f = CreateFontIndirectW(&lf);
  fonts_[key] = f;
  return f;
}

int SystemDpi() {
  const UINT dpi = GetDpiForSystem();
  return dpi > 0 ? static_cast<int>(dpi) : Layout::kDefaultDpi;
}

int DpiOf(HWND h) {
  HWND root = h ? GetAncestor(h, GA_ROOT) : nullptr;
  if (const FormBinding* f = FormBinding::Of(root)) return f->Dpi();
  const UINT dpi = root ? GetDpiForWindow(root) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
}

}  // namespace ui::win32
