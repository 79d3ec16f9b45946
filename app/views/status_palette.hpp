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

// The same hues for words: on a light palette darker shades that stand 4.5:1 against the window
// (and its faint status tints), the unknown one the secondary text colour; on a dark palette the
// status colours themselves.
QColor statusTextColor(HopStatus status, const QPalette& palette);
QColor warningTextColor(const QPalette& palette);
// Marks that carry meaning (chevrons, the off switch): 3:1 against the window.
QColor markColor(const QPalette& palette);

}  // namespace pulsebay::app
