/*
 * Carries out DNS switches, cache flushes and encryption checks as coroutines on the main thread
 * and keeps their outcome in fields for display(). select() and flushCache() exclude each other
 * through switching_ and flushing_, and both copy the switch's helper state and error back when
 * done. updateEncryptionCheck() takes each snapshot and starts a check when the schedule allows
 * one. The controller may be destroyed while a coroutine waits, so a QPointer is tested before
 * members are used again.
 */
#include "controllers/dns_controller.hpp"

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include <QPointer>

#include "controllers/main_thread_executor.hpp"
#include "controllers/settings_store.hpp"
#include "platform/problem_lines.hpp"
#include "dns/dns_flush.hpp"
#include "dns/dns_read_back.hpp"
#include "dns/server_list_validator.hpp"

namespace pulsebay::app {

namespace {

// Forwards the switch's probe request to whatever the controller holds when it is made.
asio::awaitable<void> forwardProbe(QPointer<DNSController> controller, DNSController::ProbeNow* probeNow) {
  // probeNow points into the controller, so the controller has to be tested first.
  if (!controller || !*probeNow) co_return;
  // The copy keeps the callable and its captures alive while its coroutine is suspended, even if
  // the controller goes or gets another action.
  auto action = *probeNow;
  co_await action();
}

}  // namespace

DNSController::EncryptionCheck DNSController::designatedResolverCheck(asio::any_io_executor network,
                                                                       DesignatedResolver::Settings settings) {
  // The check runs on the `network` executor while the awaiting coroutine stays on its own, so the
  // main thread isn't held up.
  return [network = std::move(network), settings = std::move(settings)](std::string server) {
    return asio::co_spawn(network, DesignatedResolver::check(std::move(server), DesignatedResolver::defaultTimeout,
                                                             settings),
                          asio::use_awaitable);
  };
}

DNSController::DNSController(std::shared_ptr<DNSHelperClient> helper, SettingsStore& settings, EncryptionCheck check,
                             Clock clock, QObject* parent)
    : QObject(parent), settings_(settings), check_(std::move(check)), clock_(std::move(clock)) {
  loadCustomServers();
  auto probe = [self = QPointer<DNSController>(this)]() -> asio::awaitable<void> {
    return forwardProbe(self, self ? &self->probeNow_ : nullptr);
  };
  dnsSwitch_ = std::make_unique<DNSSwitch>(mainThreadExecutor(), std::move(helper), std::move(probe));
  helperState_ = dnsSwitch_->helperState();
}

DNSController::~DNSController() = default;

void DNSController::loadCustomServers() {
  // Checked entry by entry: whatever the file holds, only the servers and a few refusals are kept.
  ServerListValidator::SavedList checked;
  const auto add = [&checked](const std::string& entry) { ServerListValidator::addSaved(checked, entry); };
  // When the visit reports false, both the list and the notice stay unset.
  if (!settings_.visitStringList(SettingsStore::customDNSKey, add)) return;
  // As typed, an empty list is no list.
  if (!checked.servers.empty()) customServers_ = std::move(checked.servers);
  customServersNotice_ = ServerListValidator::leftOutNotice(checked, settings_.path().string());
  if (customServersNotice_) ProblemLines::say(*customServersNotice_);
}

DNSDisplay DNSController::display(const NetworkSnapshot& network) const {
  // The selection is worked out from the given network, not remembered from the last select().
  return DNSDisplay{DNSReadBack::selection(network, customServers_),
                    encrypted_,
                    helperState_,
                    switching_,
                    flushing_,
                    lastError_,
                    flushNotice_};
}

asio::awaitable<OptionalText> DNSController::select(DNSSelection selection) {
  auto servers = selection.servers();
  // A selection without a server list has nothing to apply and ends without an error.
  if (!servers) co_return std::nullopt;
  // The list is kept before anything else is decided, so a list saved while another request runs
  // is not lost.
  if (const auto* custom = std::get_if<DNSSelection::Custom>(&selection.value())) {
    saveCustomServers(custom->servers);
  }
  // A refused request returns no error, just as a successful one does, so the result alone doesn't
  // show that the switch was made.
  if (switching_ || flushing_) co_return std::nullopt;
  setFlushNotice(std::nullopt);
  setSwitching(true);

  QPointer<DNSController> self(this);
  OptionalText error;
  try {
    error = co_await dnsSwitch_->apply(std::move(*servers), asio::use_awaitable);
  } catch (const std::exception&) {
    // An exception becomes a message here, so the lines below still run and switching_ doesn't
    // stay set.
    error = std::string(DNSSwitch::notAnsweringMessage);
  }
  // The error lives in the coroutine, so it can still be returned when the controller is gone.
  if (!self) co_return error;
  setHelperState(dnsSwitch_->helperState());
  setLastError(error);
  // Findings from before the switch no longer count, so the check starts over with the next
  // snapshot.
  restartEncryptionChecks();
  // Cleared last, so new requests are refused until the state and error of this one are in place.
  setSwitching(false);
  co_return error;
}

asio::awaitable<OptionalText> DNSController::flushCache(std::optional<Verdict> verdict) {
  if (switching_ || flushing_) co_return std::nullopt;
  setFlushing(true);
  setFlushNotice(std::nullopt);

  QPointer<DNSController> self(this);
  OptionalText error;
  try {
    error = co_await dnsSwitch_->flushCache(asio::use_awaitable);
  } catch (const std::exception&) {
    error = std::string(DNSSwitch::notAnsweringMessage);
  }
  if (!self) co_return error;
  setHelperState(dnsSwitch_->helperState());
  setLastError(error);
  // Only a flush that worked leaves a notice; after a failure the last error speaks alone.
  if (!error) setFlushNotice(DNSFlush::message(verdict));
  setFlushing(false);
  co_return error;
}

void DNSController::refresh() {
  dnsSwitch_->refreshState();
  // The helper state has to be new before visibleError() uses it to decide whether the old error
  // still shows.
  setHelperState(dnsSwitch_->helperState());
  setLastError(DNSSwitch::visibleError(lastError_, helperState_));
  setFlushNotice(std::nullopt);
}

void DNSController::approvalFailed(const std::string& cause) {
  // AppModel calls this after refresh(), which filters the last error and could otherwise drop the
  // cause set here.
  setLastError(std::string(DNSSwitch::installFailurePrefix) + cause);
}

void DNSController::updateEncryptionCheck(const NetworkSnapshot& network) {
  if (network.dnsServers.empty()) {
    restartEncryptionChecks();
    setEncrypted(false);
    return;
  }
  // Only the first server is checked, so encrypted_ says nothing about the others.
  const auto& server = network.dnsServers.front();
  auto key = encryptionCheckKey(network, server);
  // A result for another network or server must not carry over while the new check runs. The
  // comparison comes before begin(), which receives the new key.
  if (encryptionChecks_.key() != key) setEncrypted(false);
  if (encryptionChecks_.begin(key, clock_())) {
    // The watch on the controller is taken now: the coroutine first runs later, when it may be gone.
    asio::co_spawn(mainThreadExecutor(), runEncryptionCheck(QPointer<DNSController>(this), server, std::move(key)),
                   asio::detached);
  }
}

asio::awaitable<void> DNSController::runEncryptionCheck(QPointer<DNSController> self, std::string server,
                                                       std::string key) {
  // This is a member coroutine, so `this` is as short-lived as `self`: the test has to come before
  // check_ is read, and again after the wait.
  if (!self) co_return;
  bool confirmed = false;
  try {
    confirmed = co_await check_(std::move(server));
  } catch (const std::exception&) {
    // A check that fails counts as unconfirmed and still reaches finish(), so the schedule learns
    // that it ended.
    confirmed = false;
  }
  if (!self) co_return;
  // The clock is read again because the check took time. The flag changes only if finish() accepts
  // the result for this key.
  if (encryptionChecks_.finish(key, confirmed, clock_())) setEncrypted(confirmed);
}

void DNSController::saveCustomServers(std::vector<std::string> servers) {
  OptionalText error;
  if (settings_.setStringList(SettingsStore::customDNSKey, servers)) {
    const bool noticeShown = customServersNotice_.has_value();
    customServersNotice_.reset();
    // setCustomServers() stays silent when the list is unchanged, so a notice that has just gone
    // is announced here. When the list differs, the signal comes from there, so it is sent once
    // either way.
    if (servers == customServers_ && noticeShown) Q_EMIT customServersChanged();
    setCustomServers(std::move(servers));
  } else {
    // After a failed save customServers_ keeps the earlier list.
    error = settings_.lastError().value_or("Couldn't save the list.");
    ProblemLines::say(*error);
  }
  // A successful save arrives here with no error and so clears an earlier one.
  if (error == saveError_) return;
  saveError_ = std::move(error);
  Q_EMIT saveErrorChanged();
}

void DNSController::restartEncryptionChecks() {
  // Only the two retry times are carried over to the new schedule.
  encryptionChecks_ = EncryptionCheckSchedule(encryptionChecks_.firstRetry(), encryptionChecks_.longestRetry());
}

// Like the setters below, this stores the value before it signals, so a slot that reads the
// controller sees the new state, and an equal value causes no signal.
void DNSController::setHelperState(HelperState state) {
  if (state == helperState_) return;
  helperState_ = std::move(state);
  Q_EMIT helperStateChanged();
}

void DNSController::setSwitching(bool value) {
  if (value == switching_) return;
  switching_ = value;
  Q_EMIT switchingChanged();
}

void DNSController::setFlushing(bool value) {
  if (value == flushing_) return;
  flushing_ = value;
  Q_EMIT flushingChanged();
}

void DNSController::setLastError(OptionalText value) {
  if (value == lastError_) return;
  lastError_ = std::move(value);
  Q_EMIT lastErrorChanged();
}

void DNSController::setFlushNotice(OptionalText value) {
  if (value == flushNotice_) return;
  flushNotice_ = std::move(value);
  Q_EMIT flushNoticeChanged();
}

void DNSController::setCustomServers(OptionalServerList value) {
  if (value == customServers_) return;
  customServers_ = std::move(value);
  Q_EMIT customServersChanged();
}

void DNSController::setEncrypted(bool value) {
  if (value == encrypted_) return;
  encrypted_ = value;
  Q_EMIT encryptedChanged();
}

std::string encryptionCheckKey(const NetworkSnapshot& network, const std::string& server) {
  // Missing parts stay empty but keep their separator: interface "wlan0" without a gateway and
  // server "S" give "wlan0||S".
  return network.primaryInterface.value_or("") + "|" + network.gateway.value_or("") + "|" + server;
}

}  // namespace pulsebay::app
