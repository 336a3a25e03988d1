#include "platform/ui/qt/layout_scale.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <cmath>

namespace ui::qt {

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kLetterCount = 52;

}  // namespace

double AverageCharWidth(const QFont& f) {
  return QFontMetricsF(f).horizontalAdvance(QString::fromLatin1(kLetters)) / kLetterCount;
}

int CaptionWidth(const QString& caption) {
  QFont title = QApplication::font();
  title.setBold(true);
  const QFontMetrics fm(title);
  return fm.horizontalAdvance(caption) + kTitleBarBoxes * fm.height();
}

LayoutScale LayoutScale::ForFont(const QFont& f) {
  const double width = AverageCharWidth(f);
  return LayoutScale(width > 0 ? width / kDesignAverageCharWidth : 1.0);
}

int LayoutScale::ToScreen(int design) const {
  return static_cast<int>(std::lround(design * factor_));
}

int LayoutScale::ToDesign(int screen) const {
  return static_cast<int>(std::lround(screen / factor_));
}

QRect LayoutScale::ToScreen(const Rect& r) const {
  const int left = ToScreen(r.left), top = ToScreen(r.top);
  return QRect(left, top, ToScreen(r.left + r.width) - left, ToScreen(r.top + r.height) - top);
}

}  // namespace ui::qt
