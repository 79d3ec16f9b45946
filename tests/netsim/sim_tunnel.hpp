#pragma once
// A VPN tunnel of the simulated network: a tun device in the client namespace and one in the
// router namespace, with the packets carried between the two by a thread of the test (which can
// stall the tunnel, slow it or drop a share of what it carries). A full tunnel takes all the
// client's traffic the way full-tunnel VPNs do (0.0.0.0/1 and 128.0.0.0/1 over the default route,
// which stays for the local network), from the tunnel's own address; a split tunnel takes only the
// VPN's own network (kTunnelNetwork), and everything else keeps going past it. The router forwards
// what comes out to the internet. Closing the devices (the object's end) takes them and their
// routes away.

#include <atomic>
#include <string>
#include <thread>

#include "netns/netns_fixture.hpp"

namespace pulsebay::netsim {

inline constexpr const char* kTunnelAddress = "203.0.113.130";
inline constexpr const char* kTunnelNetwork = "203.0.113.144/28";  // behind a split tunnel

class SimTunnel {
 public:
  // Brings the tunnel up between the two namespaces; false with the reason when it can't.
  bool start(const netns_testing::TestNamespace& client, const netns_testing::TestNamespace& router,
             const std::string& clientDevice, const std::string& routerDevice, bool split, std::string& whyNot);
  ~SimTunnel();

  // From now on, carry nothing (`stalled`), or drop this share of the packets and hold the others
  // `delayMs` before passing them on (in the order they came).
  void set(bool stalled, double loss, double delayMs);

 private:
  void carry();

  int fds_[2] = {-1, -1};  // client side, router side
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> stalled_{false};
  std::atomic<double> loss_{0};
  std::atomic<double> delayMs_{0};
  std::thread thread_;
};

}  // namespace pulsebay::netsim
