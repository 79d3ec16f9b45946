/*
 * Turns logind's sleep signal into `aboutToSleep` and `wokeUp`, and holds a delay inhibitor that
 * gives listeners time to act before the computer sleeps. The inhibitor is a file descriptor that
 * logind sends in an asynchronous reply. `wanted_` keeps the latest wish and `asking_` marks a
 * call under way, so the two can differ until the reply comes. After a release, `takeDelay` has to
 * be called again to hold back the next sleep.
 */
#include "controllers/logind_sleep_watch.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "platform/problem_lines.hpp"

namespace pulsebay::app {

LogindSleepWatch::LogindSleepWatch(QDBusConnection bus, QObject* parent) : SleepWatch(parent), bus_(std::move(bus)) {
  if (bus_.isConnected()) {
    bus_.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                 QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
  }
}

LogindSleepWatch::~LogindSleepWatch() {
  if (bus_.isConnected()) {
    bus_.disconnect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                    QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
  }
}

void LogindSleepWatch::takeDelay() {
  // Set before the early return: with take, release, take during one pending call, no second call
  // is sent and the reply to the first is kept.
  wanted_ = true;
  if (holdsDelay() || asking_ || !bus_.isConnected()) return;
  auto call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                             QString::fromLatin1(interface), QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("Pulsebay") << QStringLiteral("Pausing the network checks")
       << QStringLiteral("delay");
  asking_ = true;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  // With `this` as context, the callback doesn't run once the object is gone.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    asking_ = false;
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
    const auto error = reply.isError() ? reply.error().type() : QDBusError::NoError;
    // Other errors, such as a refusal, neither report logind as missing nor clear an earlier
    // report.
    if (error == QDBusError::ServiceUnknown) {
      ProblemLines::missing(ProblemLines::Facility::logind,
                            "logind is not running, so the checks can't pause while the computer sleeps.");
    } else if (error == QDBusError::NoError) {
      ProblemLines::present(ProblemLines::Facility::logind);
    }
    // Released while the call was under way: the descriptor closes with the reply.
    if (reply.isError() || !wanted_) return;
    delay_ = reply.value();
  });
}

void LogindSleepWatch::releaseDelay() {
  // Makes a reply still on its way get dropped when it arrives.
  wanted_ = false;
  // Closing our copy of the descriptor ends the inhibitor.
  delay_ = QDBusUnixFileDescriptor();
}

void LogindSleepWatch::prepareForSleep(bool start) {
  // logind sends true before the sleep and false after it.
  if (start) {
    Q_EMIT aboutToSleep();
  } else {
    Q_EMIT wokeUp();
  }
}

}  // namespace pulsebay::app
