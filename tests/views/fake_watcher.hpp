#pragma once
// The StatusNotifierWatcher of a desktop panel, as far as items go, on a test's private bus: it
// records who registered, reads the item's properties and clicks it as a panel does.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QVariant>

namespace pulsebay::app::testing {

// Long enough for a loaded machine; every wait ends as soon as its event arrives.
constexpr int eventWaitMs = 30000;

// The watcher of a desktop panel, as far as items go: it records who registered.
class FakeWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

 public:
  explicit FakeWatcher(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
  }
  // Takes the watcher's name: from now on items find it.
  void start() { bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")); }
  bool hostRegistered() const { return true; }

  QStringList items;

  // A property of the registered item, read over the bus as a panel reads it.
  QVariant itemProperty(const QString& name) {
    auto call = QDBusMessage::createMethodCall(items.value(0), QStringLiteral("/StatusNotifierItem"),
                                               QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const auto reply = bus_.call(call, QDBus::BlockWithGui, eventWaitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().at(0).value<QDBusVariant>().variant();
  }
  // A click as the panel sends it; the answer is not awaited.
  void clickItem(int x, int y) {
    auto call = QDBusMessage::createMethodCall(items.value(0), QStringLiteral("/StatusNotifierItem"),
                                               QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    call << x << y;
    bus_.asyncCall(call);
  }
  // Waits for the first registration (returns at once when it came already).
  bool waitForItem() {
    QSignalSpy spy(this, &FakeWatcher::registered);
    return !items.isEmpty() || spy.wait(eventWaitMs);
  }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service) {
    items << service;
    Q_EMIT registered();
  }

 Q_SIGNALS:
  void registered();

 private:
  QDBusConnection bus_;
};

}  // namespace pulsebay::app::testing
