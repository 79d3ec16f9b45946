#pragma once
// A one-line plain-text label that shortens its text with "…" instead of growing wider than its
// layout gives it. The whole text stays available as the tooltip when it is cut.

#include <QLabel>
#include <QString>
#include <QStringList>

namespace pulsebay::app {

// A tooltip that shows `text` exactly as it is: Qt would take text with tags in it for markup.
QString plainToolTip(const QString& text);

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

  // Sets the full text; does nothing when it is unchanged.
  void setFullText(const QString& text);
  // Sets the full text and shorter ways to say it: the first that fits is shown, and only the last
  // is cut with "…" when none does.
  void setFullTexts(const QStringList& ways);
  const QString& fullText() const { return full_; }
  // The text would be cut at `width`.
  bool elidedAt(int width) const;

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateShown();

  Qt::TextElideMode mode_;
  QString full_;
  QStringList shorter_;
};

}  // namespace pulsebay::app
