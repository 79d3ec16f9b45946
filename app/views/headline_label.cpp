#include "views/headline_label.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>

namespace pulsebay::app {

QString keepLastWordsTogether(const QString& text, const QFontMetrics& metrics, int width) {
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.size() < 3 || width <= 0) return text;
  // Wrap greedily, as the label does, keeping only where the last line starts.
  const int space = metrics.horizontalAdvance(QLatin1Char(' '));
  int lineWidth = 0;
  qsizetype lastLineStart = 0;
  qsizetype lineBeforeStart = 0;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const int wordWidth = metrics.horizontalAdvance(words[i]);
    if (i > lastLineStart && lineWidth + space + wordWidth > width) {
      lineBeforeStart = lastLineStart;
      lastLineStart = i;
      lineWidth = wordWidth;
    } else {
      lineWidth += (i > lastLineStart ? space : 0) + wordWidth;
    }
  }
  const qsizetype last = words.size() - 1;
  // Moving a word down helps only when the line above keeps a word and the two fit on one line.
  if (lastLineStart != last || last - lineBeforeStart < 2) return text;
  if (metrics.horizontalAdvance(words[last - 1] + QLatin1Char(' ') + words[last]) > width) return text;
  return words.mid(0, words.size() - 2).join(QLatin1Char(' ')) + QLatin1Char('\n') +
         words.mid(words.size() - 2).join(QLatin1Char(' '));
}

HeadlineLabel::HeadlineLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
}

void HeadlineLabel::setFullText(const QString& text) {
  if (text == full_ && !text.isNull()) return;
  full_ = text;
  updateShown();
}

void HeadlineLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  updateShown();
}

void HeadlineLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) updateShown();
}

void HeadlineLabel::updateShown() {
  const QString shown = keepLastWordsTogether(full_, fontMetrics(), contentsRect().width());
  if (shown != text()) setText(shown);
}

}  // namespace pulsebay::app
