/*
 * Turns snapshots into desktop notifications and tracks whether a server is there to show them.
 * Each snapshot goes through the policy, and a text it returns is sent as an asynchronous call.
 * The two permission coroutines share one probe of the server, which also learns whether bodies
 * need escaping; requestPermission then moves the switch to match the answer, while refresh only
 * updates the blocked state. Each coroutine checks after an await that the object still exists
 * before it touches a member.
 */
#include "controllers/notifier.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/use_awaitable.hpp>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QVariantMap>

#include "controllers/desktop_launch.hpp"
#include "controllers/settings_store.hpp"
#include "platform/problem_lines.hpp"
#include "model/health_policy.hpp"

namespace pulsebay::app {

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";
// A desktop without a notification server answers at once; one that hangs must not keep a check
// waiting for the bus's own half-minute limit.
constexpr int checkTimeoutMs = 5000;

QDBusMessage call(const char* method) { return QDBusMessage::createMethodCall(service, path, interface, method); }

// Awaits the reply to a call made with asyncCall; the coroutine resumes on its own executor.
template <class CompletionToken>
auto asyncReply(QDBusPendingCall pending, CompletionToken&& token) {
  return asio::async_initiate<CompletionToken, void(QDBusMessage)>(
      [pending](auto handler) {
        using Handler = decltype(handler);
        // Asio handlers may be move-only and the slot is a const lambda, so the handler sits
        // behind a shared pointer; it can be moved out there, and the emptied holder keeps it from
        // running twice.
        auto held = std::make_shared<std::optional<Handler>>(std::move(handler));
        // The watcher has no parent, so the slot has to delete it. That goes through deleteLater
        // because the watcher is still emitting its signal at that moment.
        auto* watcher = new QDBusPendingCallWatcher(pending);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [held](QDBusPendingCallWatcher* finished) {
          finished->deleteLater();
          if (!held->has_value()) return;
          Handler resume = std::move(**held);
          held->reset();
          auto executor = asio::get_associated_executor(resume);
          // The reply is taken out of the watcher now, since the handler may run after the watcher
          // is deleted.
          asio::dispatch(executor, [resume = std::move(resume), reply = finished->reply()]() mutable {
            std::move(resume)(std::move(reply));
          });
        });
      },
      token);
}

}  // namespace

Notifier::Notifier(SettingsStore& settings, QDBusConnection bus, Clock clock, QObject* parent)
    : QObject(parent),
      settings_(settings),
      bus_(std::move(bus)),
      clock_(std::move(clock)),
      policy_(HealthPolicy::standard()) {
  // A missing or non-boolean value reads as off.
  enabled_ = settings_.boolValue(SettingsStore::notificationsKey).value_or(false);
  policy_.enabled = enabled_;
}

void Notifier::consider(const EngineSnapshot& snapshot) {
  policy_.enabled = enabled_;
  const auto text = policy_.notification(snapshot.verdict, snapshot.hops, snapshot.speedTestRunning, clock_());
  if (text) post(*text);
}

// The argument types must add up to the signature susssasa{sv}i, which is why the zero is
// unsigned, the empty actions are a QStringList and the hints a QVariantMap.
void Notifier::post(const std::string& text) {
  auto notify = call("Notify");
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(iconName));
  // A new notification each time (replaces none), no title, no actions, the server's own timeout.
  notify << QString::fromLatin1(applicationName) << 0u << QString::fromLatin1(iconName) << QString()
         << bodyText(text, serverReadsMarkup_) << QStringList() << hints << -1;
  // The pending reply is dropped, so neither the notification's id nor an error is seen here; a
  // missing server is noticed by serverAnswers.
  bus_.asyncCall(notify);
}

