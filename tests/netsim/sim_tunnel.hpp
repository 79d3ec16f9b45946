#pragma once
// A VPN tunnel of the simulated network: a tun device in the client namespace and one in the
// router namespace, with the packets carried between the two by a thread of the test (which can
// stall the tunnel or drop a share of what it carries). The client routes all its traffic into the
// tunnel the way full-tunnel VPNs do (0.0.0.0/1 and 128.0.0.0/1 over the default route, which stays
// for the local network), from the tunnel's own address; the router forwards what comes out to the
// internet. Closing the devices (the object's end) takes them and their routes away.

#include <atomic>
#include <string>
#include <thread>

#include "netns/netns_fixture.hpp"

namespace pulsebay::netsim {

inline constexpr const char* kTunnelAddress = "203.0.113.130";

class SimTunnel {
 public:
  // Brings the tunnel up between the two namespaces; false with the reason when it can't.
  bool start(const netns_testing::TestNamespace& client, const netns_testing::TestNamespace& router,
             const std::string& clientDevice, const std::string& routerDevice, std::string& whyNot);
  ~SimTunnel();

  // From now on, carry nothing (`stalled`) or drop this share of the packets.
  void set(bool stalled, double loss);

 private:
  void carry();

  int fds_[2] = {-1, -1};  // client side, router side
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> stalled_{false};
  std::atomic<double> loss_{0};
  std::thread thread_;
};

}  // namespace pulsebay::netsim
