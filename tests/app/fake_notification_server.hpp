/*
 * Lets a test read back what a client sent to the desktop's notification service. The constructor
 * claims the object path and bus name, D-Bus calls arrive in the public slots, and Notify appends
 * to the list that notifications() exposes. Check registered() first, since construction reports a
 * failed claim in no other way.
 */
#pragma once
// A desktop notification server for tests: owns org.freedesktop.Notifications on the bus it is
// given, records every notification and hands out ids the way servers do (a new one each time).

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

namespace pulsebay::app::testing {

class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notification {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    uint id = 0;
  };

  FakeNotificationServer(QDBusConnection bus, QStringList capabilities) : bus_(bus), capabilities_(capabilities) {
    // The object goes up before the name, so a client that sees the name finds the slots in place.
    // If the path can't be registered, && skips the name request and registered_ becomes false.
    registered_ = bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                      QDBusConnection::ExportAllSlots) &&
                  bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  ~FakeNotificationServer() override {
    bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  }

  bool registered() const { return registered_; }
  const QVector<Notification>& notifications() const { return notifications_; }

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
    const uint id = ++lastId_;
    // Fields are filled by position, so this order must match the struct's.
    notifications_.push_back({appName, replacesId, icon, summary, body, actions, hints, timeout, id});
    return id;
  }
  // Qt D-Bus sends the return value first, then the non-const reference parameters, so the reply
  // carries four strings.
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
    vendor = QStringLiteral("Test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
  }
  QStringList GetCapabilities() { return capabilities_; }

 private:
  QDBusConnection bus_;
  QStringList capabilities_;
  bool registered_ = false;
  uint lastId_ = 0;
  QVector<Notification> notifications_;
};

}  // namespace pulsebay::app::testing
