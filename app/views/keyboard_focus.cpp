#include "views/keyboard_focus.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPaintEvent>

#include "views/section_style.hpp"

#include <algorithm>
#include <utility>

namespace pulsebay::app {

namespace {

const char* const watchedProperty = "pulsebayKeyboardFocus";
const char* const standInProperty = "pulsebayFocusStandIn";

bool isStandIn(const QWidget* widget) { return widget->property(standInProperty).toBool(); }

bool takesTab(const QWidget* widget) { return (widget->focusPolicy() & Qt::TabFocus) != 0; }

void collect(QLayout* layout, std::vector<QWidget*>& out);

void collect(QWidget* widget, std::vector<QWidget*>& out) {
  if (widget->isWindow()) return;
  if (takesTab(widget) || widget->property("pulsebayAccessibleRole").isValid() || isStandIn(widget)) {
    out.push_back(widget);
  }
  if (widget->layout()) {
    collect(widget->layout(), out);
    return;
  }
  // Children placed without a layout (the segments of a control draw their own) in creation order.
  for (QObject* child : widget->children()) {
    if (auto* inner = qobject_cast<QWidget*>(child)) collect(inner, out);
  }
}

void collect(QLayout* layout, std::vector<QWidget*>& out) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* widget = item->widget()) {
      collect(widget, out);
    } else if (QLayout* inner = item->layout()) {
      collect(inner, out);
    }
  }
}

bool canTakeFocus(const QWidget* widget, const QWidget* root) {
  return takesTab(widget) && widget->isEnabled() && widget->isVisibleTo(root) && root->isAncestorOf(widget);
}

}  // namespace

std::vector<QWidget*> focusOrder(QWidget* root) {
  std::vector<QWidget*> order;
  if (root->layout()) collect(root->layout(), order);
  // A group is no stop itself; its buttons that are not the stop now, and the statuses that hold the
  // focus while their section is busy, keep their place for later.
  std::erase_if(order, [](QWidget* widget) {
    return !takesTab(widget) && !qobject_cast<QAbstractButton*>(widget) && !isStandIn(widget);
  });
  return order;
}

bool isActionButton(const QWidget* widget) {
  const auto* button = qobject_cast<const QAbstractButton*>(widget);
  return button && !button->isCheckable() && !button->property("pulsebayAccessibleRole").isValid();
}

void keepFocusRingRoom(QWidget* control) {
  if (auto* button = qobject_cast<QAbstractButton*>(control); button && !button->layout()) {
    // A button draws its title centred in the whole of itself: it is made large enough for the
    // title with the ring's room around it.
    const QFontMetrics metrics = button->fontMetrics();
    const QSize hint = button->sizeHint();
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    button->setMinimumSize(std::max(hint.width(), metrics.horizontalAdvance(button->text()) + icon + 2 * focusRingRoom),
                           std::max(hint.height(), metrics.height() + 2 * focusRingRoom));
    return;
  }
  control->setContentsMargins(focusRingRoom, focusRingRoom, focusRingRoom, focusRingRoom);
}

void makeFocusStandIn(QWidget* status) {
  status->setProperty(standInProperty, true);
  // Focusable (a screen reader is told it has the focus), but no Tab stop.
  status->setFocusPolicy(Qt::ClickFocus);
  keepFocusRingRoom(status);
}

void SectionFocus::hold(QWidget* status) {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || focused == status || !section_->isAncestorOf(focused) || !status->isVisibleTo(section_)) return;
  control_ = focused;
  status_ = status;
  status->setFocus(Qt::OtherFocusReason);
}

void SectionFocus::release() {
  const QPointer<QWidget> control = std::exchange(control_, nullptr);
  const QPointer<QWidget> status = std::exchange(status_, nullptr);
  if (!control || !status || QApplication::focusWidget() != status) return;
  if (control->isEnabled() && control->isVisibleTo(section_)) control->setFocus(Qt::OtherFocusReason);
}

KeyboardFocus::KeyboardFocus(QWidget* root) : QObject(root), root_(root) {
  connect(qApp, &QApplication::focusChanged, this, &KeyboardFocus::focusChanged);
  update();
}

