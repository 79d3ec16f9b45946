#pragma once
// A dbus-daemon of the test's own, on a socket in a scratch folder, stopped at the end; and Qt
// connections to it, each closed with the bus.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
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
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--address=") + address_});
    daemon_.setStandardOutputFile(QProcess::nullDevice());
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ready_ = std::filesystem::exists(socket);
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
