#pragma once
// The forms are laid out in design pixels for a design font (8 points, an average character 6
// pixels wide). On screen every position, size and column width is multiplied by the layout
// scale: the average character width of the font the windows use, over the design font's. The
// font is measured in the toolkit's device-independent pixels, so a high-density screen enters
// either through the toolkit's pixel ratio (pixels grow by it) or through a font that is larger
// in pixels (the scale grows by it). UI thread; a value type.
#include <QFont>
#include <QRect>

#include "platform/ui/controls.h"

namespace ui::qt {

// The point size of the forms' design font; a control asking for it gets the desktop's size.
inline constexpr int kDesignFontPoints = 8;
// The average character width of the design font, in pixels.
inline constexpr double kDesignAverageCharWidth = 6.0;

// The width of the font's average letter (over A-Z and a-z), in device-independent pixels.
double AverageCharWidth(const QFont& f);

// The client width a window needs for its whole caption in the window manager's title bar: the
// caption in the bold desktop font, and room for the frame's icon, its minimise, maximise and
// close boxes and their paddings, taken as kTitleBarBoxes lines of that font (a window manager
// draws its title in a font of its own, which this can only estimate).
inline constexpr int kTitleBarBoxes = 7;
int CaptionWidth(const QString& caption);

class LayoutScale {
 public:
  explicit LayoutScale(double factor = 1.0) : factor_(factor) {}
  // The scale that lays the forms out for `f`.
  static LayoutScale ForFont(const QFont& f);

  double Factor() const { return factor_; }
  int ToScreen(int design) const;
  int ToDesign(int screen) const;
  // Edges are scaled, not sizes, so controls that touch in the design still touch on screen.
  QRect ToScreen(const Rect& r) const;

 private:
  double factor_;
};

}  // namespace ui::qt
