#pragma once
// A dbus-daemon of the test's own (support/private_bus.hpp), and Qt connections to it, each closed
// with the bus.

#include <vector>

#include <QDBusConnection>
#include <QString>

#include "support/private_bus.hpp"

namespace pulsebay::app::testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus() : address_(QString::fromStdString(bus_.address())) {}
  ~PrivateSessionBus() {
    for (const auto& name : connections_) QDBusConnection::disconnectFromBus(name);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // False when dbus-daemon couldn't be started here (the test then skips).
  bool ready() const { return bus_.ready(); }

  // A new connection to this bus, with a unique name of its own.
  QDBusConnection connect() {
    const auto name = QStringLiteral("private-bus-%1-%2").arg(reinterpret_cast<quintptr>(this)).arg(connections_.size());
    connections_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  test_support::PrivateBus bus_;
  QString address_;
  std::vector<QString> connections_;
};

}  // namespace pulsebay::app::testing
