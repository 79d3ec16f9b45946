#pragma once
// Keyboard focus across the panel: a ring on the focused control (3:1 against the panel), the Tab
// order follows the layouts (what is shown above comes
// first), Return and keypad Enter press a focused button as Space does, and when the focused control
// hides or disables, focus goes to its nearest neighbour in that order that is not an action button
// (never to nothing, and never onto a button a following Space would press).

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace pulsebay::app {

// The controls under `root` that Tab can stop on, in the order of its layouts, shown or not.
std::vector<QWidget*> focusOrder(QWidget* root);

// A button that starts or changes something on a press (not a toggle or a choice).
bool isActionButton(const QWidget* widget);

class KeyboardFocus : public QObject {
  Q_OBJECT
 public:
  explicit KeyboardFocus(QWidget* root);

  // Sets the Tab order from the layouts and makes Return press the buttons; cheap when nothing
  // changed. Call after controls appear.
  void update();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void focusChanged(QWidget* old, QWidget* now);
  void rescue(QPointer<QWidget> lost);
  void paintRing(QWidget* widget);
  void moveFrom(QWidget* from, int step);

  QWidget* root_;
  std::vector<QPointer<QWidget>> order_;
};

}  // namespace pulsebay::app
