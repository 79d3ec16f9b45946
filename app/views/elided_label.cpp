/*
 * Keeps the wanted texts apart from the one QLabel holds, and works out the latter again when the
 * texts, the width or the font change. Both setters store their texts and end in updateShown(),
 * which measures them against the contents width and passes the choice to setText(). The size hint
 * is measured from the full text, so a label that is cut still asks for the room it would need.
 */
#include "views/elided_label.hpp"

#include <QEvent>
#include <QFontMetrics>

namespace pulsebay::app {

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
  // Shorter texts left from setFullTexts() count as a change even when the full text is equal, so
  // that they are dropped.
  if (text == full_ && !text.isNull() && shorter_.isEmpty()) return;
  full_ = text;
  shorter_.clear();
  updateGeometry();
  updateShown();
}

void ElidedLabel::setFullTexts(const QStringList& ways) {
  const QString full = ways.value(0);
  const QStringList shorter = ways.mid(1);
  if (full == full_ && shorter == shorter_ && !full.isNull()) return;
  full_ = full;
  shorter_ = shorter;
  updateGeometry();
  updateShown();
}

bool ElidedLabel::elidedAt(int width) const { return fontMetrics().horizontalAdvance(full_) > width; }

QSize ElidedLabel::minimumSizeHint() const {
  const QSize hint = QLabel::minimumSizeHint();
  return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")), hint.height()};
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics = fontMetrics();
  return {metrics.horizontalAdvance(full_) + 1, QLabel::sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateShown();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateShown();
}

void ElidedLabel::updateShown() {
  const QFontMetrics metrics = fontMetrics();
  const int width = contentsRect().width();
  QString shown;
  if (metrics.horizontalAdvance(full_) <= width) {
    shown = full_;
  } else {
    for (const QString& way : shorter_) {
      if (metrics.horizontalAdvance(way) <= width) {
        shown = way;
        break;
      }
    }
    // Still null here means that nothing fitted. With texts 120, 80 and 40 px wide, a width of 60
    // shows the third whole, and a width of 30 cuts it.
    if (shown.isNull()) shown = metrics.elidedText(shorter_.isEmpty() ? full_ : shorter_.last(), mode_, width);
  }
  if (shown != text()) setText(shown);
  setToolTip(shown == full_ ? QString() : plainToolTip(full_));
}

}  // namespace pulsebay::app
