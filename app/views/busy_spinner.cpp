/*
 * Draws a full ring with an arc over it that a timer turns, and runs that timer only between the
 * show and hide events.
 */
#include "views/busy_spinner.hpp"

#include <QPainter>
#include <QPen>

#include "views/status_palette.hpp"

namespace pulsebay::app {

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal pen = std::max(1.5, size_ / 7.0);
  const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  painter.setPen(QPen(tertiaryTextColor(palette()), pen));
  painter.drawEllipse(box);
  painter.setPen(QPen(secondaryTextColor(palette()), pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the negative start turns the
  // arc clockwise: 12 steps of 30 degrees at 80 ms make a turn in about a second.
  painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_.start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_.stop();
}

}  // namespace pulsebay::app
