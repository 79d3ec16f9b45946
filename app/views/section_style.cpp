#include "views/section_style.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QToolButton>

#include "views/status_palette.hpp"

namespace pulsebay::app::sectionStyle {

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont font(const QFont& base, int pixels, QFont::Weight weight) {
  QFont result = base;
  result.setPixelSize(pixels);
  result.setWeight(weight);
  return result;
}

void setTone(QWidget* widget, Tone tone) {
  QPalette palette = widget->palette();
  const QPalette base = QApplication::palette(widget);
  QColor color = base.color(QPalette::WindowText);
  switch (tone) {
    case Tone::primary: break;
    case Tone::secondary: color = secondaryTextColor(base); break;
    case Tone::tertiary: color = tertiaryTextColor(base); break;
    case Tone::warning: color = systemOrange(base); break;
  }
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QLabel* label(const QString& text, int pixels, Tone tone, bool wraps, QWidget* parent, QFont::Weight weight) {
  auto* result = new QLabel(parent);
  result->setTextFormat(Qt::PlainText);
  result->setText(text);
  result->setFont(font(result->font(), pixels, weight));
  result->setWordWrap(wraps);
  setTone(result, tone);
  return result;
}

QLabel* heading(const QString& text, QWidget* parent) {
  return label(text, 11, Tone::secondary, false, parent, QFont::DemiBold);
}

void makeSmall(QAbstractButton* button) {
  button->setFont(font(button->font(), 11));
  if (auto* push = qobject_cast<QPushButton*>(button)) {
    push->setAutoDefault(false);
    push->setDefault(false);
  }
}

void makeBorderless(QAbstractButton* button, int pixels) {
  button->setFont(font(button->font(), pixels));
  button->setCursor(Qt::PointingHandCursor);
  if (auto* tool = qobject_cast<QToolButton*>(button)) tool->setAutoRaise(true);
  if (auto* push = qobject_cast<QPushButton*>(button)) {
    push->setFlat(true);
    push->setAutoDefault(false);
  }
}

}  // namespace pulsebay::app::sectionStyle
