#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/link_state.hpp"
#include "model/network_key.hpp"

namespace pulsebay {

// The current network as the network reader sees it. Every name in it (interfaces, the adapter, the
// Wi‑Fi network) is made plain where the reader takes it in, so the panel, the report and a recorded
// trace all carry the same text; only `devices` keeps the kernel's own names.
struct NetworkSnapshot {
  // The kernel's names of the primary and link interfaces, for asking the kernel about them (byte
  // counters). A name made plain may differ from the kernel's (a control or format character in it).
  struct Devices {
    std::optional<std::string> primary;
    std::optional<std::string> link;  // the physical one under a VPN, else the primary
    bool operator==(const Devices&) const = default;
  };

  std::optional<std::string> primaryInterface;  // carries the default route (a tunnel while a full VPN is up)
  LinkState link;
  std::optional<std::string> gateway;           // router of the primary service
  std::vector<std::string> dnsServers;          // in effect, in order
  std::vector<std::string> manualDNSServers;    // set by hand on the primary service
  std::vector<std::string> ownDNSServers;       // the primary service's own servers
  std::optional<std::string> routerMAC;
  bool isPersonalHotspot = false;
  std::optional<std::string> linkName;          // display name of the link interface
  std::optional<std::string> vpnInterface;
  std::optional<std::string> localGateway;      // router of the physical network while a VPN is up
  bool vpnTunnelUp = true;
  std::optional<std::string> linkInterface;     // physical link interface when it differs from the primary
  Devices devices;                              // absent in a snapshot not read from the system

  static NetworkSnapshot empty() { return {}; }

  // The kernel's name of the primary and of the link interface; the shown names when `devices` is
  // empty (a snapshot built by hand or from a trace).
  std::optional<std::string> primaryDevice() const;
  std::optional<std::string> linkDevice() const;

  std::optional<NetworkKey> key() const;
  bool isVPNPrimary() const;
  // Whether this snapshot is on another network than `earlier` (absent: always).
  bool isDifferentNetwork(const std::optional<NetworkSnapshot>& earlier) const;
  bool isDifferentNetwork(const NetworkSnapshot* earlier) const;

  std::string linkTitle() const;
  std::string linkLabel() const;
  std::string connectionDetail() const;

  bool operator==(const NetworkSnapshot&) const = default;
};

// True for the names of tunnel interfaces (VPNs); false for an absent name.
bool isTunnelInterfaceName(const std::optional<std::string>& name);
bool isTunnelInterfaceName(std::string_view name);

}  // namespace pulsebay
