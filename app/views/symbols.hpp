#pragma once
// The few small symbols the panel shows, painted so that they look the same on every desktop
// (icon themes may be missing altogether).

#include <QColor>
#include <QPixmap>

namespace pulsebay::app::symbols {

// A gear, `size` logical pixels square.
QPixmap gear(int size, const QColor& color, qreal devicePixelRatio);
// A shield with an exclamation mark.
QPixmap shield(int size, const QColor& color, qreal devicePixelRatio);
// A closed padlock.
QPixmap lock(int size, const QColor& color, qreal devicePixelRatio);
// A square with an arrow leaving it towards the top right.
QPixmap openOutside(int size, const QColor& color, qreal devicePixelRatio);

}  // namespace pulsebay::app::symbols
