#pragma once
// One Pulsebay per session: the first one owns org.pulsebay.Pulsebay on the session bus and answers
// org.freedesktop.Application.Activate there; a later start finds the name taken, asks the first one
// to show its panel and ends. Without a session bus, InstanceLock finds the running one.

#include <QDBusConnection>
#include <QObject>

namespace pulsebay::app {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* serviceName = "org.pulsebay.Pulsebay";
  static constexpr const char* objectPath = "/org/pulsebay/Pulsebay";

  explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Claim { first, another, noBus };
  // Takes the name. `another`: a Pulsebay runs already (and has been asked to show its panel).
  Claim claim();

  // From the bus: another start asked us to show the panel.
  void activate() { Q_EMIT activationRequested(); }

 Q_SIGNALS:
  void activationRequested();

 private:
  QDBusConnection bus_;
  bool owner_ = false;
};

}  // namespace pulsebay::app
