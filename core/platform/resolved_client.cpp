#include "platform/resolved_client.hpp"

#include <arpa/inet.h>

#include <array>
#include <chrono>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/bus_names.hpp"
#include "platform/bus_watch.hpp"

namespace pulsebay {
namespace {

constexpr auto callTimeout = std::chrono::seconds(1);

}  // namespace

bool ResolvedClient::isRunning() { return BusNames::hasOwner(connection_, busName); }

std::vector<ResolvedServer> ResolvedClient::dnsServers() {
  auto manager = sdbus::createProxy(connection_, busName, objectPath);
  sdbus::Variant value;
  manager->callMethod("Get").onInterface("org.freedesktop.DBus.Properties").withTimeout(callTimeout)
      .withArguments(std::string(managerInterface), std::string("DNS")).storeResultsTo(value);
  std::vector<ResolvedServer> servers;
  for (const auto& entry : value.get<std::vector<sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>>>()) {
    const int family = entry.get<1>();
    const auto& bytes = entry.get<2>();
    if (!((family == AF_INET && bytes.size() == 4) || (family == AF_INET6 && bytes.size() == 16))) continue;
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (!inet_ntop(family, bytes.data(), text.data(), text.size())) continue;
    servers.push_back({entry.get<0>(), text.data()});
  }
  return servers;
}

std::vector<sdbus::Slot> ResolvedClient::watch(const std::function<void()>& changed) {
  return BusWatch::service(connection_, busName, changed);
}

}  // namespace pulsebay