// Saves first and applies after. If the switch is off and turning it on can't be saved, `on` falls
// back to false: enabledChanged stays silent, the policy stays off, and only the error is
// announced.
void Notifier::setEnabled(bool on) {
  std::optional<std::string> error;
  if (!settings_.setBool(SettingsStore::notificationsKey, on)) {
    error = settings_.lastError().value_or("Couldn't save the setting.");
    ProblemLines::say(*error);
    on = enabled_;
  }
  if (on != enabled_) {
    enabled_ = on;
    Q_EMIT enabledChanged();
  }
  policy_.enabled = on;
  // The same error twice in a row emits nothing, and a successful save clears the old one.
  if (error != saveError_) {
    saveError_ = std::move(error);
    Q_EMIT saveErrorChanged();
  }
}

// A refusal goes through setEnabled as well, so "off" is also written to the settings file.
asio::awaitable<void> Notifier::requestPermission() {
  QPointer<Notifier> self(this);
  const bool granted = co_await serverAnswers();
  if (!self) co_return;
  setBlockedBySystem(!granted);
  setEnabled(granted);
}

asio::awaitable<void> Notifier::refresh() {
  QPointer<Notifier> self(this);
  const bool granted = co_await serverAnswers();
  if (!self) co_return;
  // The switch is read after the await, so a change made while the server was being asked counts.
  setBlockedBySystem(enabled_ && !granted);
}

// The first call decides the result: an error reply, a timeout included, means no server. The
// second only refines the escaping. Each has its own time limit, so a check can take up to 10
// seconds.
asio::awaitable<bool> Notifier::serverAnswers() {
  QPointer<Notifier> self(this);
  if (!bus_.isConnected()) {
    setServerMissing(true);
    co_return false;
  }
  const auto information = co_await asyncReply(bus_.asyncCall(call("GetServerInformation"), checkTimeoutMs),
                                               asio::use_awaitable);
  if (!self) co_return false;
  setServerMissing(information.type() != QDBusMessage::ReplyMessage);
  if (serverMissing_) co_return false;
  const auto capabilities = co_await asyncReply(bus_.asyncCall(call("GetCapabilities"), checkTimeoutMs),
                                                asio::use_awaitable);
  // When the capabilities can't be had, the earlier escaping choice stays and the server still
  // counts as answering.
  if (self && capabilities.type() == QDBusMessage::ReplyMessage && !capabilities.arguments().isEmpty()) {
    serverReadsMarkup_ = capabilities.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
  }
  co_return true;
}

void Notifier::setServerMissing(bool value) {
  if (value) {
    // ProblemLines is told of each check, also one that changes nothing; only the signal is kept
    // for real changes.
    ProblemLines::missing(ProblemLines::Facility::notificationServer,
                          "No notification server answers on the session bus, so notifications can't be shown.");
  } else {
    ProblemLines::present(ProblemLines::Facility::notificationServer);
  }
  if (value == serverMissing_) return;
  serverMissing_ = value;
  Q_EMIT serverMissingChanged();
}

void Notifier::openSystemSettings() const {
  const auto command = settingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
  if (command.isEmpty()) return;
  DesktopLaunch::start(command.constFirst(), command.mid(1));
}

// The first known desktop in the list wins. "ubuntu:GNOME" splits in two, "ubuntu" matches nothing
// and "GNOME" gives gnome-control-center with the argument notifications; an empty variable gives
// an empty list.
QStringList Notifier::settingsCommand(const QString& currentDesktop) {
  const auto desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const auto& desktop : desktops) {
    if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0) {
      return {QStringLiteral("gnome-control-center"), QStringLiteral("notifications")};
    }
    if (desktop.compare(QLatin1String("KDE"), Qt::CaseInsensitive) == 0) {
      return {QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications")};
    }
  }
  return {};
}

QString Notifier::bodyText(const std::string& text, bool serverReadsMarkup) {
  const auto body = QString::fromStdString(text);
  return serverReadsMarkup ? body.toHtmlEscaped() : body;
}

void Notifier::setBlockedBySystem(bool value) {
  if (value == blockedBySystem_) return;
  blockedBySystem_ = value;
  Q_EMIT blockedBySystemChanged();
}

}  // namespace pulsebay::app
