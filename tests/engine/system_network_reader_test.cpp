/*
 * Runs the network reader against fakes of its five sources and checks the snapshots it builds and
 * publishes. Everything happens on one thread: a test edits the fakes directly, posts a notice to
 * the reader's queue when the reader has to hear of the edit, and polls the loop until nothing is
 * ready. Snapshots are seen either by asking for the current one or by following a change stream.
 * Counters in the fakes tell whether the reader answered from what it had kept or read its sources
 * again.
 */
#include <functional>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "engine/fake_network_platform.hpp"
#include "engine/system_network_reader.hpp"

namespace pulsebay {
namespace {

// Raw readings as the adapter gives them. ReadsTheWiFiNetwork expects them converted: the band and
// width enums become 5 GHz and 80 MHz, and the security number becomes WPA2.
WiFiInterfaceState homeWiFi() {
  WiFiInterfaceState wifi;
  wifi.powered = true;
  wifi.ssid = "Home";
  wifi.rssi = -52;
  wifi.noise = -91;
  wifi.txRateMbps = 866.7;
  wifi.channel = WiFiChannel{36, WiFiChannelBand::ghz5, WiFiChannelWidth::mhz80};
  wifi.security = static_cast<std::uint32_t>(WiFiSecurityMode::wpa2Personal);
  wifi.bssid = "02:00:5e:10:00:01";
  return wifi;
}

// One wireless service, "wlan0", primary, with its router in the neighbour table.
StoreState homeState() {
  // The id "home-uuid" joins the primary entry, the service, its DNS servers and the service
  // order, so a test that changes one of them has to keep the others in step.
  StoreState state;
  state.globalIPv4 = StoreState::GlobalIPv4{"wlan0", "home-uuid", "198.51.100.1"};
  state.globalDNS = std::vector<std::string>{"198.51.100.1"};
  state.services = {{"home-uuid", "wlan0", "198.51.100.1"}};
  state.serviceDNS["home-uuid"] = {"198.51.100.1"};
  state.serviceOrder = {"home-uuid"};
  return state;
}

// The fakes are handed to the reader as unique pointers. The plain pointers kept here let a test
// edit them afterwards, and are good only as long as the new owner keeps the fakes.
class ReaderTest : public testing::Test {
 protected:
  ReaderTest() {
    auto store = std::make_unique<fake::Store>();
    auto path = std::make_unique<fake::PathMonitor>();
    auto wifi = std::make_unique<fake::WiFiClient>();
    auto routers = std::make_unique<fake::RouterAddresses>();
    auto interfaces = std::make_unique<fake::Interfaces>();
    // The plain pointers have to be taken before the moves into make() below, which leave the
    // unique pointers empty.
    store_ = store.get();
    path_ = path.get();
    wifi_ = wifi.get();
    routers_ = routers.get();
    interfaces_ = interfaces.get();
    store_->state = homeState();
    wifi_->interfaces["wlan0"] = homeWiFi();
    routers_->table[{"wlan0", "198.51.100.1"}] = "02:00:5e:00:00:01";
    reader_ = SystemNetworkReader::make(asio::make_strand(io_.get_executor()),
                                        {std::move(store), std::move(path), std::move(wifi), std::move(routers),
                                         std::move(interfaces)});
    // Runs whatever making the reader left ready on the loop, so that a test body starts from a
    // settled state.
    io_.poll();
  }

  ~ReaderTest() override {
    // Ends the readers of open streams, so that nothing waits when the loop goes.
    for (auto& stream : followed_) stream->close();
    // Lets the coroutines started by follow() resume, get no further snapshot and return while the
    // loop still exists.
    settle();
  }

  // Starts one read and polls it to its end. The read may need nothing but the loop: if it were
  // still waiting after the poll, the check would fail, and the empty snapshot returned lets the
  // test go on to its other checks.
  NetworkSnapshot current() {
    std::optional<NetworkSnapshot> result;
    asio::co_spawn(io_, reader_->current(), [&](std::exception_ptr, NetworkSnapshot s) { result = std::move(s); });
    io_.restart();
    io_.poll();
    EXPECT_TRUE(result.has_value());
    return result.value_or(NetworkSnapshot{});
  }

