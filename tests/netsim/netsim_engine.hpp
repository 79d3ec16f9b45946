#pragma once
// The real engine (the probe scheduler with the live probes and the system network reader) running
// inside a simulated network's client namespace, with a policy whose times are an eighth of the
// standard ones and every endpoint pointed at the simulated hosts through the endpoint settings.

#include <filesystem>
#include <memory>
#include <optional>

#include "engine/engine_host.hpp"
#include "netns/netns_fixture.hpp"
#include "platform/linux_store_state.hpp"
#include "netsim/sim_tls.hpp"

namespace pulsebay::netsim {

// The standard policy with every span scaled by `scale` (counts of samples stay).
HealthPolicy scaledPolicy(double scale);

// The scale the stories run at: a story's second stands for eight at the standard pace.
inline constexpr double kPolicyScale = 0.125;

class NetsimEngine {
 public:
  // `trust`: the certificates the interception check verifies with (by default the system's).
  // `linkDNS`: the links' own DNS servers (a tunnel's), which a reader without a bus can't learn.
  NetsimEngine(const netns_testing::TestNamespace& client, const std::filesystem::path& resolvConf,
               const std::optional<TrustFolders>& trust = std::nullopt, LinkDNSSource linkDNS = {});
  ~NetsimEngine();
  NetsimEngine(const NetsimEngine&) = delete;
  NetsimEngine& operator=(const NetsimEngine&) = delete;

  const std::shared_ptr<SnapshotStream>& snapshots() const { return host_->scheduler()->snapshots(); }
  // The policy the engine runs with.
  const HealthPolicy& policy() const { return policy_; }
  // The scheduler's network generation, read on its strand.
  std::int64_t generation() const;

 private:
  HealthPolicy policy_ = scaledPolicy(kPolicyScale);
  std::unique_ptr<EngineHost> host_;
};

}  // namespace pulsebay::netsim
