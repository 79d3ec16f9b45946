/*
 * Pins when two network snapshots count as different networks, and the texts shown for a link.
 * Each test starts from the same Wi-Fi snapshot and changes a few fields, so a result can be
 * traced to that change. The last test covers the small helpers around it: tunnel interface names,
 * band texts, hop orders and raw names.
 */
#include <gtest/gtest.h>

#include "model/hop_id.hpp"
#include "model/network_snapshot.hpp"

namespace pulsebay {
namespace {

// The baseline for the tests. The VPN interface, local gateway and link name are not set here, so
// the cases that set them add something new.
NetworkSnapshot wifiSnapshot(std::string ssid = "Home", int rssi = -50) {
  NetworkSnapshot s;
  s.primaryInterface = "wlan0";
  WiFiInfo info;
  info.ssid = std::move(ssid);
  info.rssi = rssi;
  s.link = LinkState::wifi(info);
  s.gateway = "198.51.100.1";
  s.routerMAC = "aa:bb:cc:dd:ee:ff";
  s.dnsServers = {"198.51.100.1"};
  return s;
}

// The network is different when the primary interface, router address, VPN interface, gateway or
// local gateway changes, a value that disappears included, or when the link goes down. Signal,
// network name, DNS servers and even the kind of link do not matter while those stay the same.
TEST(NetworkSnapshot, NetworkChangeRules) {
  const auto base = wifiSnapshot();
  struct Case {
    const char* what;
    std::function<void(NetworkSnapshot&)> change;
    bool different;
  } cases[] = {
      {"same", [](NetworkSnapshot&) {}, false},
      {"ssid and signal", [](NetworkSnapshot& s) { s.link = wifiSnapshot("Other", -80).link; }, false},
      {"dns list", [](NetworkSnapshot& s) { s.dnsServers = {"203.0.113.9"}; }, false},
      {"hotspot, tunnel flag, link name",
       [](NetworkSnapshot& s) {
         s.isPersonalHotspot = true;
         s.vpnTunnelUp = false;
         s.linkName = "x";
       },
       false},
      {"router mac", [](NetworkSnapshot& s) { s.routerMAC = "11:22:33:44:55:66"; }, true},
      {"router mac gone", [](NetworkSnapshot& s) { s.routerMAC.reset(); }, true},
      {"vpn", [](NetworkSnapshot& s) { s.vpnInterface = "wg0"; }, true},
      {"gateway", [](NetworkSnapshot& s) { s.gateway = "198.51.100.2"; }, true},
      {"gateway gone", [](NetworkSnapshot& s) { s.gateway.reset(); }, true},
      {"local gateway", [](NetworkSnapshot& s) { s.localGateway = "198.51.100.1"; }, true},
      {"link down", [](NetworkSnapshot& s) { s.link = LinkState::down(); }, true},
      {"wifi to ethernet", [](NetworkSnapshot& s) { s.link = LinkState::ethernet(); }, false},
      {"no primary", [](NetworkSnapshot& s) { s.primaryInterface.reset(); }, true},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row keeps one change from leaking into the next.
    auto changed = base;
    c.change(changed);
    EXPECT_EQ(changed.isDifferentNetwork(base), c.different) << c.what;
  }
  // Without an earlier snapshot to compare with, the network counts as different.
  EXPECT_TRUE(base.isDifferentNetwork(std::optional<NetworkSnapshot>{}));

  // Two snapshots without a key are not different by that alone. Leaving the down state still is a
  // change, as checked below, in the opposite direction to the table.
  NetworkSnapshot a, b;  // no primary interface, equal otherwise
  EXPECT_FALSE(a.key());
  EXPECT_FALSE(a.isDifferentNetwork(b));
  a.link = LinkState::down();
  b.link = LinkState::ethernet();
  EXPECT_TRUE(b.isDifferentNetwork(a));
}

TEST(NetworkSnapshot, KeyAndVPNPrimary) {
  auto s = wifiSnapshot();
  EXPECT_EQ(s.key(), (NetworkKey{"wlan0", "aa:bb:cc:dd:ee:ff", std::nullopt}));
  EXPECT_FALSE(s.isVPNPrimary());
  // The VPN is primary when its interface is the primary one. An unset VPN interface is not.
  s.vpnInterface = "wlan0";
  EXPECT_TRUE(s.isVPNPrimary());
}

// The title joins a name and a kind, and the hotspot text takes the place of the kind: "Home ·
// Wi‑Fi" becomes "Home · Personal hotspot". For Ethernet the link name goes into the detail
// instead, and into the title only with a hotspot. A link name that merely repeats "Ethernet"
// gives "Cable" in the detail, and a link that is down ignores the name.
TEST(NetworkSnapshot, LinkTitleLabelAndDetail) {
  // These are the non-breaking hyphen and the middle dot. An ordinary hyphen looks much the same
  // but would not compare equal.
  const std::string wifi = "Wi\u2011Fi", dot = " \u00B7 ";
  struct Case {
    LinkState link;
    bool hotspot;
    std::optional<std::string> linkName;
    std::string title, label, detail;
  } cases[] = {
      {wifiSnapshot().link, false, {}, "Home" + dot + wifi, wifi, "wlan0"},
      {wifiSnapshot().link, true, {}, "Home" + dot + "Personal hotspot", wifi, "wlan0"},
      {LinkState::wifi(WiFiInfo{}), false, {}, wifi, wifi, "wlan0"},
      {LinkState::wifi(WiFiInfo{}), true, {}, "Personal hotspot", wifi, "wlan0"},
      {LinkState::other("usb0"), false, {}, "usb0", "usb0", "usb0"},
      {LinkState::other("usb0"), true, "Phone", "Phone" + dot + "Personal hotspot", "Phone", "usb0"},
      {LinkState::down(), false, "Dock", "No network", "No network", "Not connected"},
      {LinkState::down(), true, {}, "No network" + dot + "Personal hotspot", "No network", "Not connected"},
      {LinkState::ethernet(), false, {}, "Ethernet", "Ethernet", "Cable" + dot + "wlan0"},
      {LinkState::ethernet(), false, "Ethernet", "Ethernet", "Ethernet", "Cable" + dot + "wlan0"},
      {LinkState::ethernet(), false, "USB LAN", "Ethernet", "Ethernet", "USB LAN" + dot + "wlan0"},
      {LinkState::ethernet(), true, "USB LAN", "USB LAN" + dot + "Personal hotspot", "Ethernet",
       "USB LAN" + dot + "wlan0"},
  };
  for (const auto& c : cases) {
    auto s = wifiSnapshot();
    s.link = c.link;
    s.isPersonalHotspot = c.hotspot;
    s.linkName = c.linkName;
    EXPECT_EQ(s.linkTitle(), c.title);
    EXPECT_EQ(s.linkLabel(), c.label);
    EXPECT_EQ(s.connectionDetail(), c.detail);
  }
  auto s = wifiSnapshot();
  // A link interface, when set, is shown in place of the primary interface wlan0.
  s.linkInterface = "wlp2s0";
  EXPECT_EQ(s.connectionDetail(), "wlp2s0");
}

TEST(NetworkModel, TunnelNamesBandTextAndHopOrders) {
  for (const char* name : {"utun3", "ipsec0", "ppp0", "tun0", "tap1", "wg0", "vti0", "xfrm1", "tailscale0"}) {
    EXPECT_TRUE(isTunnelInterfaceName(std::optional<std::string>(name))) << name;
  }
  // Upper case does not match, and neither does an empty or missing name.
  for (const char* name : {"en0", "", "UTUN3", "eth0", "wlan0"}) {
    EXPECT_FALSE(isTunnelInterfaceName(std::optional<std::string>(name))) << name;
  }
  EXPECT_FALSE(isTunnelInterfaceName(std::optional<std::string>{}));

  WiFiInfo info;
  // The text depends on the band: a channel alone gives nothing, while a band without a channel
  // gives the band alone.
  EXPECT_FALSE(info.bandText());
  info.channel = 36;
  EXPECT_FALSE(info.bandText());
  info.band = WiFiBand::ghz6;
  info.channel = 37;
  EXPECT_EQ(info.bandText(), "6 GHz, ch 37");
  info.band = WiFiBand::ghz2point4;
  info.channel.reset();
  EXPECT_EQ(info.bandText(), "2.4 GHz");
  // Two weak values are equal only if their names are equal too.
  EXPECT_NE(WiFiSecurity::weak("WEP"), WiFiSecurity::weak("WPA"));
  EXPECT_EQ(WiFiSecurity::weak("WEP"), WiFiSecurity::weak("WEP"));

  EXPECT_EQ(hopOrder(true).size(), 5u);
  EXPECT_EQ(hopOrder(false), (std::vector<HopID>{HopID::link, HopID::router, HopID::dns, HopID::internet}));
  EXPECT_EQ(title(HopID::dns), "DNS");
  EXPECT_EQ(sentenceName(HopID::vpn), "VPN");
  EXPECT_EQ(sentenceName(HopID::internet), "internet");
  // Raw names are matched by case, so the displayed "VPN" is not a raw name.
  EXPECT_EQ(fromRawValue<HopID>("vpn"), HopID::vpn);
  EXPECT_FALSE(fromRawValue<HopID>("VPN"));
}

}  // namespace
}  // namespace pulsebay
