#pragma once
// Saves a widget, laid out at its own size, as build/screenshots/<name>.png and returns the image so
// that a test can probe its pixels.
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace pulsebay::test {

inline QImage saveScreenshot(QWidget& widget, const QString& name) {
  widget.ensurePolished();
  widget.adjustSize();
  widget.show();
  QImage image = widget.grab().toImage();
  QDir().mkpath(QStringLiteral(PULSEBAY_SCREENSHOT_DIR));
  image.save(QStringLiteral(PULSEBAY_SCREENSHOT_DIR) + QLatin1Char('/') + name + QStringLiteral(".png"));
  return image;
}

}  // namespace pulsebay::test
