/*
 * Lists network links from sysfs and sets or reverts DNS servers on chosen ones over D-Bus. The
 * link lister given to the constructor feeds both services() and setDNS(), so ids are matched
 * against a fresh listing on each call. setDNS() goes link by link: it reads the current servers,
 * writes through resolved, and turns to networkd when resolved reports the link busy. When a bus
 * call fails, the links already changed are restored before the error is thrown.
 */
#include "helper/resolved_backend.hpp"

#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <type_traits>

#include <sdbus-c++/sdbus-c++.h>

#include "helper/system_configuration_error.hpp"
#include "platform/networkd_dns_control.hpp"
#include "platform/resolved_dns_control.hpp"

namespace pulsebay::helper {

namespace {

constexpr const char* listingStep = "Reading the current network set";

// A file that can't be opened gives an empty string, which sysfsNumber() then turns into an absent
// value.
std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A number sysfs writes in decimal or, with "0x", in hexadecimal; absent when it doesn't parse.
std::optional<unsigned> sysfsNumber(const std::string& text) {
  std::string_view digits = text;
  int base = 10;
  // from_chars takes no "0x" prefix, so it is cut off here: "0x1003" is read as "1003" in base 16,
  // giving 4099.
  if (digits.starts_with("0x")) {
    digits.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

// The order matters: Wi-Fi links also report ARPHRD_ETHER, so the DEVTYPE test has to come before
// the hardware type.
std::string typeOf(const std::string& uevent, unsigned hardwareType) {
  if (uevent.find("DEVTYPE=wlan") != std::string::npos) return "Wi-Fi";
  if (uevent.find("DEVTYPE=wireguard") != std::string::npos || hardwareType == ARPHRD_NONE) return "VPN";
  if (hardwareType == ARPHRD_PPP) return "PPP";
  if (hardwareType == ARPHRD_ETHER) return "Ethernet";
  return "Other";
}

}  // namespace

ResolvedBackend::ResolvedBackend(std::unique_ptr<sdbus::IConnection> connection, LinkLister links)
    : connection_(std::move(connection)), links_(std::move(links)) {}

ResolvedBackend::~ResolvedBackend() = default;

std::vector<ResolvedLink> ResolvedBackend::systemLinks(const std::filesystem::path& root) {
  std::error_code error;
  std::filesystem::directory_iterator entries(root, error);
  if (error) throw SystemConfigurationError(listingStep, error.message());
  std::vector<ResolvedLink> links;
  for (const auto& entry : entries) {
    const auto& link = entry.path();
    const auto index = sysfsNumber(trimmed(readText(link / "ifindex")));
    const auto flags = sysfsNumber(trimmed(readText(link / "flags")));
    const auto hardwareType = sysfsNumber(trimmed(readText(link / "type")));
    // Entries without all three numbers are skipped, such as the plain file bonding_masters that
    // the bonding driver puts in this directory.
    if (!index || !flags || !hardwareType || (*flags & IFF_LOOPBACK) != 0) continue;
    // Links that belong to another (bridge ports, bond members) carry no DNS of their own.
    if (std::filesystem::exists(link / "master", error)) continue;
    const std::string uevent = readText(link / "uevent");
    if (uevent.find("DEVTYPE=bridge") != std::string::npos) continue;
    // Ethernet without a device beneath it is virtual: a veth, a tap, a container's or VM's link.
    if (*hardwareType == ARPHRD_ETHER && !std::filesystem::exists(link / "device", error)) continue;
    links.push_back({static_cast<int>(*index), link.filename().string(), (*flags & IFF_UP) != 0,
                     typeOf(uevent, *hardwareType)});
  }
  // Directory order is unspecified; sorting by index makes the listing repeatable.
  std::sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return links;
}

std::vector<NetworkServiceInfo> ResolvedBackend::services() {
  std::vector<NetworkServiceInfo> services;
  for (const auto& link : links_()) services.push_back({link.name, link.name, link.up, link.interfaceType, std::nullopt});
  return services;
}

void ResolvedBackend::setDNS(const std::optional<std::vector<std::string>>& servers,
                             const std::vector<std::string>& ids) {
  ResolvedDNSControl resolved(*connection_);
  NetworkdDNSControl networkd(*connection_);
  // One link already written: the servers it had before, and which service took the write, so that
  // restore() goes back through the same one.
  struct Changed {
    int index;
    std::vector<std::string> original;
    bool throughNetworkd;
  };
  std::vector<Changed> changed;
  // Best effort: a link that can't be put back stays as it is; the first failure is what is reported.
  const auto restore = [&] {
    for (auto entry = changed.rbegin(); entry != changed.rend(); ++entry) {
      try {
        if (entry->throughNetworkd) {
          networkd.revertLinkDNS(entry->index);
        } else if (entry->original.empty()) {
          resolved.revertLink(entry->index);
        } else {
          resolved.setLinkDNS(entry->index, entry->original);
        }
      } catch (const sdbus::Error&) {
      }
    }
  };
  // Without `servers` the link is reverted. The two controls name that call differently, so the
  // choice is made at compile time and each instantiation compiles only its own.
  const auto write = [&](auto& control, int index) {
    if (servers) {
      control.setLinkDNS(index, *servers);
    } else if constexpr (std::is_same_v<std::decay_t<decltype(control)>, NetworkdDNSControl>) {
      control.revertLinkDNS(index);
    } else {
      control.revertLink(index);
    }
  };
  for (const auto& link : links_()) {
    if (std::find(ids.begin(), ids.end(), link.name) == ids.end()) continue;
    std::vector<std::string> original;
    try {
      // Read before the write, since afterwards the old servers could no longer be learned for
      // restore().
      original = resolved.linkDNS(link.index);
    } catch (const sdbus::Error& error) {
      restore();
      throw SystemConfigurationError("Reading DNS settings for " + link.name, busCause(error));
    }
    bool throughNetworkd = false;
    try {
      write(resolved, link.index);
    } catch (const sdbus::Error& error) {
      // Holds the error from resolved, so a later refusal by networkd still reports the first
      // cause. The links are restored before the exception is built.
      const auto failed = [&] {
        restore();
        return SystemConfigurationError("Writing DNS settings for " + link.name, busCause(error));
      };
      if (error.getName() != ResolvedDNSControl::linkBusy) throw failed();
      // networkd manages the link: its own call changes it. When networkd can't be asked either,
      // resolved's refusal says best what is wrong.
      try {
        write(networkd, link.index);
      } catch (const sdbus::Error&) {
        throw failed();
      }
      throughNetworkd = true;
    }
    // Recorded only once the write succeeded: if links 2 and 3 were changed and 4 fails, restore()
    // handles 3, then 2, and leaves 4 alone.
    changed.push_back({link.index, std::move(original), throughNetworkd});
  }
}

}  // namespace pulsebay::helper