  // Collects what a change stream delivers.
  std::shared_ptr<std::vector<NetworkSnapshot>> follow(const std::shared_ptr<NetworkChangeStream>& stream) {
    // Kept so that the destructor can close it.
    followed_.push_back(stream);
    auto seen = std::make_shared<std::vector<NetworkSnapshot>>();
    // co_spawn gets the lambda itself rather than the awaitable it returns, so the captured stream
    // and vector live as long as the coroutine does.
    asio::co_spawn(
        io_,
        [stream, seen]() -> asio::awaitable<void> {
          while (auto snapshot = co_await stream->next()) seen->push_back(std::move(*snapshot));
        },
        asio::detached);
    // The stream's first snapshot is collected here, so a caller can count on it as soon as this
    // returns.
    settle();
    return seen;
  }

  // Delivers the notice on the reader's own queue, as posted work. When this returns, the notice
  // has been handled and the followers have collected whatever it published.
  void storeChanged() {
    asio::post(reader_->queue(), [this] { store_->notify(); });
    settle();
  }
  // The path is copied into the handler, which runs after this call has set it up. Like
  // storeChanged(), this counts as a change notice and makes the reader drop what it had kept.
  void pathChanged(NetworkPath path) {
    asio::post(reader_->queue(), [this, path] { path_->deliver(path); });
    settle();
  }
  void settle() {
    // A poll that runs out of work leaves the loop stopped, and a stopped loop runs nothing until
    // it is restarted.
    io_.restart();
    io_.poll();
  }

