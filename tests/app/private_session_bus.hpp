#pragma once
// A dbus-daemon of the test's own, on a socket in a scratch folder, stopped at the end; and Qt
// connections to it, each closed with the bus.

#include <filesystem>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/scratch_dir.hpp"

namespace pulsebay::app::testing {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const auto socket = dir_.path() / "bus";
    address_ = QString::fromStdString("unix:path=" + socket.string());
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // The daemon prints its address once it accepts connections: the socket file alone appears
    // before it listens, and a connection made in between is refused.
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1"), QStringLiteral("--address=") + address_});
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    if (!daemon_.waitForStarted(30000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(30000)) {
    }
    ready_ = daemon_.canReadLine() && std::filesystem::exists(socket);
  }
  ~PrivateSessionBus() {
    for (const auto& name : connections_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // False when dbus-daemon couldn't be started here (the test then skips).
  bool ready() const { return ready_; }

  // A new connection to this bus, with a unique name of its own.
  QDBusConnection connect() {
    const auto name = QStringLiteral("private-bus-%1-%2").arg(reinterpret_cast<quintptr>(this)).arg(connections_.size());
    connections_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  test_support::ScratchDir dir_;
  QString address_;
  QProcess daemon_;
  bool ready_ = false;
  std::vector<QString> connections_;
};

}  // namespace pulsebay::app::testing
