#pragma once
// A headline that wraps without leaving one word alone on its last line: when it would, the word
// before it goes down too.

#include <QLabel>
#include <QString>

class QFontMetrics;

namespace pulsebay::app {

// `text` with a line break before its second-to-last word when wrapping it at `width` would leave
// the last word alone on a line; otherwise `text` unchanged.
QString keepLastWordsTogether(const QString& text, const QFontMetrics& metrics, int width);

class HeadlineLabel : public QLabel {
  Q_OBJECT
 public:
  explicit HeadlineLabel(QWidget* parent = nullptr);

  // Sets the text as the model gives it; what is shown may carry one line break more.
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  // Keeps the room `text` would take at the label's width, so that showing it moves nothing below.
  void keepRoomFor(const QString& text);

  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateShown();
  int roomHeight(int width) const;

  QString full_;
  QString room_;
};

}  // namespace pulsebay::app
