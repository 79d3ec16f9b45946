#pragma once
// A small on/off switch. Its title is its accessible name, not drawn. The owner decides what it
// shows: a click emits `clicked(requested)` and the switch goes back to what setOn last said.

#include <QAbstractButton>

namespace pulsebay::app {

class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(const QString& title, QWidget* parent = nullptr);

  // Shows `on` without emitting anything.
  void setOn(bool on);
  bool isOn() const { return on_; }

  QSize sizeHint() const override { return {26, 15}; }

 Q_SIGNALS:
  void requested(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void nextCheckState() override;

 private:
  bool on_ = false;
};

}  // namespace pulsebay::app
