#include "views/status_dots_image.hpp"

#include <QPainter>

#include "viewmodels/status_label_model.hpp"
#include "views/status_palette.hpp"

namespace pulsebay::app {

QImage dotsImage(const std::vector<HopStatus>& dots, int scale, const QPalette& palette) {
  const auto geometry = dotsGeometry(dots.size());
  if (geometry.width == 0) return {};
  QImage image(geometry.width * scale, geometry.height * scale, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const auto& dot = geometry.dots[i];
    painter.setBrush(statusColor(dots[i], palette));
    painter.drawEllipse(QRectF(dot.x * scale, dot.y * scale, dot.width * scale, dot.height * scale));
  }
  return image;
}

}  // namespace pulsebay::app
