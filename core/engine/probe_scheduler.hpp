#pragma once
// The engine's main loop. It runs one probe round after another with a fixed pause between them,
// follows the network reader's change stream to notice a new network at once, keeps the sample
// histories and the state of the occasional checks, and publishes every round's snapshot.
//
// The scheduler is an actor on its own strand: every field below is touched only there. The
// public operations may be called from any thread; they post to the strand. The coroutines
// (runRound, probeInternet) and apply/networkChanged must run on the strand (co_spawn them on
// executor()). A round's probes run at the same time on the underlying executor, off the strand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include "engine/interval_wait.hpp"
#include "engine/network_reading.hpp"
#include "engine/probe_endpoints.hpp"
#include "engine/probing.hpp"
#include "engine/snapshot_stream.hpp"
#include "engine/trace_recorder.hpp"
#include "model/check_results.hpp"
#include "model/engine_snapshot.hpp"
#include "model/full_lookup.hpp"
#include "model/health_policy.hpp"
#include "model/history_store.hpp"
#include "model/hop_status.hpp"

namespace pulsebay {

class ProbeScheduler : public std::enable_shared_from_this<ProbeScheduler> {
 public:
  struct Parts {
    std::shared_ptr<NetworkReading> network;
    std::shared_ptr<Probing> probes;
    HealthPolicy policy;
    std::shared_ptr<IntervalWait> wait;   // the pause between rounds, on a monotonic clock
    std::function<Date()> now;            // wall-clock time of samples, checks and trace events
    std::shared_ptr<TraceRecorder> recorder;  // none in the application
    ProbeEndpoints endpoints;
  };

  // `executor` is the engine's io_context executor; the scheduler makes its strand on it.
  static std::shared_ptr<ProbeScheduler> make(asio::any_io_executor executor, Parts parts);
  ProbeScheduler(asio::any_io_executor executor, Parts parts);

  // The one stream of snapshots for the scheduler's life; it is never finished.
  const std::shared_ptr<SnapshotStream>& snapshots() const { return stream_; }
  // The scheduler's strand.
  const asio::strand<asio::any_io_executor>& executor() const { return strand_; }

  // Starts the watcher and the loop; the first round runs at once. Nothing when already started.
  void start();
  // Ends the loop and the watcher; a round in flight is discarded. A later start() goes on with the
  // same stream and histories. The loop and the watcher hold the scheduler until they have ended.
  void stop();
  // Ends a pending wait so the next round starts at once, or, during a round, makes the next round
  // follow it without a wait.
  void probeNow();
  // Across system sleep: rounds publish nothing and record nothing; every history is in gap.
  void pause();
  void resume();
  void setSpeedTestRunning(bool running);

  // On the strand. ---------------------------------------------------------------------------
  // Applies a snapshot of the network; true when it is another network (the generation rises and
  // its histories are in gap). A new DNS server list on the same network puts only the DNS
  // history in gap and makes the uncached lookup due.
  bool apply(const NetworkSnapshot& network);
  // apply(), and on a change the "network" and "probes" trace events.
  void networkChanged(const NetworkSnapshot& network, Date at);
  // One round: absent while paused, and when the network changed, the engine paused or the
  // scheduler stopped while the probes ran.
  asio::awaitable<std::optional<EngineSnapshot>> runRound();
  // The internet hop's latency: the median of the answers of the three addresses, absent when
  // none answered.
  asio::awaitable<std::optional<double>> probeInternet();

  std::int64_t generation() const { return generation_; }
  const HistoryStore& store() const { return store_; }
  const std::optional<NetworkSnapshot>& latest() const { return latest_; }

 private:
  asio::awaitable<void> loop(std::uint64_t run);
  asio::awaitable<void> watch(std::shared_ptr<NetworkChangeStream> changes, std::uint64_t run);
  // Starts the watcher on a new change stream when it is due: at start, and after the watcher
  // failed (the reader could give no stream, or reading it threw). A reader that can't give one
  // now is asked again before the next round; the rounds read the network themselves meanwhile.
  void watchIfDue();
  // The pause between rounds; when the given wait fails, the engine's own steady clock keeps it.
  asio::awaitable<void> pauseBetweenRounds();
  void record(const TraceEvent& event);

  asio::any_io_executor executor_;
  asio::strand<asio::any_io_executor> strand_;
  const std::shared_ptr<NetworkReading> network_;
  const std::shared_ptr<Probing> probes_;
  const HealthPolicy policy_;
  const std::shared_ptr<IntervalWait> wait_;
  const std::function<Date()> now_;
  const std::shared_ptr<TraceRecorder> recorder_;
  const ProbeEndpoints endpoints_;
  const std::shared_ptr<SnapshotStream> stream_ = std::make_shared<SnapshotStream>();

  HistoryStore store_;
  std::optional<NetworkSnapshot> latest_;
  std::int64_t generation_ = 0;
  bool paused_ = false;
  CaptiveResult captive_ = CaptiveResult::unreachable;
  std::int64_t captiveGeneration_ = -1;
  std::optional<HopStatus> internetAtCaptiveCheck_;
  double captiveBackoff_ = 0;                   // seconds
  std::optional<Date> nextCaptiveRecheck_;      // absent: the distant past
  HopStatus lastInternet_ = HopStatus::unknown;
  InterceptionResult interception_ = InterceptionResult::unknown;
  std::int64_t interceptionGeneration_ = -1;
  DNSRewriteResult dnsRewrite_ = DNSRewriteResult::unknown;
  std::int64_t dnsRewriteGeneration_ = -1;
  std::optional<std::string> dnsRewriteServer_;
  FullLookup fullLookup_ = FullLookup::notYet();
  std::int64_t fullLookupGeneration_ = -1;
  std::optional<Date> nextFullLookup_;          // absent: the distant past

  bool started_ = false;                        // a loop and a watcher run
  std::uint64_t run_ = 0;                       // raised by stop(): older loops end, their rounds are discarded
  std::shared_ptr<NetworkChangeStream> changes_;  // read by the watcher
  bool watcherDue_ = false;                     // start one before the next round
  const std::shared_ptr<SteadyIntervalWait> fallbackWait_ = std::make_shared<SteadyIntervalWait>();
  std::optional<std::uint64_t> waitingRun_;     // the loop whose wait is pending
  bool probeSoon_ = false;
  bool speedTestRunning_ = false;
};

}  // namespace pulsebay
