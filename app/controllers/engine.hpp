#pragma once
// The application's view of the probing engine: start it, steer it, read its snapshots and ask it
// for the public address. The program runs the real engine on threads of its own (LiveEngine); tests
// give one whose snapshots and lookups they drive by hand.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "engine/public_ip.hpp"
#include "engine/snapshot_stream.hpp"

namespace pulsebay::app {

class Engine {
 public:
  using PublicIPDone = std::function<void(std::optional<PublicIP::Answer>)>;

  virtual ~Engine() = default;

  // The one stream of snapshots; its wake callback runs on an engine thread.
  virtual const std::shared_ptr<SnapshotStream>& snapshots() const = 0;
  virtual void start() = 0;
  virtual void probeNow() = 0;
  virtual void setSpeedTestRunning(bool running) = 0;
  // Pause and resume reach the engine in the order they are asked. `done` runs on an engine thread
  // once the engine has taken the request.
  virtual void pause(std::function<void()> done) = 0;
  virtual void resume(std::function<void()> done) = 0;
  // Looks the public address up within `timeout`; `done` runs once, on an engine thread, with
  // nothing on any failure.
  virtual void fetchPublicIP(std::chrono::steady_clock::duration timeout, PublicIPDone done) = 0;
};

}  // namespace pulsebay::app