void KeyboardFocus::update() {
  const std::vector<QWidget*> all = focusOrder(root_);
  const bool same = all.size() == order_.size() &&
                    std::equal(all.begin(), all.end(), order_.begin(), [](QWidget* a, const QPointer<QWidget>& b) { return a == b.data(); });
  if (same) return;
  order_.assign(all.begin(), all.end());
  for (std::size_t i = 1; i < all.size(); ++i) QWidget::setTabOrder(all[i - 1], all[i]);
  for (QWidget* widget : all) {
    if (widget->property(watchedProperty).toBool()) continue;
    widget->setProperty(watchedProperty, true);
    widget->installEventFilter(this);
  }
}

// A two-tone ring inside the edge of the focused control, within its outer `focusRingRoom` pixels:
// the accent made to stand 3:1 against the window outside, the window colour inside, so it shows on
// a filled (checked) control too.
void KeyboardFocus::paintRing(QWidget* widget) {
  const QPalette& colours = root_->palette();
  const QColor around = colours.color(QPalette::Window);
  const QColor ring = sectionStyle::accentFill(colours.color(QPalette::Highlight), around);
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  const QRectF outer = QRectF(widget->rect()).adjusted(1, 1, -1, -1);
  painter.setPen(QPen(ring, 2));
  painter.drawRoundedRect(outer, 4, 4);
  painter.setPen(QPen(around, 1));
  painter.drawRoundedRect(outer.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
}

bool KeyboardFocus::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = static_cast<QWidget*>(watched);
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) widget->update();
  if (event->type() == QEvent::Paint && widget->hasFocus()) {
    // The control paints itself first; the ring goes over it.
    watched->event(event);
    paintRing(widget);
    return true;
  }
  if (event->type() == QEvent::KeyPress && qobject_cast<QLabel*>(watched)) {
    // A label's links keep Tab among themselves, and with one link Shift+Tab never leaves it.
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
      moveFrom(widget, key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier) ? 1 : -1);
      return true;
    }
  }
  const bool presses = qobject_cast<QAbstractButton*>(watched) && !widget->property("pulsebayAccessibleRole").isValid();
  if (presses && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      auto* button = static_cast<QAbstractButton*>(watched);
      if (!key->isAutoRepeat() && button->isEnabled()) button->click();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void KeyboardFocus::moveFrom(QWidget* from, int step) {
  update();
  const auto at = std::find(order_.begin(), order_.end(), from);
  if (at == order_.end()) return;
  const auto count = static_cast<std::ptrdiff_t>(order_.size());
  for (std::ptrdiff_t i = 1; i < count; ++i) {
    const auto& next = order_[static_cast<std::size_t>((((at - order_.begin()) + step * i) % count + count) % count)];
    if (next && canTakeFocus(next, root_)) {
      next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return;
    }
  }
}

void KeyboardFocus::focusChanged(QWidget* old, QWidget* now) {
  if (!old || !root_->isVisible() || !root_->isAncestorOf(old)) return;
  if (old->isEnabled() && old->isVisibleTo(root_)) return;
  if (now && root_->isAncestorOf(now) && !isActionButton(now)) return;
  // A widget disabled with its parent is still being disabled with its siblings: choose once all are.
  QMetaObject::invokeMethod(
      this, [this, lost = QPointer<QWidget>(old), landed = QPointer<QWidget>(now)] { rescue(lost, landed); },
      Qt::QueuedConnection);
}

void KeyboardFocus::rescue(QPointer<QWidget> lost, QPointer<QWidget> landed) {
  if (!lost || !root_->isVisible()) return;
  QWidget* now = QApplication::focusWidget();
  // Moved on purpose since (the gear given the focus back as Settings close): that place stays.
  if (now != landed.data()) return;
  if (now && now != lost && root_->isAncestorOf(now) && !isActionButton(now)) return;
  if (now && !root_->isAncestorOf(now) && now != root_) return;  // focus went to another window
  update();
  const auto at = std::find(order_.begin(), order_.end(), lost);
  if (at == order_.end()) return;
  const auto index = at - order_.begin();
  const auto count = static_cast<std::ptrdiff_t>(order_.size());
  const auto fits = [this](const QPointer<QWidget>& widget) {
    return widget && canTakeFocus(widget, root_) && !isActionButton(widget);
  };
  for (std::ptrdiff_t distance = 1; distance < count; ++distance) {
    // Before after: the control above the one lost is nearest on an even distance.
    for (const auto candidate : {index - distance, index + distance}) {
      if (candidate >= 0 && candidate < count && fits(order_[static_cast<std::size_t>(candidate)])) {
        order_[static_cast<std::size_t>(candidate)]->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
  }
  root_->setFocus(Qt::OtherFocusReason);
}

}  // namespace pulsebay::app
