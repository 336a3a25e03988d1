#pragma once
// The forms are laid out in design pixels: the positions and sizes that fit their design font,
// 8-point MS Sans Serif at 96 dots per inch (dialog base units 6 x 13). On screen they use the
// system's message font at 8 points for the resolution of the window's monitor, and every
// position and size is scaled by how much larger that font's base units are, so texts keep
// fitting their controls. There is one layout for each resolution: a window uses its form's
// (LayoutOf), which follows the window to a monitor of another resolution (WM_DPICHANGED). The
// screen size a form sees is in design pixels of the system's resolution. UI thread.
#include <map>
#include <utility>

#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

class Layout {
 public:
  // The layout at `dpi` dots per inch, measured the first time it is asked for.
  static Layout& For(int dpi);
  // The layout at the system's resolution (the primary monitor's).
  static Layout& Get();

  // Design pixels to screen pixels and back, across and down.
  int X(int design) const { return MulDiv(design, baseX_, kDesignBaseX); }
  int Y(int design) const { return MulDiv(design, baseY_, kDesignBaseY); }
  int DesignX(int px) const { return MulDiv(px, kDesignBaseX, baseX_); }
  int DesignY(int px) const { return MulDiv(px, kDesignBaseY, baseY_); }
  RECT ToScreen(int left, int top, int width, int height) const;
  // Pixels of 96 dots per inch (a picture's 16, a system metric) at this resolution.
  int Dpi() const { return dpi_; }
  int Pixels(int at96) const { return MulDiv(at96, dpi_, kDefaultDpi); }

  // The message font at `points`, bold or not; owned here for the life of the process.
  HFONT Font(int points, bool bold);
  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }

  static constexpr int kDesignBaseX = 6;
  static constexpr int kDesignBaseY = 13;
  static constexpr int kDefaultDpi = 96;

 private:
  explicit Layout(int dpi);
  LOGFONTW face_{};
  int dpi_ = kDefaultDpi;
  int baseX_ = kDesignBaseX;
  int baseY_ = kDesignBaseY;
  std::map<std::pair<int, bool>, HFONT> fonts_;
};

// The resolution of the system (the primary monitor's), as this process sees it.
int SystemDpi();
// The resolution of a window of ours: its form's (root window's) layout; a window that is no
// form's has the system's own answer for it.
int DpiOf(HWND h);
inline Layout& LayoutOf(HWND h) {
  return Layout::For(DpiOf(h));
}

}  // namespace ui::win32
