// Names from outside the program are made plain at the door they come in by, once; everything after
// (the panel, the report, a recorded trace) carries that same text, while the kernel is still asked
// about an interface by its own name.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "controllers/desktop_entry_lookup.hpp"
#include "engine/fake_network_platform.hpp"
#include "engine/link_reading.hpp"
#include "engine/public_ip.hpp"
#include "engine/system_network_reader.hpp"
#include "engine/trace_event.hpp"
#include "report/diagnostics_report.hpp"
#include "tools/nettop_parser.hpp"
#include "viewmodels/hop_row_model.hpp"
#include "viewmodels/link_detail_model.hpp"
#include "viewmodels/vpn_detail_model.hpp"

namespace pulsebay::app {
namespace {

// The system's network as the fakes give it, read once by the real reader.
struct FakeSystem {
  asio::io_context io;
  fake::Store* store = nullptr;
  fake::WiFiClient* wifi = nullptr;
  fake::Interfaces* interfaces = nullptr;
  std::shared_ptr<SystemNetworkReader> reader;

  // One wired link, `interface`, carrying the default route through 198.51.100.1.
  explicit FakeSystem(const std::string& interface) {
    auto storePart = std::make_unique<fake::Store>();
    auto wifiPart = std::make_unique<fake::WiFiClient>();
    auto interfacesPart = std::make_unique<fake::Interfaces>();
    store = storePart.get();
    wifi = wifiPart.get();
    interfaces = interfacesPart.get();
    store->state.globalIPv4 = StoreState::GlobalIPv4{interface, "home-uuid", "198.51.100.1"};
    store->state.services = {{"home-uuid", interface, "198.51.100.1"}};
    store->state.serviceOrder = {"home-uuid"};
    reader = SystemNetworkReader::make(asio::make_strand(io.get_executor()),
                                       {std::move(storePart), std::make_unique<fake::PathMonitor>(),
                                        std::move(wifiPart), std::make_unique<fake::RouterAddresses>(),
                                        std::move(interfacesPart)});
    io.poll();
  }

  // Nothing else runs the reader's queue: read here.
  NetworkSnapshot read() { return reader->readSnapshot(); }

