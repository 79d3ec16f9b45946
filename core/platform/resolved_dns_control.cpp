/*
 * Reads, sets and reverts one link's DNS servers and flushes resolved's cache, each by synchronous
 * D-Bus calls. Every call builds its own proxy on the borrowed connection, so nothing is kept
 * between calls. Server texts become (family, bytes) pairs in addresses() on the way out, and
 * addressText turns them back into text on the way in.
 */
#include "platform/resolved_dns_control.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>

#include <sdbus-c++/sdbus-c++.h>

#include "model/address_text.hpp"

namespace pulsebay {

namespace {

constexpr const char* managerPath = "/org/freedesktop/resolve1";
constexpr const char* managerInterface = "org.freedesktop.resolve1.Manager";
constexpr const char* linkInterface = "org.freedesktop.resolve1.Link";

using Address = ResolvedDNSControl::Address;

}  // namespace

std::vector<Address> ResolvedDNSControl::addresses(const std::vector<std::string>& servers) {
  std::vector<Address> result;
  for (const auto& server : servers) {
    std::array<std::uint8_t, 16> bytes{};
    if (::inet_pton(AF_INET, server.c_str(), bytes.data()) == 1) {
      result.emplace_back(AF_INET, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4));
    } else if (::inet_pton(AF_INET6, server.c_str(), bytes.data()) == 1) {
      result.emplace_back(AF_INET6, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
  }
  return result;
}

std::vector<std::string> ResolvedDNSControl::linkDNS(int ifindex) {
  auto manager = sdbus::createProxy(connection_, busName, managerPath);
  sdbus::ObjectPath path;
  // The servers are a property of the link's own object, so the manager is first asked for that
  // object's path.
  manager->callMethod("GetLink").onInterface(managerInterface).withArguments(std::int32_t{ifindex}).storeResultsTo(path);
  auto link = sdbus::createProxy(connection_, busName, path);
  const sdbus::Variant value = link->getProperty("DNS").onInterface(linkInterface);
  const auto entries = value.get<std::vector<Address>>();
  std::vector<std::string> servers;
  for (const auto& address : entries) {
    // An entry that addressText gives no text for is skipped, so the result can be shorter than
    // resolved's list.
    if (auto text = addressText(std::get<0>(address), std::get<1>(address))) servers.push_back(std::move(*text));
  }
  return servers;
}

void ResolvedDNSControl::setLinkDNS(int ifindex, const std::vector<std::string>& servers) {
  auto manager = sdbus::createProxy(connection_, busName, managerPath);
  // The list replaces the link's servers rather than adding to them, and is sent even when
  // filtering leaves it empty.
  manager->callMethod("SetLinkDNS").onInterface(managerInterface).withArguments(std::int32_t{ifindex}, addresses(servers));
}

void ResolvedDNSControl::revertLink(int ifindex) {
  auto manager = sdbus::createProxy(connection_, busName, managerPath);
  manager->callMethod("RevertLink").onInterface(managerInterface).withArguments(std::int32_t{ifindex});
}

void ResolvedDNSControl::flushCaches() {
  auto manager = sdbus::createProxy(connection_, busName, managerPath);
  manager->callMethod("FlushCaches").onInterface(managerInterface);
}

}  // namespace pulsebay
