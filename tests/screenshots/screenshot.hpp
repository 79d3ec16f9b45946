#pragma once
// Saves a widget, laid out at its own size, as build/screenshots/<name>.png and returns the image so
// that a test can probe its pixels.
#include <QDir>

#include <algorithm>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pulsebay::test {

// A dark desktop's palette, for the pictures in dark.
inline QPalette darkPalette() {
  QPalette palette;
  const QColor window(40, 40, 42);
  const QColor text(235, 235, 240);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, QColor(30, 30, 32));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
  palette.setColor(QPalette::Link, QColor(64, 156, 255));
  // A dark desktop dims what is disabled, as a light one does.
  const QColor dimmed(120, 120, 126);
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, dimmed);
  }
  return palette;
}

inline QImage saveScreenshot(QWidget& widget, const QString& name) {
  widget.ensurePolished();
  widget.adjustSize();
  widget.show();
  // A window as tall as its wrapped lines ask for at its width, as the panel lays itself out (a
  // window's own size adjustment may leave it shorter).
  if (widget.isWindow() && widget.hasHeightForWidth()) {
    widget.resize(widget.width(), std::max(widget.height(), widget.heightForWidth(widget.width())));
  }
  QImage image = widget.grab().toImage();
  QDir().mkpath(QStringLiteral(PULSEBAY_SCREENSHOT_DIR));
  image.save(QStringLiteral(PULSEBAY_SCREENSHOT_DIR) + QLatin1Char('/') + name + QStringLiteral(".png"));
  return image;
}

}  // namespace pulsebay::test
