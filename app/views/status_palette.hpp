#pragma once
// The status colours (dots, verdict, chart highlights) and the secondary text styles, resolved
// against the widget's palette when drawn so that they follow a light or dark desktop.

#include <QColor>
#include <QPalette>

#include "model/hop_status.hpp"

namespace pulsebay::app {

bool isDarkPalette(const QPalette& palette);

QColor systemGreen(const QPalette& palette);
QColor systemOrange(const QPalette& palette);
QColor systemRed(const QPalette& palette);

// Text colours: the main text colour faded for secondary and tertiary text.
QColor secondaryTextColor(const QPalette& palette);
QColor tertiaryTextColor(const QPalette& palette);

// healthy green, degraded orange, down red, unknown the tertiary text colour.
QColor statusColor(HopStatus status, const QPalette& palette);

}  // namespace pulsebay::app
