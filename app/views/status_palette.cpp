/*
 * Derives colours from the palette passed in on each call and keeps nothing, so after a theme
 * change a redraw is enough. isDarkPalette picks between the light and dark variants, and the
 * status functions map a status onto the colour helpers.
 */
#include "views/status_palette.hpp"

namespace pulsebay::app {

// Lightness runs from 0 to 255, so a window grey of 127 counts as dark and 128 as light.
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
  // Replaces the alpha and leaves the hue, so the text keeps the theme's own colour.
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
  // Reached only by a value outside the enumerators, which is drawn like unknown.
  return tertiaryTextColor(palette);
}

QColor statusTextColor(HopStatus status, const QPalette& palette) {
  if (isDarkPalette(palette)) return statusColor(status, palette);
  // Only light palettes get here, so warningTextColor below yields its dark brown.
  switch (status) {
    case HopStatus::healthy: return {20, 115, 42};
    case HopStatus::degraded: return warningTextColor(palette);
    case HopStatus::down: return {185, 30, 25};
    case HopStatus::unknown: return secondaryTextColor(palette);
  }
  return secondaryTextColor(palette);
}

QColor warningTextColor(const QPalette& palette) {
  return isDarkPalette(palette) ? systemOrange(palette) : QColor(160, 80, 0);
}

QColor markColor(const QPalette& palette) {
  if (isDarkPalette(palette)) return tertiaryTextColor(palette);
  QColor color = palette.color(QPalette::WindowText);
  color.setAlphaF(0.5f);
  return color;
}

}  // namespace pulsebay::app
