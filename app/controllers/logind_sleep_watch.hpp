#pragma once
// Sleep and wake from systemd-logind on the system bus: the manager's PrepareForSleep(true) before
// the system sleeps and PrepareForSleep(false) after it woke. A "delay" inhibitor (a file descriptor
// logind hands out) keeps the system awake, for a few seconds at most, until it is closed.
// Without logind nothing is signalled and no delay is held.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include "controllers/sleep_watch.hpp"

namespace pulsebay::app {

class LogindSleepWatch final : public SleepWatch {
  Q_OBJECT
 public:
  static constexpr const char* service = "org.freedesktop.login1";
  static constexpr const char* path = "/org/freedesktop/login1";
  static constexpr const char* interface = "org.freedesktop.login1.Manager";

  explicit LogindSleepWatch(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
  ~LogindSleepWatch() override;

  void takeDelay() override;
  void releaseDelay() override;
  bool holdsDelay() const override { return delay_.isValid(); }

 private Q_SLOTS:
  void prepareForSleep(bool start);

 private:
  QDBusConnection bus_;
  QDBusUnixFileDescriptor delay_;
  bool asking_ = false;  // an Inhibit call is under way
  bool wanted_ = false;  // the delay should be held once the call answers
};

}  // namespace pulsebay::app