  // A tunnel `tunnel` beside the link, with DNS servers of its own (a split tunnel).
  void addTunnel(const std::string& tunnel) {
    store->state.services.push_back({"office-uuid", tunnel, std::nullopt});
    store->state.serviceDNS["office-uuid"] = {"203.0.113.53"};
    store->state.tunnelInterfaces.insert(tunnel);
    interfaces->known.insert(tunnel);
  }
};

// Each door takes a name in and gives back what the program keeps of it.
struct Door {
  const char* what;
  std::function<std::optional<std::string>(const std::string& name)> enter;
};

const Door doors[] = {
    {"interface (the link)",
     [](const std::string& name) -> std::optional<std::string> {
       const NetworkSnapshot snapshot = FakeSystem(name).read();
       const auto* other = snapshot.link.otherName();
       return other ? std::optional(*other) : std::nullopt;
     }},
    {"interface (the primary one)", [](const std::string& name) { return FakeSystem(name).read().primaryInterface; }},
    {"adapter",
     [](const std::string& name) {
       FakeSystem system("eth0");
       system.interfaces->displayNames["eth0"] = name;
       return system.read().linkName;
     }},
    {"Wi-Fi network",
     [](const std::string& name) -> std::optional<std::string> {
       FakeSystem system("wlan0");
       WiFiInterfaceState state;
       state.powered = true;
       state.ssid = name;
       system.wifi->interfaces["wlan0"] = state;
       const NetworkSnapshot snapshot = system.read();
       const auto* info = snapshot.link.wifiInfo();
       return info ? info->ssid : std::nullopt;
     }},
    {"tunnel",
     [](const std::string& name) {
       FakeSystem system("eth0");
       system.addTunnel(name);
       return system.read().vpnInterface;
     }},
    {"application (desktop entry)",
     [](const std::string& name) -> std::optional<std::string> {
       const auto entry = DesktopEntryLookup::parseDesktopFile("[Desktop Entry]\nName=" + name + "\n", "");
       return entry ? std::optional(entry->name) : std::nullopt;
     }},
    {"application (process)",
     [](const std::string& name) -> std::optional<std::string> {
       const auto rows = NettopParser::processRows(name + ".5,1,2,");
       return rows.size() == 1 ? std::optional(rows[0].name) : std::nullopt;
     }},
    {"host (connection)",
     [](const std::string& name) -> std::optional<std::string> {
       const std::string label = "tcp4 198.51.100.2:50000<->" + name + ":443";
       const auto connection = NettopParser::connection({label, 1, 2});
       return connection ? std::optional(connection->remoteHost) : std::nullopt;
     }},
    {"public-IP page", [](const std::string& name) -> std::optional<std::string> {
       const auto answer = PublicIP::parseTrace("ip=203.0.113.7\nloc=" + name + "\n");
       return answer ? answer->loc : std::nullopt;
     }},
};

TEST(OutsideNames, EveryDoorMakesThemPlain) {
  const struct {
    std::string name;
    std::string plain;
  } names[] = {
      {"\u202e" "abc123", "abc123"},          // a right-to-left override would show "321cba"
      {"e\x1b[31m\u202eX", "e[31mX"},          // an escape would colour a terminal the report is pasted in
      {"Caf\xc3\xa9\u2066\u200b" "2", "Caf\u00e9" "2"},  // an isolate and a zero-width space hide in a label
      {"a\x07\x7f\xc2\x9f" "b", "ab"},         // C0, DEL and C1 controls
  };
  for (const auto& door : doors) {
    for (const auto& [name, plain] : names) {
      EXPECT_EQ(door.enter(name), plain) << door.what << " <- " << testing::PrintToString(name);
    }
  }
}

TEST(OutsideNames, AnInterfaceReadsTheSameInThePanelTheReportAndATrace) {
  const std::string kernelName = "\u202e" "abc123";
  FakeSystem system(kernelName);
  system.addTunnel("wg\x1b[1m\u2067" "0");
  EngineSnapshot snapshot;
  snapshot.network = system.read();
  const NetworkSnapshot& network = snapshot.network;

  EXPECT_EQ(network.linkTitle(), "abc123") << "the panel's header";
  EXPECT_EQ(hopRowName(HopID::link, network), "abc123") << "the first hop";
  EXPECT_EQ(hopDetailLine(HopID::link, network, std::nullopt), "abc123");
  EXPECT_EQ(hopRowName(HopID::vpn, network), "VPN");
  EXPECT_EQ(hopDetailLine(HopID::vpn, network, std::nullopt), "wg[1m0 \u00b7 connected, some traffic");
  EXPECT_EQ(LinkDetailModel::make(network).title, "abc123");
  EXPECT_EQ(VPNDetailModel::make(network, std::nullopt).rows.front().value, "wg[1m0");

  const std::string report =
      DiagnosticsReport::text(snapshot, std::nullopt, std::nullopt, std::nullopt, "Debian 12", "Pulsebay", Date{});
  EXPECT_NE(report.find("\nabc123\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nabc123: abc123\n"), std::string::npos) << report;
  EXPECT_NE(report.find("VPN (wg[1m0)"), std::string::npos) << report;

  const auto recorded = TraceEvent::network(network.key(), Date{}).toJson().dump();
  EXPECT_NE(recorded.find("\"abc123\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\"wg[1m0\""), std::string::npos) << recorded;

  // The kernel is asked about the interface by its own name.
  EXPECT_EQ(network.primaryDevice(), kernelName);
  std::optional<std::string> asked;
  LinkReading::of(network, [&](std::string_view name) {
    asked = std::string(name);
    return std::optional<InterfaceCounters::Bytes>{};
  });
  EXPECT_EQ(asked, kernelName);
}

}  // namespace
}  // namespace pulsebay::app
