#pragma once
// Desktop notifications for the connection's state: keeps the user's switch in the settings file,
// lets the pacing policy decide which snapshots deserve a notification, and posts them to the
// desktop's notification server (org.freedesktop.Notifications on the session bus) without waiting
// for it. Notifications count as allowed while a notification server answers on the bus; without one
// they are "blocked by the system", the page shows them as unavailable, and standard error says so
// once. A switch whose setting can't be saved goes back, with the cause. Lives on the Qt main thread.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include "model/date.hpp"
#include "model/engine_snapshot.hpp"
#include "model/notification_policy.hpp"

namespace pulsebay::app {

class SettingsStore;

class Notifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
  Q_PROPERTY(bool blockedBySystem READ blockedBySystem NOTIFY blockedBySystemChanged)
  Q_PROPERTY(bool serverMissing READ serverMissing NOTIFY serverMissingChanged)
  Q_PROPERTY(QString saveError READ saveErrorText NOTIFY saveErrorChanged)

 public:
  static constexpr const char* applicationName = "Pulsebay";
  static constexpr const char* iconName = "org.pulsebay.Pulsebay";

  using Clock = std::function<Date()>;

  explicit Notifier(SettingsStore& settings, QDBusConnection bus = QDBusConnection::sessionBus(),
                    Clock clock = [] { return std::chrono::system_clock::now(); }, QObject* parent = nullptr);

  bool enabled() const { return enabled_; }
  bool blockedBySystem() const { return blockedBySystem_; }
  // The last check found no notification server on the session bus (or no session bus).
  bool serverMissing() const { return serverMissing_; }
  // Why the last change of the switch couldn't be saved; absent after a saved one.
  const std::optional<std::string>& saveError() const { return saveError_; }
  QString saveErrorText() const { return QString::fromStdString(saveError_.value_or(std::string())); }
  const NotificationPolicy& policy() const { return policy_; }

  // For every snapshot: posts a notification when the policy asks for one.
  void consider(const EngineSnapshot& snapshot);
  // The settings switch: written to the settings file and applied from the next snapshot; when it
  // can't be written the switch stays as it was and `saveError()` says why.
  void setEnabled(bool on);
  // Turning notifications on: on when a notification server answers, otherwise off and blocked.
  asio::awaitable<void> requestPermission();
  // Re-checks whether a notification server answers; blocked only while the switch is on.
  asio::awaitable<void> refresh();
  // Opens the desktop's notification settings when the desktop is known and its settings program
  // is installed; otherwise does nothing.
  void openSystemSettings() const;

  // The settings program for the desktops named in XDG_CURRENT_DESKTOP ("ubuntu:GNOME"), as a
  // program name and its arguments; empty for a desktop we don't know.
  static QStringList settingsCommand(const QString& currentDesktop);
  // The body as the server shows it: escaped when the server reads markup in bodies.
  static QString bodyText(const std::string& text, bool serverReadsMarkup);

 Q_SIGNALS:
  void enabledChanged();
  void blockedBySystemChanged();
  void serverMissingChanged();
  void saveErrorChanged();

 private:
  // Whether a notification server answers; learns whether it reads markup.
  asio::awaitable<bool> serverAnswers();
  void post(const std::string& text);
  void setBlockedBySystem(bool value);
  void setServerMissing(bool value);

  SettingsStore& settings_;
  QDBusConnection bus_;
  Clock clock_;
  NotificationPolicy policy_;
  bool enabled_ = false;
  bool blockedBySystem_ = false;
  bool serverMissing_ = false;
  std::optional<std::string> saveError_;
  // Until the server was asked, bodies are escaped: most servers read markup.
  bool serverReadsMarkup_ = true;
};

}  // namespace pulsebay::app
