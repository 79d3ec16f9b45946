#pragma once
// An engine the test drives by hand: it publishes the snapshots it is given, records what it is
// asked, and answers public-address lookups when the test says so. Its calls come back on a thread
// of its own, as the real engine's do.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controllers/engine.hpp"

namespace pulsebay::app::test {

class FakeEngine final : public Engine {
 public:
  struct Lookup {
    std::chrono::steady_clock::duration timeout;
    PublicIPDone done;
  };

  const std::shared_ptr<SnapshotStream>& snapshots() const override { return stream_; }
  void start() override { ++starts; }
  void probeNow() override { ++probes; }
  void setSpeedTestRunning(bool running) override { record(running ? "speedTest on" : "speedTest off"); }
  void pause(std::function<void()> done) override {
    record("pause");
    offThread(std::move(done));
  }
  void resume(std::function<void()> done) override {
    record("resume");
    offThread(std::move(done));
  }
  void fetchPublicIP(std::chrono::steady_clock::duration timeout, PublicIPDone done) override {
    std::lock_guard lock(mutex_);
    lookups_.push_back({timeout, std::move(done)});
  }

  // Publishes a snapshot from another thread, as the engine does.
  void publish(EngineSnapshot snapshot) {
    std::thread([stream = stream_, snapshot = std::move(snapshot)]() mutable { stream->put(std::move(snapshot)); })
        .join();
  }
  std::size_t lookupCount() {
    std::lock_guard lock(mutex_);
    return lookups_.size();
  }
  // Answers lookup `index` from another thread.
  void answer(std::size_t index, std::optional<PublicIP::Answer> answer) {
    PublicIPDone done;
    {
      std::lock_guard lock(mutex_);
      done = lookups_.at(index).done;
    }
    std::thread([done, answer] { done(answer); }).join();
  }
  std::chrono::steady_clock::duration lookupTimeout(std::size_t index) {
    std::lock_guard lock(mutex_);
    return lookups_.at(index).timeout;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::atomic<int> starts{0};
  std::atomic<int> probes{0};

 private:
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // In order, each on a thread of its own, as the engine's strand runs them.
  void offThread(std::function<void()> done) {
    if (done) std::thread(std::move(done)).join();
  }

  std::shared_ptr<SnapshotStream> stream_ = std::make_shared<SnapshotStream>();
  std::mutex mutex_;
  std::vector<Lookup> lookups_;
  std::vector<std::string> calls_;
};

}  // namespace pulsebay::app::test
