#include "views/status_dot.hpp"

#include <QPainter>

#include "views/status_palette.hpp"
#include "views/accessible_roles.hpp"

namespace pulsebay::app {

StatusDot::StatusDot(QWidget* parent) : QWidget(parent) {
  // The status it shows is in the name of what it stands beside.
  setAccessibleRole(this, AccessibleRole::decoration);
  setFixedSize(8, 8);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusDot::setStatus(HopStatus status) {
  if (status == status_) return;
  status_ = status;
  update();
}

void StatusDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(statusColor(status_, palette()));
  painter.drawEllipse(QRectF(0, 0, 8, 8));
}

}  // namespace pulsebay::app
