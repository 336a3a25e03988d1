#include "platform/ui/win32/layout.h"

namespace ui::win32 {

namespace {

constexpr int kDesignPoints = 8;
constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

Layout& Layout::Get() {
  static Layout layout;
  return layout;
}

// The base units are measured the way dialogs measure theirs: the average width of the
// alphabet, rounded, and the font's height.
Layout::Layout() {
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof(m);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(m), &m, 0)) face_ = m.lfMessageFont;
  HDC dc = GetDC(nullptr);
  dpi_ = GetDeviceCaps(dc, LOGPIXELSY);
  if (dpi_ <= 0) dpi_ = 96;
  HGDIOBJ old = SelectObject(dc, Font(kDesignPoints, false));
  TEXTMETRICW tm{};
  SIZE extent{};
  if (GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, kAlphabet, 52, &extent)) {
    baseX_ = (static_cast<int>(extent.cx) / 26 + 1) / 2;
    baseY_ = static_cast<int>(tm.tmHeight);
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // A font that did not measure keeps the design size.
  if (baseX_ <= 0 || baseY_ <= 0) {
    baseX_ = kDesignBaseX;
    baseY_ = kDesignBaseY;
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

}  // namespace ui::win32
