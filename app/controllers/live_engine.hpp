#pragma once
// The real engine as the program runs it: the probe scheduler on an io_context of its own thread,
// the system network reader on a second thread (its reads may block for a moment), and the probes'
// blocking web work (captive portal, TLS, public address) on a small pool. Every outside address
// comes from the endpoint settings.

#include <memory>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "controllers/engine.hpp"
#include "engine/endpoint_settings.hpp"
#include "engine/live_probes.hpp"
#include "engine/probe_scheduler.hpp"
#include "engine/system_network_reader.hpp"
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

  const std::shared_ptr<SnapshotStream>& snapshots() const override { return scheduler_->snapshots(); }
  void start() override;
  void probeNow() override;
  void setSpeedTestRunning(bool running) override;
  void pause(std::function<void()> done) override;
  void resume(std::function<void()> done) override;
  void fetchPublicIP(std::chrono::steady_clock::duration timeout, PublicIPDone done) override;

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::io_context readerIo_;
  asio::executor_work_guard<asio::io_context::executor_type> readerWork_;
  asio::thread_pool workers_{2};
  PublicIP publicIP_;
  std::shared_ptr<LiveProbes> probes_;
  std::shared_ptr<SystemNetworkReader> reader_;
  std::shared_ptr<ProbeScheduler> scheduler_;
  std::vector<std::thread> threads_;
};

}  // namespace pulsebay::app
