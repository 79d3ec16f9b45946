#pragma once
// The application's root object: it owns the engine and the controllers the panel shows, takes the
// engine's snapshots on the main thread and hands each one to the controllers, keeps the public
// address of the current network, pauses the engine across system sleep, and writes the diagnostics
// text the panel copies. One per process; everything here runs on the Qt main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include <asio/thread_pool.hpp>

#include "controllers/dns_controller.hpp"
#include "controllers/engine.hpp"
#include "controllers/notifier.hpp"
#include "controllers/settings_store.hpp"
#include "controllers/sleep_watch.hpp"
#include "controllers/speed_test_controller.hpp"
#include "controllers/traffic_monitor.hpp"
#include "controllers/updater.hpp"
#include "engine/endpoint_settings.hpp"
#include "model/engine_snapshot.hpp"
#include "model/network_key.hpp"

namespace pulsebay::app {

class AppModel : public QObject {
  Q_OBJECT
 public:
  // How long a public-address lookup may take.
  static constexpr std::chrono::seconds publicIPTimeout{10};

  // The controllers, each built over its ways into the system. A test may leave out those it does
  // not look at; the program gives them all (forThisSystem).
  struct Parts {
    // Builds the engine when the model starts (nothing probes before that).
    std::function<std::unique_ptr<Engine>()> makeEngine;
    // Sleep and wake of the system; none: the engine runs through sleep.
    std::unique_ptr<SleepWatch> sleep;
    // Blocking work of the controllers (the encrypted-DNS check); kept alive with them.
    std::shared_ptr<asio::thread_pool> workers;
    std::unique_ptr<SettingsStore> settings;  // read by the DNS controller and the notifier
    std::shared_ptr<DNSHelperClient> helper;  // the DNS controller's, also for the approval
    std::unique_ptr<DNSController> dns;
    std::unique_ptr<TrafficMonitor> traffic;
    std::unique_ptr<SpeedTestController> speedTest;
    std::unique_ptr<Notifier> notifier;
    std::unique_ptr<Updater> updater;

    // Everything over this system: the settings file, the helper, the session bus, our tools.
    static Parts forThisSystem(const EndpointSettings& endpoints);
  };

  explicit AppModel(Parts parts, QObject* parent = nullptr);
  // Stops the engine and waits for its threads.
  ~AppModel() override;

  // Builds and starts the engine, starts taking its snapshots and follows sleep and wake. Only the
  // first call does anything.
  void start();
  bool started() const { return engine_ != nullptr; }

  // Starts a public-address lookup for the current network when one is due: a network's address
  // is looked up once, a failed lookup again only when forced (each time the panel opens).
  void refreshPublicIP(bool force);

  // The user asked to approve the DNS helper: registering it asks the administrator (polkit); the
  // DNS controller then reads the registration again.
  void approveHelper();

  // The diagnostics report for the current state; absent before the first snapshot.
  std::optional<std::string> diagnosticsText() const;

  const std::optional<EngineSnapshot>& snapshot() const { return snapshot_; }
  // The address, with the answering site's location after " · " when it gave one.
  const std::optional<std::string>& publicIP() const { return publicIP_; }
  Engine* engine() const { return engine_.get(); }
  DNSController* dns() const { return parts_.dns.get(); }
  TrafficMonitor* traffic() const { return parts_.traffic.get(); }
  SpeedTestController* speedTest() const { return parts_.speedTest.get(); }
  Notifier* notifier() const { return parts_.notifier.get(); }
  Updater* updater() const { return parts_.updater.get(); }
  // The settings file found damaged at start, naming the copy it is kept as.
  std::optional<std::string> settingsFileDamage() const {
    return parts_.settings ? parts_.settings->damage() : std::nullopt;
  }
  SleepWatch* sleepWatch() const { return sleep_.get(); }

 Q_SIGNALS:
  void snapshotChanged();
  void publicIPChanged();

 private:
  void takeSnapshots();
  void consume(EngineSnapshot snapshot);
  void setPublicIP(std::optional<std::string> value);
  void publicIPFound(const NetworkKey& key, const std::optional<PublicIP::Answer>& answer);
  void sleepStarts();
  void wakeStarts();
  // Runs `work` on this object's thread, unless the object is gone by then.
  void onMainThread(std::function<void()> work);

  Parts parts_;
  std::unique_ptr<SleepWatch> sleep_;
  std::optional<EngineSnapshot> snapshot_;
  std::optional<std::string> publicIP_;
  std::optional<NetworkKey> publicIPFor_;
  std::optional<NetworkKey> publicIPTriedFor_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace pulsebay::app
