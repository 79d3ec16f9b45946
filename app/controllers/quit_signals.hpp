#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending) end the program the way its Quit button does, so
// that the children it started are stopped first. The handler only starts the QuitDeadline and
// writes the signal's number into a pipe; the main loop reads it there.

#include <QObject>

class QSocketNotifier;

namespace pulsebay::app {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; one object per process.
  explicit QuitSignals(QObject* parent = nullptr);
  // Restores the default actions.
  ~QuitSignals() override;

 Q_SIGNALS:
  void quitRequested(int signal);

 private:
  void readPipe();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pulsebay::app
