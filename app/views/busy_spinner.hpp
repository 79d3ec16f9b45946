#pragma once
// A small indeterminate progress indicator: an arc that turns while the widget is visible.

#include <QTimer>
#include <QWidget>

namespace pulsebay::app {

class BusySpinner : public QWidget {
  Q_OBJECT
 public:
  explicit BusySpinner(int size, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int size_;
  int angle_ = 0;
  QTimer timer_;
};

}  // namespace pulsebay::app
