#pragma once
// The panel's text styles: fonts in pixel sizes and plain-text labels (data shown here may come
// from outside and must never be read as markup).

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

namespace pulsebay::app {

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight = QFont::Normal);
// A plain-text label in the given size and weight.
QLabel* plainLabel(QWidget* parent, int pixels, QFont::Weight weight = QFont::Normal);
// Sets the colour a label's text is drawn in.
void setTextColour(QWidget* widget, const QColor& colour);

}  // namespace pulsebay::app
