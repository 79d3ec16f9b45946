/*
 * Builds fonts and labels sized in pixels and recolours label text through the widget's palette.
 */
#include "views/label_style.hpp"

#include <QLabel>

namespace pulsebay::app {

QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight) {
  QFont font = base;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QLabel* plainLabel(QWidget* parent, int pixels, QFont::Weight weight) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(pixelFont(label->font(), pixels, weight));
  return label;
}

void setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  // Both roles must already match to skip the work, since setPalette() sends a palette change
  // event; a row may ask for the same colour repeatedly.
  if (palette.color(QPalette::WindowText) == colour && palette.color(QPalette::Text) == colour) return;
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget->setPalette(palette);
}

}  // namespace pulsebay::app
