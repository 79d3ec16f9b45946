#pragma once
// The real engine as the program runs it (the engine host: scheduler, reader and probes on threads
// of their own), with the public-address lookup beside it. Every outside address comes from the
// endpoint settings.

#include <memory>
#include <optional>

#include "controllers/engine.hpp"
#include "engine/endpoint_settings.hpp"
#include "engine/engine_host.hpp"
#include "engine/live_probes.hpp"
#include "model/health_policy.hpp"
#include "platform/linux_network_state.hpp"

namespace pulsebay::app {

class LiveEngine final : public Engine {
 public:
  struct Options {
    EndpointSettings endpoints;
    HealthPolicy policy = HealthPolicy::standard();
    // The reader's sources; its route targets are set from the endpoints' internet addresses
    // unless `keepRouteTargets` is true (a test network gives its own).
    LinuxNetworkState::Options reader;
    bool keepRouteTargets = false;
    // Time limits of the probes; absent keeps the probes' own.
    std::optional<LiveProbes::Duration> probeTimeout;
    std::optional<LiveProbes::Duration> checkTimeout;
  };

  // Builds the engine and starts its threads; nothing is probed before start().
  explicit LiveEngine(Options options);
  // Stops the scheduler, waits (a few seconds at most) for its round in flight, and joins the threads.
  ~LiveEngine() override;
  LiveEngine(const LiveEngine&) = delete;
  LiveEngine& operator=(const LiveEngine&) = delete;

  const std::shared_ptr<SnapshotStream>& snapshots() const override { return host_->scheduler()->snapshots(); }
  void start() override;
  void probeNow() override;
  void setSpeedTestRunning(bool running) override;
  void pause(std::function<void()> done) override;
  void resume(std::function<void()> done) override;
  void fetchPublicIP(std::chrono::steady_clock::duration timeout, PublicIPDone done) override;

 private:
  PublicIP publicIP_;
  std::unique_ptr<EngineHost> host_;
};

}  // namespace pulsebay::app
