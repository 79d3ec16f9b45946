#include "controllers/app_model.hpp"

#include "controllers/helper_connection.hpp"
#include "controllers/live_engine.hpp"
#include "controllers/logind_sleep_watch.hpp"
#include "controllers/main_thread_executor.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <QDBusConnection>
#include <QMetaObject>
#include <QPointer>

#include "dns/dns_switch.hpp"
#include "model/glyphs.hpp"
#include "platform/problem_lines.hpp"
#include "report/diagnostics_report.hpp"

namespace pulsebay::app {

AppModel::AppModel(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), sleep_(std::move(parts_.sleep)) {}

AppModel::Parts AppModel::Parts::forThisSystem(const EndpointSettings& endpoints) {
  Parts parts;
  parts.makeEngine = [endpoints]() -> std::unique_ptr<Engine> {
    LiveEngine::Options options;
    options.endpoints = endpoints;
    return std::make_unique<LiveEngine>(std::move(options));
  };
  parts.sleep = std::make_unique<LogindSleepWatch>();
  parts.workers = std::make_shared<asio::thread_pool>(1);
  parts.settings = std::make_unique<SettingsStore>();
  if (parts.settings->damage()) ProblemLines::say(*parts.settings->damage());
  if (!QDBusConnection::sessionBus().isConnected()) {
    ProblemLines::missing(ProblemLines::Facility::sessionBus,
                          "There is no D-Bus session bus, so Pulsebay runs without notifications and without its "
                          "own tray item.");
  }
  if (!QDBusConnection::systemBus().isConnected()) {
    ProblemLines::missing(ProblemLines::Facility::systemBus,
                          "There is no D-Bus system bus, so Pulsebay can't read DNS settings from NetworkManager or "
                          "systemd-resolved, switch DNS, or pause while the computer sleeps.");
  }
  parts.helper = std::make_shared<HelperConnection>(mainThreadExecutor(), std::make_shared<SystemdHelperRegistrar>());
  parts.dns = std::make_unique<DNSController>(parts.helper, *parts.settings,
                                              DNSController::designatedResolverCheck(parts.workers->get_executor()));
  TrafficMonitorSeams traffic;
  traffic.nettopPath = bundledToolPath(BundledTool::nettop);
  parts.traffic = std::make_unique<TrafficMonitor>(mainThreadExecutor(), std::move(traffic));
  parts.speedTest = std::make_unique<SpeedTestController>(mainThreadExecutor(), oneShotToolRunner(),
                                                          bundledToolPath(BundledTool::netquality));
  parts.notifier = std::make_unique<Notifier>(*parts.settings);
  parts.updater = std::make_unique<Updater>(true);
  return parts;
}

AppModel::~AppModel() {
  // The engine goes first: once its threads have ended, nothing can post to this object any more.
  engine_.reset();
}

void AppModel::onMainThread(std::function<void()> work) {
  QMetaObject::invokeMethod(
      this, [work = std::move(work)] { work(); }, Qt::QueuedConnection);
}

void AppModel::start() {
  if (engine_ || !parts_.makeEngine) return;
  engine_ = parts_.makeEngine();
  if (!engine_) return;

  // Each wake queues one take on the main thread; a snapshot that arrives before it is taken
  // replaces the unread one, so a busy main thread skips snapshots instead of holding the engine.
  // The DNS controller's "probe now" and the speed test's flag go to the engine.
  Engine* engine = engine_.get();
  if (parts_.dns) {
    parts_.dns->setProbeNow([engine]() -> asio::awaitable<void> {
      engine->probeNow();
      co_return;
    });
  }
  if (parts_.speedTest) {
    parts_.speedTest->setSetRunning([engine](bool running) -> asio::awaitable<void> {
      engine->setSpeedTestRunning(running);
      co_return;
    });
  }

  engine_->snapshots()->setWake([this] { onMainThread([this] { takeSnapshots(); }); });
  engine_->start();

  if (sleep_) {
    connect(sleep_.get(), &SleepWatch::aboutToSleep, this, &AppModel::sleepStarts);
    connect(sleep_.get(), &SleepWatch::wokeUp, this, &AppModel::wakeStarts);
    sleep_->takeDelay();
  }
}

void AppModel::takeSnapshots() {
  if (!engine_) return;
  if (auto snapshot = engine_->snapshots()->take()) consume(std::move(*snapshot));
}

void AppModel::consume(EngineSnapshot snapshot) {
  if (snapshot_ != snapshot) {
    snapshot_ = std::move(snapshot);
    Q_EMIT snapshotChanged();
  }
  // A controller's reaction may run the loop (never the model's own code), so each step reads the
  // stored snapshot anew.
  if (auto* dns = parts_.dns.get()) {
    dns->updateEncryptionCheck(snapshot_->network);
    // While the helper waits for approval, its registration is read again with every round, so
    // the DNS section follows the administrator's answer.
    if (dns->helperState().isRequiringApproval() || dns->lastError() == std::string(DNSSwitch::approvalMessage)) {
      dns->refresh();
    }
  }
  if (auto* traffic = parts_.traffic.get()) traffic->tick(snapshot_->network.primaryDevice());
  refreshPublicIP(false);
  if (auto* notifier = parts_.notifier.get()) notifier->consider(*snapshot_);
}

void AppModel::setPublicIP(std::optional<std::string> value) {
  if (publicIP_ == value) return;
  publicIP_ = std::move(value);
  Q_EMIT publicIPChanged();
}

void AppModel::refreshPublicIP(bool force) {
  if (!snapshot_ || snapshot_->network.link.isDown() || !engine_) return;
  const auto key = snapshot_->network.key();
  if (!key) return;
  if (publicIPFor_ && *publicIPFor_ != *key) setPublicIP(std::nullopt);
  // Known for this network. The address must still be there: after leaving the network and coming
  // back, `publicIPFor_` still names it while the address shown was cleared on the way.
  if (publicIPFor_ == key && publicIP_) return;
  if (!force && publicIPTriedFor_ == key) return;
  publicIPTriedFor_ = key;
  // The answer comes on an engine thread; the engine ends before this object does.
  engine_->fetchPublicIP(publicIPTimeout, [this, key = *key](std::optional<PublicIP::Answer> answer) {
    onMainThread([this, key, answer = std::move(answer)] { publicIPFound(key, answer); });
  });
}

void AppModel::publicIPFound(const NetworkKey& key, const std::optional<PublicIP::Answer>& answer) {
  // A result for a network that is no longer current is dropped.
  if (!answer || !snapshot_ || snapshot_->network.key() != key) return;
  std::string text = answer->ip;
  if (answer->loc) {
    text += glyph::separator;
    text += *answer->loc;
  }
  setPublicIP(std::move(text));
  publicIPFor_ = key;
}

std::optional<std::string> AppModel::diagnosticsText() const {
  if (!snapshot_) return std::nullopt;
  std::optional<DNSSelection> selection;
  if (parts_.dns) selection = parts_.dns->display(snapshot_->network).selection;
  std::optional<SpeedTestSummary> lastSpeedTest;
  if (parts_.speedTest) lastSpeedTest = parts_.speedTest->display().last;
  return DiagnosticsReport::text(*snapshot_, selection, lastSpeedTest, publicIP_,
                                 DiagnosticsReport::operatingSystemText(),
                                 DiagnosticsReport::applicationText(PULSEBAY_VERSION, PULSEBAY_BUILD),
                                 std::chrono::system_clock::now());
}

void AppModel::approveHelper() {
  if (!parts_.helper) return;
  asio::co_spawn(
      mainThreadExecutor(),
      [helper = parts_.helper, self = QPointer<AppModel>(this)]() -> asio::awaitable<void> {
        // The answer shows in the DNS section once the registration is read again; a refusal or
        // failure shows its cause there too.
        const auto failure = co_await helper->registerHelper();
        if (!self || !self->parts_.dns) co_return;
        self->parts_.dns->refresh();
        if (failure) self->parts_.dns->approvalFailed(*failure);
      },
      asio::detached);
}

void AppModel::sleepStarts() {
  if (!engine_) return;
  // The system waits for us only until the delay is released: release it once the engine has
  // taken the pause, so no round runs into the sleep.
  engine_->pause([this] {
    onMainThread([this] {
      if (sleep_) sleep_->releaseDelay();
    });
  });
}

void AppModel::wakeStarts() {
  if (!engine_) return;
  engine_->resume([this] {
    onMainThread([this] {
      if (sleep_) sleep_->takeDelay();
    });
  });
}

}  // namespace pulsebay::app
