#pragma once
// Conversions between the models' values and the toolkit's: UTF-8 text, colours, fonts, tips.
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QString>
#include <QTextDocument>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/qt/layout_scale.h"

namespace ui::qt {

inline QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

inline std::string S(const QString& q) {
  const QByteArray b = q.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

inline QColor ToQColor(Color c) {
  const uint32_t v = static_cast<uint32_t>(c);
  return QColor(static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                static_cast<int>(v & 255));
}

// Black or white, whichever has the higher contrast on `back` (relative luminance as the
// accessibility guidelines define it).
inline QColor ReadableTextOn(const QColor& back) {
  auto linear = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double l =
      0.2126 * linear(back.redF()) + 0.7152 * linear(back.greenF()) + 0.0722 * linear(back.blueF());
  // Contrast with white is 1.05 / (l + 0.05), with black (l + 0.05) / 0.05.
  return 1.05 / (l + 0.05) >= (l + 0.05) / 0.05 ? QColor(Qt::white) : QColor(Qt::black);
}

// Tool tips render markup when a text looks like it: ours always shows the text as it is.
inline QString PlainTip(const std::string& s) {
  const QString q = Q(s);
  if (!Qt::mightBeRichText(q)) return q;
  return "<qt>" + q.toHtmlEscaped() + "</qt>";
}

// The desktop's font at the size the control asks for relative to the design size: a control at
// the design size reads at the desktop's default size.
inline QFont FontFor(const Control& c) {
  QFont f = QApplication::font();
  const double relative = static_cast<double>(c.FontPointSize()) / kDesignFontPoints;
  if (f.pointSizeF() > 0)
    f.setPointSizeF(f.pointSizeF() * relative);
  else  // a font given in pixels
    f.setPixelSize(static_cast<int>(std::lround(f.pixelSize() * relative)));
  f.setBold(c.Bold());
  return f;
}

}  // namespace ui::qt
