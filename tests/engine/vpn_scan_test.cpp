/*
 * Feeds made-up network services, a primary interface and a service order to a scan and compares
 * the three values it returns: the tunnel's interface, the local gateway and the physical
 * interface. A table covers the choices made from interface names, DNS and order, and a second
 * test adds the optional predicate that declares an interface a tunnel. The input is passed as
 * arguments, so the cases share nothing but the constant services.
 */
#include <gtest/gtest.h>

#include "engine/vpn_scan.hpp"

namespace pulsebay {
namespace {

using VPNScan::Result;
using VPNScan::Service;

// The order lists refer to the first field, not to the interface. The last field says whether the
// service has DNS, which a tunnel that isn't the primary needs to be chosen.
const Service wifi{"wifi", "wlan0", "198.51.100.1", true};
const Service wired{"wired", "eth0", "203.0.113.1", true};
const Service wiredNoRouter{"wired", "eth0", std::nullopt, false};
const Service tunnel3{"vpn3", "utun3", std::nullopt, true};
const Service tunnel4{"vpn4", "utun4", std::nullopt, true};
const Service wgSilent{"wg", "wg0", std::nullopt, false};
const Service wgDNS{"wg", "wg0", std::nullopt, true};

struct Case {
  const char* what;
  std::optional<std::string> primary;
  std::vector<Service> services;
  std::vector<std::string> order;
  Result expected;
};

TEST(VPNScan, Cases) {
  const Case cases[] = {
      {"no services", "en0", {}, {}, {std::nullopt, std::nullopt, "en0"}},
      {"full tunnel over wifi", "utun3", {wifi, tunnel3}, {"wifi", "vpn3"}, {"utun3", "198.51.100.1", "wlan0"}},
      {"split tunnel with DNS", "wlan0", {wifi, tunnel4}, {"wifi", "vpn4"}, {"utun4", "198.51.100.1", "wlan0"}},
      {"router comes from the first non-tunnel service that has one",
       "wlan0", {wiredNoRouter, wifi, tunnel4}, {"wired", "wifi", "vpn4"}, {"utun4", "198.51.100.1", "wlan0"}},
      {"tunnel without DNS is passed over", "wlan0", {wifi, wgSilent}, {}, {std::nullopt, std::nullopt, "wlan0"}},
      {"earlier in the order wins", "wlan0", {wifi, tunnel3, tunnel4}, {"vpn4", "vpn3", "wifi"},
       {"utun4", "198.51.100.1", "wlan0"}},
      {"unlisted tunnels keep their given order", "wlan0", {tunnel4, tunnel3, wifi}, {"wifi"},
       {"utun4", "198.51.100.1", "wlan0"}},
      {"tunnel primary without a physical service", "utun3", {tunnel3}, {}, {"utun3", std::nullopt, std::nullopt}},
      {"unlisted service sorts after listed ones even when given first",
       "utun3", {wired, wifi, tunnel3}, {"wifi"}, {"utun3", "198.51.100.1", "wlan0"}},
      {"physical service without a router leaves the local gateway absent",
       "utun3", {wiredNoRouter, tunnel3}, {}, {"utun3", std::nullopt, "eth0"}},
      {"no primary: the tunnel comes from the services", std::nullopt, {wifi, wgDNS}, {},
       {"wg0", "198.51.100.1", std::nullopt}},
      {"no primary and no tunnel", std::nullopt, {wifi}, {}, {std::nullopt, std::nullopt, std::nullopt}},
      {"service without an interface is ignored", "utun3", {Service{"x", std::nullopt, "192.0.2.1", true}, wifi},
       {}, {"utun3", "198.51.100.1", "wlan0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VPNScan::scan(c.primary, c.services, c.order), c.expected) << c.what;
  }
}

TEST(VPNScan, LinkKindMakesATunnelWhoseNameDoesNotTell) {
  const Service office{"office", "corp0", std::nullopt, true};
  // Judged by name, corp0 is a physical primary, so no gateway is reported although wifi has a
  // router.
  const auto byName = VPNScan::scan("corp0", {wifi, office}, {});
  EXPECT_EQ(byName, (Result{std::nullopt, std::nullopt, "corp0"}));

  const auto byKind =
      VPNScan::scan("corp0", {wifi, office}, {}, [](const std::string& name) { return name == "corp0"; });
  EXPECT_EQ(byKind, (Result{"corp0", "198.51.100.1", "wlan0"}));
}

}  // namespace
}  // namespace pulsebay
