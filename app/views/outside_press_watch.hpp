#pragma once
// Mouse buttons going down anywhere on an X11 display. A click on the desktop or on an empty part
// of a bar moves no focus, so the panel learns of it only this way. The watch uses a connection of
// its own and asks the server for raw button events (XInput 2), which every client may receive
// beside the window they go to: nothing is grabbed, and the click still reaches its window.

#include <memory>

#include <QObject>

class QSocketNotifier;

namespace pulsebay::app {

class OutsidePressWatch : public QObject {
  Q_OBJECT
 public:
  // Null unless the program runs on X11 (xcb) and the server offers XInput 2.
  static OutsidePressWatch* forThisDisplay(QObject* parent);
  ~OutsidePressWatch() override;

  // Presses are reported only while active (the panel is open).
  void setActive(bool active);

 Q_SIGNALS:
  // A button (not the wheel) went down somewhere on the display.
  void pressed();

 private:
  struct Connection;
  OutsidePressWatch(std::unique_ptr<Connection> connection, QObject* parent);
  void readEvents();

  std::unique_ptr<Connection> connection_;
  QSocketNotifier* notifier_;
  bool active_ = false;
};

}  // namespace pulsebay::app
