#pragma once
// Keyboard focus across the panel: a ring on the focused control (3:1 against the panel), the Tab
// order follows the layouts (what is shown above comes
// first), Return and keypad Enter press a focused button as Space does, and when the focused control
// hides or disables, focus goes to its nearest neighbour in that order that is not an action button
// (never to nothing, and never onto a button a following Space would press). A section whose control
// is busy with its own action keeps the focus itself (SectionFocus).

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace pulsebay::app {

// The focus ring is drawn inside the edge of the focused control, over its outer `focusRingRoom`
// pixels; what the control shows (its text, a chart) stays clear of that band.
inline constexpr int focusRingRoom = 4;

// Gives a control whose content reaches its edges (a label, a card of labels, a button without a
// frame) the ring's room on every side, so the ring never crosses its text.
void keepFocusRingRoom(QWidget* control);

// The controls under `root` that Tab can stop on, in the order of its layouts, shown or not.
std::vector<QWidget*> focusOrder(QWidget* root);

// A button that starts or changes something on a press (not a toggle or a choice).
bool isActionButton(const QWidget* widget);

// Marks a section's status (a line that says what its action is doing) as the place the focus waits
// while the section's controls are busy: it takes the focus when given (no Tab stop of its own), keeps
// its place in the order so Tab goes on from there, and shows the ring (with its room).
void makeFocusStandIn(QWidget* status);

// The focus of a section whose controls disable or hide during their own action. Before they do,
// hold() moves the focus from them to the section's status; once they can take it again, release()
// gives it back to the control that had it, if the focus is still on the status (nothing moved it
// since). So the focus never leaves the section, and a screen reader hears no other control on the way.
class SectionFocus {
 public:
  explicit SectionFocus(QWidget* section) : section_(section) {}

  // Call with `status` shown, before the controls disable or hide.
  void hold(QWidget* status);
  // Call after the controls can take the focus again, before the status hides.
  void release();

 private:
  QWidget* section_;
  QPointer<QWidget> control_;
  QPointer<QWidget> status_;
};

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
  void rescue(QPointer<QWidget> lost, QPointer<QWidget> landed);
  void paintRing(QWidget* widget);
  void moveFrom(QWidget* from, int step);

  QWidget* root_;
  std::vector<QPointer<QWidget>> order_;
};

}  // namespace pulsebay::app
