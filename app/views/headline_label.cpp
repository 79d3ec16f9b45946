/*
 * Works out line breaks itself before QLabel wraps the text, so that the last line doesn't hold a
 * single word. keepLastWordsTogether() imitates the label's wrapping and adds a break where
 * needed; the label runs it on its text at each change of text, width or font, and on the reserved
 * text when its height is asked for. Both heights it reports are the larger of the shown text's
 * and the reserved text's.
 */
#include "views/headline_label.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>

#include <algorithm>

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
    // The first word of a line is taken even when it is wider than the line, so no line is left
    // empty.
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
  // With four words of 40 px, spaces of 5 and a width of 130, three words fill the first line
  // exactly and the fourth stands alone; the result breaks into two and two.
  return words.mid(0, words.size() - 2).join(QLatin1Char(' ')) + QLatin1Char('\n') +
         words.mid(words.size() - 2).join(QLatin1Char(' '));
}

HeadlineLabel::HeadlineLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  // A shorter headline stands at the top of the room kept for a longer one.
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void HeadlineLabel::keepRoomFor(const QString& text) {
  room_ = text;
  updateGeometry();
}

int HeadlineLabel::roomHeight(int width) const {
  // Zero reserves nothing: callers take the larger height, so the label's own stands.
  if (room_.isEmpty() || width <= 0) return 0;
  const QMargins margins = contentsMargins();
  const int textWidth = width - margins.left() - margins.right();
  const QString wrapped = keepLastWordsTogether(room_, fontMetrics(), textWidth);
  return fontMetrics().boundingRect(QRect(0, 0, textWidth, 1 << 16), Qt::TextWordWrap, wrapped).height() +
         margins.top() + margins.bottom();
}

int HeadlineLabel::heightForWidth(int width) const {
  return std::max(QLabel::heightForWidth(width), roomHeight(width));
}

QSize HeadlineLabel::sizeHint() const {
  QSize size = QLabel::sizeHint();
  size.setHeight(std::max(size.height(), roomHeight(size.width())));
  return size;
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
  // Setting text asks for a new layout, so an equal text is not set again during a resize.
  if (shown != text()) setText(shown);
}

}  // namespace pulsebay::app
