/*
 * Changes DNS across several NetworkManager profiles as one unit, undoing earlier changes when a
 * later step fails. Each operation lists the active profiles afresh, and setDNS then works in two
 * passes: it saves new settings into every chosen profile, keeping the originals, and only then
 * reapplies them on the devices. Bus errors leave as SystemConfigurationError, naming the step
 * that failed.
 */
#include "helper/network_manager_backend.hpp"

#include <algorithm>

#include <sdbus-c++/sdbus-c++.h>

#include "helper/system_configuration_error.hpp"
#include "platform/nm_dns_settings.hpp"

namespace pulsebay::helper {

namespace {

constexpr const char* listingStep = "Reading the current network set";

struct Listed {
  NMActiveProfile profile;
  NetworkServiceInfo info;
};

std::vector<Listed> list(NMDNSSettings& manager) {
  std::vector<Listed> listed;
  try {
    for (auto& profile : manager.activeProfiles()) {
      std::optional<std::string> vpnService;
      // Only VPN profiles need this extra read, since the plugin's service type is kept in their
      // settings. If it fails, the whole listing fails.
      if (profile.type == "vpn") vpnService = NMDNSSettings::vpnServiceType(manager.settings(profile.settingsPath));
      auto [type, subType] = NetworkManagerBackend::interfaceType(profile.type, vpnService);
      // Built before the profile is moved below. A profile with no id is named by its settings
      // path.
      NetworkServiceInfo info{profile.settingsPath, profile.id.empty() ? profile.settingsPath : profile.id, true,
                              std::move(type), std::move(subType)};
      listed.push_back({std::move(profile), std::move(info)});
    }
  } catch (const sdbus::Error& error) {
    throw SystemConfigurationError(listingStep, busCause(error));
  }
  return listed;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

struct Changed {
  // Points into the vector from list(), which must outlive this record and must not grow.
  const Listed* listed;
  NMSettings original;
};

// Saving a profile doesn't alter a running connection; its devices take up the new settings only
// when reapplied.
void reapplyAll(NMDNSSettings& manager, const Listed& listed) {
  for (const auto& device : listed.profile.devices) manager.reapply(device);
}

// Best effort: a profile that can't be put back stays as it is; the first failure is what is reported.
void restore(NMDNSSettings& manager, const std::vector<Changed>& changed) {
  for (auto entry = changed.rbegin(); entry != changed.rend(); ++entry) {
    // The try sits inside the loop so that one profile's failure doesn't keep the others from
    // being put back.
    try {
      manager.update(entry->listed->profile.settingsPath, entry->original);
      reapplyAll(manager, *entry->listed);
    } catch (const sdbus::Error&) {
    }
  }
}

}  // namespace

NetworkManagerBackend::NetworkManagerBackend(std::unique_ptr<sdbus::IConnection> connection)
    : connection_(std::move(connection)) {}

NetworkManagerBackend::~NetworkManagerBackend() = default;

std::pair<std::string, std::optional<std::string>> NetworkManagerBackend::interfaceType(
    const std::string& profileType, const std::optional<std::string>& vpnServiceType) {
  if (profileType == "vpn") {
    const std::string service = vpnServiceType.value_or("");
    // The order decides when a name matches twice: one holding both "l2tp" and "ipsec" is listed
    // as L2TP. A strongswan service matches "swan" and becomes IPSec; openvpn matches none and
    // becomes VPN, as does a missing service type.
    if (contains(service, "l2tp")) return {"L2TP", std::nullopt};
    if (contains(service, "pptp")) return {"PPTP", std::nullopt};
    if (contains(service, "swan") || contains(service, "ipsec")) return {"IPSec", std::nullopt};
    return {"VPN", std::nullopt};
  }
  if (profileType == "wireguard" || profileType == "tun") return {"VPN", std::nullopt};
  if (profileType == "802-3-ethernet") return {"Ethernet", std::nullopt};
  if (profileType == "802-11-wireless") return {"Wi-Fi", std::nullopt};
  if (profileType == "pppoe") return {"PPP", "PPPoE"};
  // Other types keep NetworkManager's own name, so "bridge" stays "bridge".
  return {profileType, std::nullopt};
}

std::vector<NetworkServiceInfo> NetworkManagerBackend::services() {
  NMDNSSettings manager(*connection_);
  std::vector<NetworkServiceInfo> services;
  for (auto& listed : list(manager)) services.push_back(std::move(listed.info));
  return services;
}

void NetworkManagerBackend::setDNS(const std::optional<std::vector<std::string>>& servers,
                                   const std::vector<std::string>& ids) {
  NMDNSSettings manager(*connection_);
  const auto listed = list(manager);
  std::vector<Changed> changed;
  for (const auto& entry : listed) {
    // An id that matches no active profile is skipped without an error; if none match, nothing is
    // changed.
    if (std::find(ids.begin(), ids.end(), entry.info.id) == ids.end()) continue;
    NMSettings original;
    try {
      original = manager.settings(entry.profile.settingsPath);
    } catch (const sdbus::Error& error) {
      // If the second of three profiles can't be read, the first is put back and the third is
      // never touched.
      restore(manager, changed);
      throw SystemConfigurationError("Reading DNS settings for " + entry.info.name, busCause(error));
    }
    try {
      manager.update(entry.profile.settingsPath, NMDNSSettings::withDNS(original, servers));
    } catch (const sdbus::Error& error) {
      restore(manager, changed);
      throw SystemConfigurationError("Writing DNS settings for " + entry.info.name, busCause(error));
    }
    // Recorded only after the update succeeded, so restore doesn't touch the profile whose write
    // failed.
    changed.push_back({&entry, std::move(original)});
  }
  for (const auto& entry : changed) {
    try {
      reapplyAll(manager, *entry.listed);
    } catch (const sdbus::Error& error) {
      // Puts back every saved profile, including those not yet reapplied. restore swallows its own
      // bus errors, so the caller hears of this first failure.
      restore(manager, changed);
      throw SystemConfigurationError("Applying", busCause(error));
    }
  }
}

}  // namespace pulsebay::helper
