/*
 * Checks when the router's own page can be offered as a link and what that link looks like.
 * RouterPage::isPrivateIPv4 is tested on its own first, then RouterPage::url on snapshots that
 * vary the gateways, the hotspot flag and the router's status.
 */
#include <gtest/gtest.h>

#include "model/router_page.hpp"

namespace pulsebay {
namespace {

TEST(RouterPage, PrivateIPv4) {
  const std::pair<const char*, bool> cases[] = {
      {"192.168.0.1", true},     {"10.0.0.138", true},     {"172.20.10.1", true},   {"172.16.0.1", true},
      {"172.31.255.254", true},  {"172.15.0.1", false},    {"172.32.0.1", false},   {"100.64.0.1", false},
      {"8.8.8.8", false},        {"192.169.0.1", false},   {"fe80::1", false},      {"", false},
      {"10.0.0", false},         {"10.0.0.1.5", false},    {"10.0.0.a.1", true},    {"10.0.0.256", false},
      {"10.0.0.256.1", true},    {"+10.0.0.1", true},      {"10.-0.0.1", true},     {"-1.10.0.0", false},
      {"010.0.0.1", true},       {"10..0.0.1", true},      {" 10.0.0.1", false},    {"10.0.0.1 ", false},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(RouterPage::isPrivateIPv4(address), expected) << address;
  }
}

NetworkSnapshot withGateway(std::optional<std::string> gateway, std::optional<std::string> localGateway = {}) {
  NetworkSnapshot network;
  network.primaryInterface = "eth0";
  network.link = LinkState::ethernet();
  network.gateway = std::move(gateway);
  network.localGateway = std::move(localGateway);
  return network;
}

// A router that is down gets no link, but an unknown one does. The local gateway takes precedence
// over the gateway, and a public local gateway gives no link even if the other address is private.
TEST(RouterPage, Url) {
  const auto home = withGateway("192.168.1.1");
  EXPECT_EQ(RouterPage::url(home, HopStatus::healthy), "http://192.168.1.1/");
  EXPECT_EQ(RouterPage::url(home, HopStatus::degraded), "http://192.168.1.1/");
  EXPECT_EQ(RouterPage::url(home, HopStatus::unknown), "http://192.168.1.1/");
  EXPECT_EQ(RouterPage::url(home, HopStatus::down), std::nullopt);

  auto hotspot = home;
  hotspot.isPersonalHotspot = true;
  EXPECT_EQ(RouterPage::url(hotspot, HopStatus::healthy), std::nullopt);

  EXPECT_EQ(RouterPage::url(withGateway("10.8.0.1", "192.168.1.254"), HopStatus::healthy), "http://192.168.1.254/");
  EXPECT_EQ(RouterPage::url(withGateway("192.168.1.1", "8.8.8.8"), HopStatus::healthy), std::nullopt);
  EXPECT_EQ(RouterPage::url(withGateway(std::nullopt, "10.0.0.1"), HopStatus::healthy), "http://10.0.0.1/");
  EXPECT_EQ(RouterPage::url(withGateway("fe80::1"), HopStatus::healthy), std::nullopt);
  EXPECT_EQ(RouterPage::url(withGateway(std::nullopt), HopStatus::healthy), std::nullopt);
}

TEST(RouterPage, OddAddressTextStaysTheHost) {
  // Parts that don't read as numbers are passed over by the private-address test, so the text can
  // hold more than an address; it must not turn into credentials, a port or a path of the link.
  EXPECT_EQ(RouterPage::url(withGateway("10.0.0.1.x@evil"), HopStatus::healthy), "http://10.0.0.1.x%40evil/");
  EXPECT_EQ(RouterPage::url(withGateway("10.0.0.1.2/a:b"), HopStatus::healthy), "http://10.0.0.1.2%2Fa%3Ab/");
}

}  // namespace
}  // namespace pulsebay
