// Cost of one network snapshot build: with in-memory platform layers (the reader's own work), and
// with the Linux layers on this machine (reading only; the machine's network is not changed).

#include <benchmark/benchmark.h>

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "engine/fake_network_platform.hpp"
#include "engine/system_network_reader.hpp"
#include "platform/neighbour_router_lookup.hpp"
#include "platform/nl80211_wifi_client.hpp"

namespace pulsebay {
namespace {

// A Wi-Fi link with a full tunnel over it and a dozen services.
std::shared_ptr<SystemNetworkReader> fakeReader(asio::io_context& io) {
  auto store = std::make_unique<fake::Store>();
  store->state.globalIPv4 = StoreState::GlobalIPv4{"wg0", "office", std::nullopt};
  store->state.globalDNS = std::vector<std::string>{"203.0.113.53", "203.0.113.54"};
  for (int i = 0; i < 10; ++i) {
    const std::string id = "service-" + std::to_string(i);
    store->state.services.push_back({id, "veth" + std::to_string(i), std::nullopt});
    store->state.serviceOrder.push_back(id);
  }
  store->state.services.push_back({"home", "wlan0", "198.51.100.1"});
  store->state.services.push_back({"office", "wg0", std::nullopt});
  store->state.serviceDNS["office"] = {"203.0.113.53"};
  store->state.serviceDNS["home"] = {"198.51.100.1"};
  store->state.serviceOrder.insert(store->state.serviceOrder.begin(), {"office", "home"});
  auto wifi = std::make_unique<fake::WiFiClient>();
  WiFiInterfaceState state;
  state.powered = true;
  state.ssid = "Home";
  state.channel = WiFiChannel{36, WiFiChannelBand::ghz5, WiFiChannelWidth::mhz80};
  wifi->interfaces["wlan0"] = state;
  auto routers = std::make_unique<fake::RouterAddresses>();
  routers->table[{"wlan0", "198.51.100.1"}] = "02:00:5e:00:00:01";
  auto interfaces = std::make_unique<fake::Interfaces>();
  interfaces->known = {"wg0"};
  SystemNetworkReader::Parts parts{std::move(store), std::make_unique<fake::PathMonitor>(), std::move(wifi),
                                   std::move(routers), std::move(interfaces)};
  auto reader = SystemNetworkReader::make(asio::make_strand(io.get_executor()), std::move(parts));
  io.poll();
  return reader;
}

void BM_SnapshotBuildFakeLayers(benchmark::State& state) {
  asio::io_context io;
  auto reader = fakeReader(io);
  for (auto _ : state) benchmark::DoNotOptimize(reader->readSnapshot());
}
BENCHMARK(BM_SnapshotBuildFakeLayers);

// The Linux layers of this machine, as the application runs them (the router address cached, as
// between two change notices). The state is read on the calling thread, which is the reader's
// queue here since nothing else runs.
void BM_SnapshotBuildThisSystem(benchmark::State& state) {
  asio::io_context io;
  auto reader = SystemNetworkReader::makeForThisSystem(io.get_executor());
  io.poll();
  for (auto _ : state) benchmark::DoNotOptimize(reader->readSnapshot());
}
BENCHMARK(BM_SnapshotBuildThisSystem);

// The lookups a build makes after a change notice, when nothing is cached.
void BM_NeighbourTableLookup(benchmark::State& state) {
  NeighbourRouterLookup lookup;
  for (auto _ : state) benchmark::DoNotOptimize(lookup.hardwareAddress("lo", "127.0.0.1"));
}
BENCHMARK(BM_NeighbourTableLookup);

void BM_WiFiClientOnAWiredLink(benchmark::State& state) {
  Nl80211WiFiClient wifi;
  for (auto _ : state) benchmark::DoNotOptimize(wifi.interface("lo"));
}
BENCHMARK(BM_WiFiClientOnAWiredLink);

}  // namespace
}  // namespace pulsebay