  // Declared first so that it is destroyed last, after the reader and the streams that work on it.
  asio::io_context io_;
  fake::Store* store_;
  fake::PathMonitor* path_;
  fake::WiFiClient* wifi_;
  fake::RouterAddresses* routers_;
  fake::Interfaces* interfaces_;
  std::shared_ptr<SystemNetworkReader> reader_;
  std::vector<std::shared_ptr<NetworkChangeStream>> followed_;
};

TEST_F(ReaderTest, ReadsTheWiFiNetwork) {
  // An address that appears in no other list shows that manualDNSServers comes from the service's
  // setup and isn't mixed with the servers in use.
  store_->state.setupDNS["home-uuid"] = {"203.0.113.53"};
  interfaces_->displayNames["wlan0"] = "Wireless 8265";
  const auto snapshot = current();
  EXPECT_EQ(snapshot.primaryInterface, "wlan0");
  EXPECT_EQ(snapshot.gateway, "198.51.100.1");
  EXPECT_EQ(snapshot.dnsServers, std::vector<std::string>{"198.51.100.1"});
  EXPECT_EQ(snapshot.manualDNSServers, std::vector<std::string>{"203.0.113.53"});
  EXPECT_EQ(snapshot.ownDNSServers, std::vector<std::string>{"198.51.100.1"});
  EXPECT_EQ(snapshot.routerMAC, "02:00:5e:00:00:01");
  EXPECT_EQ(snapshot.linkName, "Wireless 8265");
  EXPECT_FALSE(snapshot.vpnInterface.has_value());
  // True although there is no tunnel: false is kept for a tunnel that is configured but has no
  // interface, as in VanishedTunnelIsDown. The link interface below is empty because the primary
  // is itself the link.
  EXPECT_TRUE(snapshot.vpnTunnelUp);
  EXPECT_FALSE(snapshot.linkInterface.has_value());
  ASSERT_TRUE(snapshot.link.isWiFi());
  const WiFiInfo& info = *snapshot.link.wifiInfo();
  EXPECT_EQ(info.ssid, "Home");
  EXPECT_EQ(info.rssi, -52);
  EXPECT_EQ(info.noise, -91);
  EXPECT_EQ(info.txRateMbps, 866.7);
  EXPECT_EQ(info.band, WiFiBand::ghz5);
  EXPECT_EQ(info.channel, 36);
  EXPECT_EQ(info.channelWidthMHz, 80);
  EXPECT_EQ(info.security, WiFiSecurity::wpa2());
  EXPECT_EQ(info.bssid, "02:00:5e:10:00:01");
}

TEST_F(ReaderTest, NothingKnown) {
  store_->state = StoreState{};
  pathChanged(NetworkPath{true, {}});  // even a metered path is no hotspot without a link
  EXPECT_EQ(current(), NetworkSnapshot::empty());
}

// The service still lists its router, yet the gateway stays empty: it comes from the global IPv4
// entry. The router's hardware address is then left out as well.
TEST_F(ReaderTest, PrimaryFromIPv6AloneHasNoGateway) {
  store_->state.globalIPv4.reset();
  store_->state.globalIPv6 = StoreState::GlobalIPv6{"wlan0"};
  const auto snapshot = current();
  EXPECT_EQ(snapshot.primaryInterface, "wlan0");
  EXPECT_FALSE(snapshot.gateway.has_value());
  EXPECT_FALSE(snapshot.routerMAC.has_value());
  EXPECT_TRUE(snapshot.manualDNSServers.empty());
}

// Powered Wi-Fi wins over the path. A powered-off adapter falls back on the type the path gives
// for that same name, and a name the path doesn't list becomes "other" with the interface's name.
TEST_F(ReaderTest, LinkKinds) {
  // The service and the usual Wi-Fi entry stay under "wlan0", so a link found for "eth0" can come
  // only from what a case sets up.
  store_->state.globalIPv4->primaryInterface = "eth0";
  const struct {
    const char* what;
    std::optional<WiFiInterfaceState> wifi;
    std::optional<NetworkPath> path;
    LinkState expected;
  } cases[] = {
      {"powered Wi-Fi", homeWiFi(), std::nullopt, LinkState::wifi(wifiInfo(homeWiFi()))},
      {"powered-off Wi-Fi listed as wired", WiFiInterfaceState{}, NetworkPath{false, {{"eth0", PathInterfaceType::wiredEthernet}}},
       LinkState::ethernet()},
      {"powered-off Wi-Fi not listed", WiFiInterfaceState{}, NetworkPath{false, {{"wlan0", PathInterfaceType::wiredEthernet}}},
       LinkState::other("eth0")},
      {"no path yet", std::nullopt, std::nullopt, LinkState::other("eth0")},
      {"first entry of that name decides", std::nullopt,
       NetworkPath{false, {{"eth0", PathInterfaceType::other}, {"eth0", PathInterfaceType::wiredEthernet}}},
       LinkState::other("eth0")},
  };
  for (const auto& c : cases) {
    wifi_->interfaces.clear();
    if (c.wifi) wifi_->interfaces["eth0"] = *c.wifi;
    if (c.path) pathChanged(*c.path);
    EXPECT_EQ(current().link, c.expected) << c.what;
  }
}

// Keyed by the raw number, as WiFiInterfaceState stores it. Several numbers share a result, such
// as 3, 4 and 5 for WPA2, and numbers past 15 give unknown rather than an error.
TEST(WiFiDetails, SecurityTable) {
  const std::pair<std::uint32_t, WiFiSecurity> cases[] = {
      {0, WiFiSecurity::open()},          {1, WiFiSecurity::weak("WEP")},  {2, WiFiSecurity::weak("WPA")},
      {3, WiFiSecurity::wpa2()},          {4, WiFiSecurity::wpa2()},       {5, WiFiSecurity::wpa2()},
      {6, WiFiSecurity::weak("WEP")},     {7, WiFiSecurity::weak("WPA")},  {8, WiFiSecurity::enterprise()},
      {9, WiFiSecurity::enterprise()},    {10, WiFiSecurity::enterprise()}, {11, WiFiSecurity::wpa3()},
      {12, WiFiSecurity::enterprise()},   {13, WiFiSecurity::wpa3()},      {14, WiFiSecurity::enhancedOpen()},
      {15, WiFiSecurity::enhancedOpen()}, {16, WiFiSecurity::unknown()},   {0xFFFFFFFFu, WiFiSecurity::unknown()},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(wifiSecurity(value), expected) << value;
}

// Channel number 0 with unknown band and width leaves all three fields empty, just like no channel
// at all. Otherwise each field is converted by itself: channel 6 with width "other" keeps its band
// and loses only the width.
TEST(WiFiDetails, ChannelEdges) {
  WiFiInterfaceState state;
  state.channel = WiFiChannel{0, WiFiChannelBand::unknown, WiFiChannelWidth::unknown};
  auto info = wifiInfo(state);
  EXPECT_FALSE(info.channel || info.band || info.channelWidthMHz);

  state.channel = WiFiChannel{37, WiFiChannelBand::ghz6, WiFiChannelWidth::mhz160};
  info = wifiInfo(state);
  EXPECT_EQ(info.channel, 37);
  EXPECT_EQ(info.band, WiFiBand::ghz6);
  EXPECT_EQ(info.channelWidthMHz, 160);

  state.channel = WiFiChannel{6, WiFiChannelBand::ghz2, WiFiChannelWidth::other};
  info = wifiInfo(state);
  EXPECT_EQ(info.band, WiFiBand::ghz2point4);
  EXPECT_FALSE(info.channelWidthMHz.has_value());

  state.channel.reset();
  info = wifiInfo(state);
  EXPECT_FALSE(info.channel || info.band || info.channelWidthMHz);
}

TEST_F(ReaderTest, PublishesOnlyChangesOfNetwork) {
  auto seen = follow(reader_->changes());
  ASSERT_EQ(seen->size(), 1u);  // the stream's own first snapshot

  storeChanged();  // the first notice publishes: nothing was published before
  ASSERT_EQ(seen->size(), 2u);

  // Each of the next three edits gets its own notice, so the reader does look at it and must
  // decide by itself that the network is still the same one.
  wifi_->interfaces["wlan0"].rssi = -80;
  storeChanged();
  store_->state.globalDNS = std::vector<std::string>{"203.0.113.53"};
  storeChanged();
  interfaces_->displayNames["wlan0"] = "Renamed";
  storeChanged();
  EXPECT_EQ(seen->size(), 2u) << "signal, DNS and link name alone are no change of network";

  // The router's address stands in both the global entry and the service, and the new address
  // needs its own table entry, or the published snapshot would have no routerMAC.
  store_->state.globalIPv4->router = "198.51.100.254";
  store_->state.services[0].router = "198.51.100.254";
  routers_->table[{"wlan0", "198.51.100.254"}] = "02:00:5e:00:00:fe";
  storeChanged();
  ASSERT_EQ(seen->size(), 3u);
  EXPECT_EQ(seen->back().gateway, "198.51.100.254");
  EXPECT_EQ(seen->back().routerMAC, "02:00:5e:00:00:fe");
}

TEST_F(ReaderTest, EveryStreamGetsEveryPublication) {
  auto first = follow(reader_->changes());
  auto second = follow(reader_->changes());
  // Opening a stream is no publication, so this first notice still publishes although both streams
  // already hold the same snapshot.
  storeChanged();
  ASSERT_EQ(first->size(), 2u);
  ASSERT_EQ(second->size(), 2u);
  EXPECT_EQ((*first)[0], (*first)[1]) << "its own snapshot, then the same one published";
  EXPECT_EQ((*second)[1], (*first)[1]);

  // Losing the network is a change too, and it reaches the streams as the empty snapshot.
  store_->state = StoreState{};
  storeChanged();
  EXPECT_EQ(first->back(), NetworkSnapshot::empty());
  EXPECT_EQ(second->back(), NetworkSnapshot::empty());
}

TEST_F(ReaderTest, AClosedStreamIsForgotten) {
  auto stream = reader_->changes();
  auto seen = follow(stream);
  // The destructor closes this stream once more, so close() has to bear being called twice.
  stream->close();
  settle();
  storeChanged();
  EXPECT_EQ(seen->size(), 1u);
  // A push to a closed stream is refused with false, which tells the caller that nobody will take
  // the snapshot.
  EXPECT_FALSE(stream->push(NetworkSnapshot{}));
}

TEST_F(ReaderTest, RouterAddressIsCachedUntilTheNextChangeNotice) {
  current();
  current();
  EXPECT_EQ(routers_->lookups, 1);
  // Handling the notice builds a snapshot of its own, so the second lookup happens without a call
  // to current().
  storeChanged();
  EXPECT_EQ(routers_->lookups, 2);

  // An address not found is not cached: every build asks again.
  routers_->table.clear();
  storeChanged();
  EXPECT_FALSE(current().routerMAC.has_value());
  EXPECT_FALSE(current().routerMAC.has_value());
  // Two lookups from before, one for the notice with the table now empty, and one for each of the
  // two reads make five.
  EXPECT_EQ(routers_->lookups, 5);
}

TEST_F(ReaderTest, LinkNameIsLookedUpOncePerChangeNotice) {
  interfaces_->displayNames["wlan0"] = "Wireless 8265";
  EXPECT_EQ(current().linkName, "Wireless 8265");
  interfaces_->displayNames["wlan0"] = "Another adapter";
  EXPECT_EQ(current().linkName, "Wireless 8265") << "rounds between notices ask nobody";
  EXPECT_EQ(interfaces_->nameLookups, 1);

  storeChanged();
  EXPECT_EQ(current().linkName, "Another adapter");
  EXPECT_EQ(interfaces_->nameLookups, 2);

  // An adapter without a name is not asked again either.
  interfaces_->displayNames.clear();
  pathChanged(NetworkPath{});
  EXPECT_FALSE(current().linkName.has_value());
  EXPECT_FALSE(current().linkName.has_value());
  // "No name" is kept as an answer, unlike a router address that wasn't found, so two reads after
  // the notice add just one lookup.
  EXPECT_EQ(interfaces_->nameLookups, 3);
}

// What each round costs: a wired link's snapshot changes only with a notice, so the rounds between
// notices read nothing; a Wi-Fi link's signal, a tunnel's presence and a router address not yet found
// are read again every round.
TEST_F(ReaderTest, RoundsBetweenNoticesReadOnlyWhatCanChangeUnnoticed) {
  const NetworkPath wired{false, {{"wlan0", PathInterfaceType::wiredEthernet}}};
  wifi_->interfaces.clear();
  pathChanged(wired);
  // Counted after the notice, so that reads made while handling it are left out.
  const int before = wifi_->reads;
  const auto first = current();
  EXPECT_EQ(first.link, LinkState::ethernet());
  EXPECT_EQ(current(), first);
  EXPECT_EQ(current(), first);
  EXPECT_EQ(wifi_->reads, before + 1) << "wired: one read until the next notice";

  store_->state.globalDNS = std::vector<std::string>{"203.0.113.53"};
  storeChanged();
  EXPECT_EQ(current().dnsServers, std::vector<std::string>{"203.0.113.53"}) << "a notice is seen at once";

  const struct {
    const char* what;
    std::function<void()> set;
  } everyRound[] = {
      {"Wi-Fi", [&] { wifi_->interfaces["wlan0"] = homeWiFi(); }},
      {"router address not found", [&] { routers_->table.clear(); }},
      {"tunnel", [&] {
         store_->state.services.push_back({"office-uuid", "wg0", std::nullopt});
         store_->state.serviceDNS["office-uuid"] = {"203.0.113.53"};
       }},
  };
  // The cases share one reader, so each pass first puts back the wired home network and then lets
  // set() change one thing.
  for (const auto& c : everyRound) {
    store_->state = homeState();
    wifi_->interfaces.clear();
    routers_->table[{"wlan0", "198.51.100.1"}] = "02:00:5e:00:00:01";
    c.set();
    // The notice comes after the edits. Without it the reader could go on answering from a
    // snapshot kept from before them.
    pathChanged(wired);
    // The number of Wi-Fi reads stands for the number of whole builds, even in the cases that have
    // no Wi-Fi.
    const int reads = wifi_->reads;
    current();
    current();
    EXPECT_EQ(wifi_->reads, reads + 2) << c.what;
  }
}

// Without Wi-Fi details or a delivered path the link is of the "other" kind. The table does hold
// the router's address, but no lookup is made.
TEST_F(ReaderTest, NoRouterAddressOnOtherLinks) {
  wifi_->interfaces.clear();
  EXPECT_FALSE(current().routerMAC.has_value());
  EXPECT_EQ(routers_->lookups, 0);
}

TEST_F(ReaderTest, FullTunnelReadsTheLinkUnderIt) {
  // The tunnel is primary and has no router of its own. The home service stays in the list behind
  // it, and the local gateway and the link are taken from there.
  store_->state.globalIPv4 = StoreState::GlobalIPv4{"wg0", "office-uuid", std::nullopt};
  store_->state.services.push_back({"office-uuid", "wg0", std::nullopt});
  store_->state.serviceDNS["office-uuid"] = {"203.0.113.53"};
  store_->state.serviceOrder = {"office-uuid", "home-uuid"};
  // Makes the tunnel's interface present; left out, vpnTunnelUp would be false.
  interfaces_->known = {"wg0"};
  const auto snapshot = current();
  EXPECT_EQ(snapshot.primaryInterface, "wg0");
  EXPECT_EQ(snapshot.vpnInterface, "wg0");
  EXPECT_TRUE(snapshot.isVPNPrimary());
  EXPECT_EQ(snapshot.localGateway, "198.51.100.1");
  EXPECT_EQ(snapshot.linkInterface, "wlan0");
  EXPECT_TRUE(snapshot.link.isWiFi()) << "the Wi-Fi details come from the physical link";
  EXPECT_EQ(snapshot.routerMAC, "02:00:5e:00:00:01") << "the local router's address";
  EXPECT_EQ(snapshot.ownDNSServers, std::vector<std::string>{"203.0.113.53"});
  EXPECT_TRUE(snapshot.vpnTunnelUp);
}

// The home service stays primary and "wg0" is missing from the known interfaces, so the tunnel is
// reported but counts as down.
TEST_F(ReaderTest, VanishedTunnelIsDown) {
  store_->state.services.push_back({"office-uuid", "wg0", std::nullopt});
  store_->state.serviceDNS["office-uuid"] = {"203.0.113.53"};
  const auto snapshot = current();
  EXPECT_EQ(snapshot.vpnInterface, "wg0");
  EXPECT_FALSE(snapshot.vpnTunnelUp);
  EXPECT_FALSE(snapshot.linkInterface.has_value()) << "a split tunnel leaves the primary as the link";
}

// Unlike "wg0" in the tests above, "corp0" is listed in tunnelInterfaces, and that entry is what
// marks it as a tunnel.
TEST_F(ReaderTest, KernelLinkKindMakesATunnel) {
  store_->state.globalIPv4 = StoreState::GlobalIPv4{"corp0", "office-uuid", std::nullopt};
  store_->state.services.push_back({"office-uuid", "corp0", std::nullopt});
  store_->state.tunnelInterfaces = {"corp0"};
  interfaces_->known = {"corp0"};
  const auto snapshot = current();
  EXPECT_EQ(snapshot.vpnInterface, "corp0");
  EXPECT_EQ(snapshot.linkInterface, "wlan0");
}

// The two paths differ only in the metered flag, so it alone turns the hotspot on and off again.
TEST_F(ReaderTest, MeteredPathMakesAHotspot) {
  pathChanged(NetworkPath{true, {{"wlan0", PathInterfaceType::wifi}}});
  EXPECT_TRUE(current().isPersonalHotspot);
  pathChanged(NetworkPath{false, {{"wlan0", PathInterfaceType::wifi}}});
  EXPECT_FALSE(current().isPersonalHotspot);
}

}  // namespace
}  // namespace pulsebay
