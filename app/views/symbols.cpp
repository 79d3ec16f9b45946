/*
 * Paints each symbol into a fresh transparent pixmap. One helper prepares the pixmap and painter
 * for the screen's pixel ratio and hands the side length to a drawing function, whose coordinates
 * are fractions of that side, so a shape scales with the size asked for.
 */
#include "views/symbols.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace pulsebay::app::symbols {

namespace {

// A transparent square `size` logical pixels wide, drawn by `draw` with antialiasing.
template <class Draw>
QPixmap painted(int size, qreal ratio, Draw draw) {
  // The pixmap is allocated in device pixels and then told its ratio, so drawing goes on in
  // logical units: size 16 at ratio 1.5 gives 24 device pixels, still addressed as 0 to 16.
  QPixmap pixmap(qRound(size * ratio), qRound(size * ratio));
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter, static_cast<qreal>(size));
  return pixmap;
}

}  // namespace

QPixmap gear(int size, const QColor& color, qreal ratio) {
  return painted(size, ratio, [&](QPainter& painter, qreal s) {
    const QPointF centre(s / 2, s / 2);
    const qreal outer = s * 0.48;
    const qreal inner = s * 0.36;
    QPainterPath path;
    constexpr int teeth = 8;
    // Sixteen steps of 22.5 degrees alternate between the outer and inner radius. Step 0 runs from
    // -11.25 to 11.25 degrees on the outer one, step 1 from 11.25 to 33.75 on the inner one, and
    // the line joining them is the tooth's flank.
    for (int i = 0; i < teeth * 2; ++i) {
      // Each tooth is a flat-topped step out to the outer radius.
      const qreal a0 = (i - 0.5) * M_PI / teeth;
      const qreal a1 = (i + 0.5) * M_PI / teeth;
      const qreal radius = i % 2 == 0 ? outer : inner;
      const QPointF p0 = centre + QPointF(qCos(a0) * radius, qSin(a0) * radius);
      const QPointF p1 = centre + QPointF(qCos(a1) * radius, qSin(a1) * radius);
      if (i == 0) {
        path.moveTo(p0);
      } else {
        path.lineTo(p0);
      }
      path.lineTo(p1);
    }
    path.closeSubpath();
    path.addEllipse(centre, s * 0.16, s * 0.16);
    // With this rule the circle inside the outline becomes a hole, whichever way the two are
    // wound.
    path.setFillRule(Qt::OddEvenFill);
    painter.fillPath(path, color);
  });
}

QPixmap shield(int size, const QColor& color, qreal ratio) {
  return painted(size, ratio, [&](QPainter& painter, qreal s) {
    QPainterPath path;
    path.moveTo(s * 0.5, s * 0.06);
    path.lineTo(s * 0.88, s * 0.2);
    path.cubicTo(s * 0.88, s * 0.6, s * 0.7, s * 0.82, s * 0.5, s * 0.95);
    path.cubicTo(s * 0.3, s * 0.82, s * 0.12, s * 0.6, s * 0.12, s * 0.2);
    path.closeSubpath();
    // The stroke never gets thinner than one pixel: size 24 gives 2, size 12 and below give 1. No
    // brush is set yet, so the inside stays clear for the mark.
    painter.setPen(QPen(color, qMax(1.0, s / 12.0)));
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(s * 0.45, s * 0.28, s * 0.1, s * 0.34), s * 0.04, s * 0.04);
    painter.drawEllipse(QPointF(s * 0.5, s * 0.73), s * 0.06, s * 0.06);
  });
}

QPixmap lock(int size, const QColor& color, qreal ratio) {
  return painted(size, ratio, [&](QPainter& painter, qreal s) {
    painter.setPen(QPen(color, qMax(1.0, s / 8.0)));
    // Angles are in sixteenths of a degree from three o'clock, so this is the upper half. The
    // ellipse is centred at 0.38, where the two straight legs start; they end at 0.46, inside the
    // body that begins at 0.44, which leaves no gap.
    painter.drawArc(QRectF(s * 0.28, s * 0.08, s * 0.44, s * 0.6), 0, 180 * 16);
    painter.drawLine(QPointF(s * 0.28, s * 0.38), QPointF(s * 0.28, s * 0.46));
    painter.drawLine(QPointF(s * 0.72, s * 0.38), QPointF(s * 0.72, s * 0.46));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(s * 0.16, s * 0.44, s * 0.68, s * 0.5), s * 0.1, s * 0.1);
  });
}

QPixmap openOutside(int size, const QColor& color, qreal ratio) {
  return painted(size, ratio, [&](QPainter& painter, qreal s) {
    QPen pen(color, qMax(1.0, s / 10.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8), s * 0.15, s * 0.15);
    // The shaft and both strokes of the head end at the same point, where the round caps merge
    // into one tip.
    painter.drawLine(QPointF(s * 0.36, s * 0.64), QPointF(s * 0.66, s * 0.34));
    painter.drawLine(QPointF(s * 0.42, s * 0.34), QPointF(s * 0.66, s * 0.34));
    painter.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.66, s * 0.58));
  });
}

}  // namespace pulsebay::app::symbols
