/*
 * Asks systemd-networkd's manager object, over the caller's D-Bus connection, to set or drop the
 * DNS servers of one link, with a new proxy for each request and no record here of what was set.
 */
#include "platform/networkd_dns_control.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include "platform/resolved_dns_control.hpp"

namespace pulsebay {

namespace {

constexpr const char* managerPath = "/org/freedesktop/network1";
constexpr const char* managerInterface = "org.freedesktop.network1.Manager";

}  // namespace

void NetworkdDNSControl::setLinkDNS(int ifindex, const std::vector<std::string>& servers) {
  auto manager = sdbus::createProxy(connection_, busName, managerPath);
  // The interface index travels as a signed 32-bit D-Bus integer.
  manager->callMethod("SetLinkDNS")
      .onInterface(managerInterface)
      .withArguments(std::int32_t{ifindex}, ResolvedDNSControl::addresses(servers));
}

void NetworkdDNSControl::revertLinkDNS(int ifindex) {
  auto manager = sdbus::createProxy(connection_, busName, managerPath);
  manager->callMethod("RevertLinkDNS").onInterface(managerInterface).withArguments(std::int32_t{ifindex});
}

}  // namespace pulsebay
