#include "views/status_dots_image.hpp"

#include <algorithm>

#include <QPainter>

#include "viewmodels/status_label_model.hpp"

namespace pulsebay::app {

QColor trayDotColor(HopStatus status) {
  // Relative luminance 0.20 to 0.24: 3.1:1 or more against #F5F5F5 and #303030 alike.
  switch (status) {
    case HopStatus::healthy: return {34, 150, 58};
    case HopStatus::degraded: return {212, 104, 0};
    case HopStatus::down: return {238, 58, 50};
    case HopStatus::unknown: return {132, 132, 132};
  }
  return {132, 132, 132};
}

const std::vector<int>& trayIconSides() {
  static const std::vector<int> sides{16, 22, 24, 32, 44, 48, 64, 96, 128};
  return sides;
}

QImage trayIconImage(const std::vector<HopStatus>& dots, int side) {
  if (dots.empty() || side <= 0) return {};
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto boxes = trayDots(dots.size(), side);
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const QRectF box(boxes[i].x, boxes[i].y, boxes[i].size, boxes[i].size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trayDotColor(dots[i]));
    painter.drawEllipse(box);
    // A dot under 6 px has no room for a ring: its fill carries it alone. The ring lies inside the
    // dot's box, so the dots keep their size and the gaps stay clear.
    if (box.width() < 6) continue;
    const double ring = std::max(1.0, box.width() / 8.0);
    painter.setPen(QPen(QColor(0, 0, 0, 120), ring));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
  }
  return image;
}

}  // namespace pulsebay::app
