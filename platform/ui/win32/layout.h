#pragma once
// The forms are laid out in design pixels: the positions and sizes that fit their design font,
// 8-point MS Sans Serif at 96 dots per inch (dialog base units 6 x 13). On screen they use the
// system's message font at 8 points for the screen's resolution, and every position and size is
// scaled by how much larger that font's base units are, so texts keep fitting their controls.
// The screen size a form sees is in design pixels too. UI thread.
#include <map>
#include <utility>

#include "platform/ui/win32/win32_api.h"

namespace ui::win32 {

class Layout {
 public:
  // Measures the font on the screen, once.
  static Layout& Get();

  // Design pixels to screen pixels and back, across and down.
  int X(int design) const { return MulDiv(design, baseX_, kDesignBaseX); }
  int Y(int design) const { return MulDiv(design, baseY_, kDesignBaseY); }
  int DesignX(int px) const { return MulDiv(px, kDesignBaseX, baseX_); }
  int DesignY(int px) const { return MulDiv(px, kDesignBaseY, baseY_); }
  RECT ToScreen(int left, int top, int width, int height) const;

  // The message font at `points`, bold or not; owned here for the life of the process.
  HFONT Font(int points, bool bold);
  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }

  static constexpr int kDesignBaseX = 6;
  static constexpr int kDesignBaseY = 13;

 private:
  Layout();
  LOGFONTW face_{};
  int dpi_ = 96;
  int baseX_ = kDesignBaseX;
  int baseY_ = kDesignBaseY;
  std::map<std::pair<int, bool>, HFONT> fonts_;
};

}  // namespace ui::win32
