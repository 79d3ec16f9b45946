#include "views/status_palette.hpp"

namespace pulsebay::app {

bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor systemGreen(const QPalette& palette) {
  return isDarkPalette(palette) ? QColor(48, 209, 88) : QColor(40, 180, 70);
}

QColor systemOrange(const QPalette& palette) {
  return isDarkPalette(palette) ? QColor(255, 159, 10) : QColor(245, 140, 0);
}

QColor systemRed(const QPalette& palette) {
  return isDarkPalette(palette) ? QColor(255, 69, 58) : QColor(235, 55, 45);
}

QColor secondaryTextColor(const QPalette& palette) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.6f);
  return color;
}

QColor tertiaryTextColor(const QPalette& palette) {
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.3f);
  return color;
}

QColor statusColor(HopStatus status, const QPalette& palette) {
  switch (status) {
    case HopStatus::healthy: return systemGreen(palette);
    case HopStatus::degraded: return systemOrange(palette);
    case HopStatus::down: return systemRed(palette);
    case HopStatus::unknown: return tertiaryTextColor(palette);
  }
  return tertiaryTextColor(palette);
}

}  // namespace pulsebay::app
