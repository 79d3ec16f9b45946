#pragma once
// The state behind the panel's DNS section: switches DNS and flushes the cache through the helper
// (one request at a time), keeps the custom server list in the settings file, and schedules the
// check whether the DNS server in use offers encrypted DNS. Lives on the Qt main thread; its
// operations are coroutines on the main-thread executor (start them with co_spawn and don't wait).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <QPointer>
#include <QObject>

#include "dns/designated_resolver.hpp"
#include "dns/dns_selection.hpp"
#include "dns/dns_switch.hpp"
#include "dns/encryption_check_schedule.hpp"
#include "dns/helper_state.hpp"
#include "model/date.hpp"
#include "model/network_snapshot.hpp"
#include "model/verdict.hpp"

namespace pulsebay::app {

class SettingsStore;

// What the DNS section shows.
struct DNSDisplay {
  DNSSelection selection;
  bool encrypted = false;
  HelperState helper;
  bool switching = false;
  bool flushing = false;
  std::optional<std::string> error;
  std::optional<std::string> notice;

  bool operator==(const DNSDisplay&) const = default;
};

using OptionalText = std::optional<std::string>;
using OptionalServerList = std::optional<std::vector<std::string>>;

class DNSController : public QObject {
  Q_OBJECT
  Q_PROPERTY(pulsebay::HelperState helperState READ helperState NOTIFY helperStateChanged)
  Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)
  Q_PROPERTY(bool flushing READ flushing NOTIFY flushingChanged)
  Q_PROPERTY(pulsebay::app::OptionalText lastError READ lastError NOTIFY lastErrorChanged)
  Q_PROPERTY(pulsebay::app::OptionalText flushNotice READ flushNotice NOTIFY flushNoticeChanged)
  Q_PROPERTY(pulsebay::app::OptionalServerList customServers READ customServers NOTIFY customServersChanged)
  Q_PROPERTY(pulsebay::app::OptionalText customServersNotice READ customServersNotice NOTIFY customServersChanged)
  Q_PROPERTY(pulsebay::app::OptionalText saveError READ saveError NOTIFY saveErrorChanged)
  Q_PROPERTY(bool encrypted READ encrypted NOTIFY encryptedChanged)

 public:
  // Whether `server` offers encrypted DNS; false on every failure.
  using EncryptionCheck = std::function<asio::awaitable<bool>(std::string server)>;
  // Asks the engine for a probing round at once.
  using ProbeNow = std::function<asio::awaitable<void>()>;
  using Clock = std::function<Date()>;

  // The designated-resolver check, run on `network` (an io_context's executor, off the main thread).
  static EncryptionCheck designatedResolverCheck(asio::any_io_executor network,
                                                 DesignatedResolver::Settings settings = {});

  DNSController(std::shared_ptr<DNSHelperClient> helper, SettingsStore& settings, EncryptionCheck check,
                Clock clock = [] { return std::chrono::system_clock::now(); }, QObject* parent = nullptr);
  ~DNSController() override;

  const HelperState& helperState() const { return helperState_; }
  bool switching() const { return switching_; }
  bool flushing() const { return flushing_; }
  const OptionalText& lastError() const { return lastError_; }
  const OptionalText& flushNotice() const { return flushNotice_; }
  const OptionalServerList& customServers() const { return customServers_; }
  // The saved entries left out when the list was read from the settings file (each entry is checked
  // as a typed one is), in one sentence; absent once a list is saved from the page.
  const OptionalText& customServersNotice() const { return customServersNotice_; }
  bool encrypted() const { return encrypted_; }
  SettingsStore& settings() const { return settings_; }

  // Done nothing until the application model wires it to the engine.
  void setProbeNow(ProbeNow probeNow) { probeNow_ = std::move(probeNow); }

  DNSDisplay display(const NetworkSnapshot& network) const;

  // Switches to `selection`: the error sentence, absent on success and when the request is ignored
  // (a selection without servers, or a switch or flush under way). A custom list is saved first,
  // whatever follows, also when the switch is ignored.
  asio::awaitable<OptionalText> select(DNSSelection selection);
  // Flushes the DNS cache; on success the notice fits `verdict`. Ignored while a switch or flush runs.
  asio::awaitable<OptionalText> flushCache(std::optional<Verdict> verdict);
  // Re-reads the helper's registration; drops the approval sentence once the helper is ready.
  void refresh();
  // Asking for the helper's approval failed (refused, cancelled, not installed): the cause becomes
  // the last error, shown under the approval link.
  void approvalFailed(const std::string& cause);
  // Keeps the encrypted-DNS check in step with the network; called for every snapshot.
  void updateEncryptionCheck(const NetworkSnapshot& network);
  // The settings page's "Save": writes the list to the settings file and keeps it, switching nothing.
  // A list that can't be written is not kept; `saveError()` says why.
  void saveCustomServers(std::vector<std::string> servers);
  const OptionalText& saveError() const { return saveError_; }

 Q_SIGNALS:
  void helperStateChanged();
  void switchingChanged();
  void flushingChanged();
  void lastErrorChanged();
  void flushNoticeChanged();
  void customServersChanged();
  void saveErrorChanged();
  void encryptedChanged();

 private:
  void setHelperState(HelperState state);
  void setSwitching(bool value);
  void setFlushing(bool value);
  void setLastError(OptionalText value);
  void setFlushNotice(OptionalText value);
  void setCustomServers(OptionalServerList value);
  void setEncrypted(bool value);
  void loadCustomServers();
  void restartEncryptionChecks();
  asio::awaitable<void> runEncryptionCheck(QPointer<DNSController> self, std::string server, std::string key);

  SettingsStore& settings_;
  EncryptionCheck check_;
  Clock clock_;
  ProbeNow probeNow_;
  std::unique_ptr<DNSSwitch> dnsSwitch_;
  EncryptionCheckSchedule encryptionChecks_ = EncryptionCheckSchedule::standard();

  HelperState helperState_;
  bool switching_ = false;
  bool flushing_ = false;
  OptionalText lastError_;
  OptionalText flushNotice_;
  OptionalServerList customServers_;
  OptionalText customServersNotice_;
  OptionalText saveError_;
  bool encrypted_ = false;
};

// The key the encrypted-DNS check is scheduled by: primary interface, gateway and server joined by
// "|" (empty fields for what is absent).
std::string encryptionCheckKey(const NetworkSnapshot& network, const std::string& server);

}  // namespace pulsebay::app
