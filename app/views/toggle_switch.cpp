/*
 * Draws the switch from on_, which only setOn changes. A click emits requested with the opposite
 * value and leaves the picture alone until the owner calls setOn, so a refused request needs no
 * undoing.
 */
#include "views/toggle_switch.hpp"

#include <QPainter>

#include "views/status_palette.hpp"

namespace pulsebay::app {

ToggleSwitch::ToggleSwitch(const QString& title, QWidget* parent) : QAbstractButton(parent) {
  setAccessibleName(title);
  setCheckable(true);
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT requested(!on_); });
}

void ToggleSwitch::setOn(bool on) {
  on_ = on;
  // setChecked would emit toggled; blocked, an update by the owner cannot be taken for a user's
  // action.
  const QSignalBlocker blocker(this);
  setChecked(on);
  update();
}

// A click never changes the shown state by itself: the owner answers with setOn.
void ToggleSwitch::nextCheckState() {}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = track.height() / 2;
  QColor fill = on_ ? palette().color(QPalette::Highlight) : markColor(palette());
  // Scaled rather than set, because the off colour may already be translucent: 0.5 becomes 0.25.
  if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(track, radius, radius);
  // At the fixed height of 15 the track is 14 high and the knob 11 wide; its left edge sits at 2
  // when off and at 13 when on.
  const qreal knob = track.height() - 3;
  const qreal x = on_ ? track.right() - 1.5 - knob : track.left() + 1.5;
  painter.setBrush(QColor(Qt::white));
  painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track, radius, radius);
  }
}

}  // namespace pulsebay::app
