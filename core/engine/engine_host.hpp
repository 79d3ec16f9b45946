#pragma once
// The engine as a program runs it: the probe scheduler on an io_context of its own thread, the
// system network reader on a second (its reads may block for a moment), and the probes' blocking
// web work on a small pool. Built from the live probes' options, the reader's sources, a policy and
// the round's endpoints; the application and the simulated networks both run it.

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include "engine/live_probes.hpp"
#include "engine/probe_endpoints.hpp"
#include "engine/probe_scheduler.hpp"
#include "engine/system_network_reader.hpp"
#include "model/health_policy.hpp"
#include "platform/linux_network_state.hpp"

namespace pulsebay {

class EngineHost {
 public:
  struct Options {
    LiveProbes::Options probes;
    LinuxNetworkState::Options reader;
    HealthPolicy policy = HealthPolicy::standard();
    ProbeEndpoints round;
    // How long stopping waits for the round in flight (its probes end within their time limits).
    std::chrono::steady_clock::duration stopWait = std::chrono::seconds(6);
  };

  // Builds the engine and starts its threads (in the network namespace of the calling thread);
  // nothing is probed before start().
  explicit EngineHost(Options options);
  // Stops the scheduler, waits (up to `stopWait`) for its round in flight, and joins the threads.
  ~EngineHost();
  EngineHost(const EngineHost&) = delete;
  EngineHost& operator=(const EngineHost&) = delete;

  void start() { scheduler_->start(); }
  const std::shared_ptr<ProbeScheduler>& scheduler() const { return scheduler_; }
  // The engine thread's loop, for work that belongs beside the scheduler.
  asio::io_context& io() { return io_; }
  // The pool of blocking web work.
  asio::any_io_executor workers() { return workers_.get_executor(); }

 private:
  std::chrono::steady_clock::duration stopWait_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::io_context readerIo_;
  asio::executor_work_guard<asio::io_context::executor_type> readerWork_;
  asio::thread_pool workers_{2};
  std::shared_ptr<LiveProbes> probes_;
  std::shared_ptr<SystemNetworkReader> reader_;
  std::shared_ptr<ProbeScheduler> scheduler_;
  std::vector<std::thread> threads_;
};

}  // namespace pulsebay
