/*
 * Reads the DNS servers a D-Bus service reports in a property of its manager object, tells whether
 * that service is on the bus, and registers a callback for it. The three methods share one
 * connection and bus name.
 */
#include "platform/resolved_client.hpp"

#include <chrono>

#include <sdbus-c++/sdbus-c++.h>

#include "model/address_text.hpp"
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
  // Blocks for up to one second; a failed or timed-out call throws sdbus::Error, which the caller
  // has to handle.
  manager->callMethod("Get").onInterface("org.freedesktop.DBus.Properties").withTimeout(callTimeout)
      .withArguments(std::string(managerInterface), std::string("DNS")).storeResultsTo(value);
  std::vector<ResolvedServer> servers;
  for (const auto& entry : value.get<std::vector<sdbus::Struct<std::int32_t, std::int32_t, std::vector<std::uint8_t>>>>()) {
    // An entry that yields no address text is skipped, so the list can be shorter than the
    // property.
    if (auto text = addressText(entry.get<1>(), entry.get<2>())) servers.push_back({entry.get<0>(), std::move(*text)});
  }
  return servers;
}

std::vector<sdbus::Slot> ResolvedClient::watch(const std::function<void()>& changed) {
  return BusWatch::service(connection_, busName, changed);
}

}  // namespace pulsebay
