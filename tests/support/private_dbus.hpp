#pragma once
// A dbus-daemon of the test's own for Qt D-Bus tests: started with its address printed, connected to
// under a name of the caller's choice, and stopped at the end. Header-only, for the Qt test programs.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pulsebay::test_support {

class PrivateDBus {
 public:
  PrivateDBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")});
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) return;
    while (daemon_.state() == QProcess::Running && !daemon_.canReadLine()) {
      if (!daemon_.waitForReadyRead(5000)) return;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateDBus() {
    for (const auto& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    if (!daemon_.waitForFinished(3000)) daemon_.kill();
    daemon_.waitForFinished(3000);
  }
  PrivateDBus(const PrivateDBus&) = delete;
  PrivateDBus& operator=(const PrivateDBus&) = delete;

  bool ready() const { return !address_.isEmpty(); }
  const QString& address() const { return address_; }

  // A new connection to the bus (each name is one connection).
  QDBusConnection connect(const QString& name) {
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

}  // namespace pulsebay::test_support
