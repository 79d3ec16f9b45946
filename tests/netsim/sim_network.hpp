#pragma once
// The simulated network a scenario describes, in namespaces of its own:
//
//   client 198.51.100.2 ── router 198.51.100.1 (and .254) | 203.0.113.1 ── internet 203.0.113.2
//                                                                  hosts .11 .12 .13, DNS .53 .54, web .80
//                                                                  (port 80, and 443 when the story has TLS)
//
// The client namespace is where the engine runs: one veth up, a default route via the router, ping
// sockets open to every group, and a resolv.conf of its own in a private folder (never the
// machine's file). The router forwards between the two networks and answers pings and TCP port 80;
// the internet namespace holds the three ping hosts, the DNS responder and the web server. Silence
// and loss are nftables rules inside the router and internet namespaces, rebuilt whenever a
// phase changes (loss to the router and loss through it are separate rules); loss is decided per
// 100 ms slot, so the probes a round sends together share one fate, the way a lossy path drops a
// burst. Everything is removed with the object, also when the
// process is interrupted (SIGINT, SIGTERM); namespaces and folders of a process that died
// otherwise are removed by the next run.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "netns/netns_fixture.hpp"
#include "netsim/scenario.hpp"
#include "netsim/sim_servers.hpp"
#include "netsim/sim_tls.hpp"
#include "netsim/sim_tunnel.hpp"
#include "platform/linux_store_state.hpp"

namespace pulsebay::netsim {

inline constexpr const char* kRouterAddress = "198.51.100.1";
inline constexpr const char* kSecondRouterAddress = "198.51.100.254";
inline constexpr const char* kDNSAddress = "203.0.113.53";
inline constexpr const char* kSecondDNSAddress = "203.0.113.54";
inline constexpr const char* kWebAddress = "203.0.113.80";
inline constexpr const char* kInternetHosts[3] = {"203.0.113.11", "203.0.113.12", "203.0.113.13"};
inline constexpr const char* kDNSHopName = "www.netsim.test";
inline constexpr const char* kCheckHost = "check.netsim.test";
inline constexpr const char* kCheckAnswer = "203.0.113.10";
inline constexpr const char* kEmptyZone = "nowhere.netsim.test";
inline constexpr const char* kUncachedZone = "uncached.netsim.test";

class SimNetwork {
 public:
  // The network of `scenario` at its start, or null with the reason (not root, no namespaces).
  static std::unique_ptr<SimNetwork> create(const Scenario& scenario, std::string& whyNot);
  ~SimNetwork();

  // Brings the network to the state `seconds` after the start: phases in force, events due.
  void advance(double seconds);

  const netns_testing::TestNamespace& client() const { return *client_; }
  const std::filesystem::path& resolvConf() const { return resolvConf_; }
  // The certificates of the HTTPS test host, when the story has one.
  std::optional<TrustFolders> trustFolders() const;
  // The DNS servers the story's tunnel gives its link, by interface name, while it is up (asked
  // from the engine's reader thread).
  LinkDNSServers linkDNS() const;
  // What the driver did, for a failing expectation's report.
  const std::vector<std::string>& actions() const { return actions_; }

 private:
  explicit SimNetwork(const Scenario& scenario) : scenario_(scenario) {}
  bool build(std::string& whyNot);
  void writeResolvConf(const std::vector<std::string>& servers);
  void setLinkDNS(const std::string& device, const std::vector<std::string>& servers);
  bool inLossySlot(double seconds, double loss, int salt);

  const Scenario& scenario_;
  std::unique_ptr<netns_testing::TestNamespace> client_;
  std::unique_ptr<netns_testing::TestNamespace> router_;
  std::unique_ptr<netns_testing::TestNamespace> internet_;
  std::string clientLink_;
  std::string routerClientSide_;
  std::string gateway_ = kRouterAddress;
  std::filesystem::path folder_;
  std::filesystem::path resolvConf_;
  SimServers servers_;
  std::unique_ptr<SimTLS> tls_;
  std::unique_ptr<SimTunnel> tunnel_;
  mutable std::mutex linkDNSLock_;
  LinkDNSServers linkDNS_;
  std::string base_;  // the start of this run's device names
  std::string routerRules_;    // as loaded
  std::string internetRules_;
  std::size_t dnsPhase_ = static_cast<std::size_t>(-1);
  std::size_t secondDNSPhase_ = static_cast<std::size_t>(-1);
  std::size_t portalPhase_ = static_cast<std::size_t>(-1);
  std::size_t nextEvent_ = 0;
  std::vector<std::string> actions_;
};

}  // namespace pulsebay::netsim
