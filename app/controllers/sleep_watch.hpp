#pragma once
// Tells when the system is about to sleep and when it woke, and holds off the sleep until the
// application has done what it must first. The program listens to logind (LogindSleepWatch); tests
// emit the signals themselves.

#include <QObject>

namespace pulsebay::app {

class SleepWatch : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~SleepWatch() override = default;

  // Asks the system to wait for us before it sleeps (until releaseDelay()). Nothing when held.
  virtual void takeDelay() = 0;
  // Lets the system go on to sleep. Nothing when not held.
  virtual void releaseDelay() = 0;
  virtual bool holdsDelay() const = 0;

 Q_SIGNALS:
  void aboutToSleep();
  void wokeUp();
};

}  // namespace pulsebay::app
