/*
 * Builds the sections' labels, links and small buttons and works out colours that stay readable on
 * the current palette. setTone and makeLink take their colours from the parent's palette and
 * record on the widget what was asked for; restyle finds those records and applies them again
 * after a theme change, which Area does for its own children. Link and accent colours go through
 * readableOn, which shifts lightness until contrastRatio is high enough.
 */
#include "views/section_style.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QVariant>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "views/label_style.hpp"
#include "views/status_palette.hpp"

namespace pulsebay::app::sectionStyle {

namespace {

// Keys of the dynamic properties that setTone and makeLink write and restyle reads. A widget
// without them yields an invalid QVariant, which is how restyle knows to leave it alone.
constexpr const char* toneProperty = "pulsebayTone";
constexpr const char* linkProperty = "pulsebayLink";
constexpr const char* linkTextProperty = "pulsebayLinkText";

class Area : public QWidget {
 public:
  explicit Area(QWidget* parent) : QWidget(parent) {}

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (isThemeChange(event)) restyle(this);
  }
};

// Relative luminance from 0 for black to 1 for white. Channels are made linear before weighting,
// so a mid grey of 0.5 comes out near 0.21, not 0.5. Alpha is ignored.
double luminance(const QColor& colour) {
  const auto channel = [](float value) {
    const double c = value;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

}  // namespace

QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QFont font(const QFont& base, int pixels, QFont::Weight weight) { return pixelFont(base, pixels, weight); }

void setTone(QWidget* widget, Tone tone) {
  // Text colours derive from the surroundings, so a dark panel gives light secondary text.
  const QPalette base = widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette(widget);
  QColor color = base.color(QPalette::WindowText);
  switch (tone) {
    case Tone::primary: break;
    case Tone::secondary: color = secondaryTextColor(base); break;
    case Tone::tertiary: color = tertiaryTextColor(base); break;
    case Tone::warning: color = warningTextColor(base); break;
  }
  widget->setProperty(toneProperty, static_cast<int>(tone));
  setTextColour(widget, color);
  // Buttons draw their text with ButtonText, so the tone has to be set there as well. The check
  // spares the widget a palette change when the colour is already right.
  if (widget->palette().color(QPalette::ButtonText) != color) {
    QPalette buttons = widget->palette();
    buttons.setColor(QPalette::ButtonText, color);
    widget->setPalette(buttons);
  }
}

void restyle(QWidget* root) {
  // The search goes through all levels below root but leaves out root itself, so a tone set on
  // root is not renewed here.
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    const QVariant tone = widget->property(toneProperty);
    if (tone.isValid()) setTone(widget, static_cast<Tone>(tone.toInt()));
    if (auto* link = qobject_cast<QLabel*>(widget); link && link->property(linkProperty).isValid()) {
      makeLink(link, link->property(linkProperty).toString(), link->property(linkTextProperty).toString());
    }
  }
}

void makeLink(QLabel* label, const QString& target, const QString& text) {
  // Qt colours a link in a label's rich text from the application's palette when the text is set,
  // not from the label's own: the colour is written into the text, from the surroundings, and
  // written again when they change.
  const QPalette base = label->parentWidget() ? label->parentWidget()->palette() : QApplication::palette(label);
  const QColor colour = readableOn(base.color(QPalette::Link), base.color(QPalette::Window), 4.5);
  label->setProperty(linkProperty, target);
  label->setProperty(linkTextProperty, text);
  label->setTextFormat(Qt::RichText);
  // The arg call with three strings fills its places in one pass, so a %20 inside the target is
  // not taken for place 2. Escaping keeps quotes and angle brackets from ending the attribute or
  // the tag.
  const QString html = QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
                           .arg(target.toHtmlEscaped(), colour.name(), text.toHtmlEscaped());
  if (label->text() != html) label->setText(html);
}

bool isThemeChange(const QEvent* event) {
  return event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
}

QLabel* label(const QString& text, int pixels, Tone tone, bool wraps, QWidget* parent, QFont::Weight weight) {
  QLabel* result = plainLabel(parent, pixels, weight);
  result->setText(text);
  result->setWordWrap(wraps);
  setTone(result, tone);
  return result;
}

QString breakable(const QString& text, const QFontMetrics& metrics, int width) {
  const QStringList words = text.split(QLatin1Char(' '));
  QStringList result;
  result.reserve(words.size());
  for (const QString& word : words) {
    if (metrics.horizontalAdvance(word) <= width) {
      result.append(word);
      continue;
    }
    QString broken;
    // Breaking at grapheme boundaries keeps a letter and its combining accent together. A word
    // "abc" that is too wide becomes a, b and c with a zero-width space between them and none at
    // the start.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, word);
    qsizetype start = 0;
    while (characters.toNextBoundary() != -1) {
      if (!broken.isEmpty()) broken += QChar(0x200B);
      broken += word.mid(start, characters.position() - start);
      start = characters.position();
    }
    result.append(broken);
  }
  return result.join(QLatin1Char(' '));
}

QWidget* area(QWidget* parent) { return new Area(parent); }

QLabel* heading(const QString& text, QWidget* parent) {
  return label(text, 11, Tone::secondary, false, parent, QFont::DemiBold);
}

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  // Larger over smaller, so the order of the arguments does not matter. The 0.05 keeps the divisor
  // above zero: white on black is 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor accentFill(const QColor& accent, const QColor& around) { return readableOn(accent, around, 3.0); }

QColor readableOn(const QColor& accent, const QColor& around, double wanted) {
  if (contrastRatio(accent, around) >= wanted) return accent;
  // Away from the surroundings: darker on a light background, lighter on a dark one.
  const bool darker = luminance(around) > 0.18;
  QColor fill = accent.toHsl();
  // Forty steps of 0.025 span the whole lightness range, so the search can reach black or white
  // from any start, then ends. If even that misses the wanted ratio, the last colour tried is
  // returned.
  for (int step = 0; step < 40 && contrastRatio(fill, around) < wanted; ++step) {
    const float lightness = fill.lightnessF() + (darker ? -0.025f : 0.025f);
    fill.setHslF(fill.hslHueF(), fill.hslSaturationF(), std::clamp(lightness, 0.0f, 1.0f));
  }
  return fill.toRgb();
}

void makeSmall(QAbstractButton* button) {
  button->setFont(font(button->font(), 11));
  if (auto* push = qobject_cast<QPushButton*>(button)) {
    // In a dialog an auto-default button would answer Return pressed elsewhere.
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
