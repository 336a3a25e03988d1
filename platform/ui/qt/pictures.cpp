#include "platform/ui/qt/pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace ui::qt {

namespace {

// Each picture is drawn on a 16 x 16 grid; DrawPicture scales it to the size asked for.

void DrawTray(QPainter& p, bool connected) {
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(connected ? QColor(46, 160, 67) : QColor(128, 134, 140));
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  // Three nodes; linked while clients are connected.
  const QPointF a(4, 4.5), b(12, 4.5), c(8, 12);
  if (connected) {
    p.setPen(QPen(Qt::white, 1.4));
    p.drawLine(a, c);
    p.drawLine(b, c);
    p.drawLine(a, b);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  for (const QPointF& pt : {a, b, c}) p.drawEllipse(pt, 2, 2);
}

void DrawIdle(QPainter& p) {
  DrawTray(p, false);
}

void DrawConnected(QPainter& p) {
  DrawTray(p, true);
}

void DrawToIcon(QPainter& p) {
  p.setPen(QPen(QColor(30, 60, 120), 1.2));
  p.setBrush(QColor(220, 230, 245));
  p.drawRect(QRectF(1.5, 1.5, 13, 9));
  p.setBrush(QColor(30, 60, 120));
  QPainterPath arrow;
  arrow.moveTo(8, 15);
  arrow.lineTo(4, 10.5);
  arrow.lineTo(12, 10.5);
  arrow.closeSubpath();
  p.drawPath(arrow);
}

void DrawClose(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 40, 40));
  p.drawEllipse(QRectF(1, 1, 14, 14));
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(5, 5), QPointF(11, 11));
  p.drawLine(QPointF(11, 5), QPointF(5, 11));
}

void DrawTry(QPainter& p) {
  p.setPen(QPen(QColor(120, 90, 0), 0.8));
  p.setBrush(QColor(250, 200, 30));
  QPainterPath bolt;
  bolt.moveTo(9.5, 0.5);
  bolt.lineTo(3, 9);
  bolt.lineTo(7.5, 9);
  bolt.lineTo(6, 15.5);
  bolt.lineTo(13, 6.5);
  bolt.lineTo(8.5, 6.5);
  bolt.closeSubpath();
  p.drawPath(bolt);
}

void DrawAuto(QPainter& p) {
  p.setPen(QPen(QColor(40, 40, 40), 1.6));
  p.setBrush(QColor(200, 225, 250));
  p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
  p.setPen(QPen(QColor(40, 40, 40), 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
}

void DrawOk(QPainter& p) {
  p.setPen(QPen(QColor(30, 140, 50), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath tick;
  tick.moveTo(2.5, 8.5);
  tick.lineTo(6.5, 12.5);
  tick.lineTo(13.5, 3.5);
  p.drawPath(tick);
}

using Painter = void (*)(QPainter&);

// The painter of a picture; null for None.
Painter PainterOf(PictureId id) {
  switch (id) {
    case PictureId::Idle:
      return DrawIdle;
    case PictureId::Connected:
      return DrawConnected;
    case PictureId::ToIcon:
      return DrawToIcon;
    case PictureId::Close:
      return DrawClose;
    case PictureId::Try:
      return DrawTry;
    case PictureId::Auto:
      return DrawAuto;
    case PictureId::Ok:
      return DrawOk;
    case PictureId::None:
      break;
  }
  return nullptr;
}

constexpr double kGrid = 16.0;

}  // namespace

QPixmap DrawPicture(PictureId id, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  const Painter paint = PainterOf(id);
  if (!paint) return pm;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / kGrid, size / kGrid);
  paint(p);
  return pm;
}

QIcon Picture(PictureId id) {
  QIcon icon;
  for (int size : {16, 22, 32, 48}) icon.addPixmap(DrawPicture(id, size));
  return icon;
}

}  // namespace ui::qt
