/*
 * Builds network snapshots from the platform layers and hands them out in two ways: current()
 * answers a caller that asks, and changes() gives a stream fed when a notice brings a different
 * network. Both rest on readSnapshot(), which belongs on the queue together with the caches and
 * the stream list. The notice counter is atomic and the kept snapshot has its own mutex, so
 * current() can answer from them without going through the queue. The two free functions at the
 * end translate the Wi-Fi client's values into the model's types.
 */
#include "engine/system_network_reader.hpp"

#include <algorithm>

#include <asio/post.hpp>

#include "engine/blocking_work.hpp"
#include "engine/vpn_scan.hpp"
#include "model/plain_text.hpp"
#include "platform/neighbour_router_lookup.hpp"
#include "platform/nl80211_wifi_client.hpp"
#include "platform/udev_network_interfaces.hpp"

namespace pulsebay {

namespace {

// Names from the system (interfaces may hold any byte but "/" and blanks; adapters' and Wi‑Fi
// networks' names any text) enter the snapshot made plain, here and only here.
std::optional<std::string> shownName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  return plainText(*name);
}

}  // namespace

SystemNetworkReader::SystemNetworkReader(Queue queue, Parts parts)
    : queue_(std::move(queue)), parts_(std::move(parts)) {}

std::shared_ptr<SystemNetworkReader> SystemNetworkReader::make(Queue queue, Parts parts) {
  auto reader = std::make_shared<SystemNetworkReader>(std::move(queue), std::move(parts));
  // Starting needs weak_from_this(), which works only once a shared_ptr owns the reader, so the
  // constructor can't do it. The posted handler holds the reader, which therefore lives at least
  // until start() has run.
  asio::post(reader->queue_, [reader] { reader->start(); });
  return reader;
}

std::shared_ptr<SystemNetworkReader> SystemNetworkReader::makeForThisSystem(const asio::any_io_executor& executor,
                                                                           LinuxNetworkState::Options options) {
  Queue queue = asio::make_strand(executor);
  // The store and the path monitor share this one state, built on the same strand the reader gets,
  // so handlers run through that strand can't overlap.
  auto state = LinuxNetworkState::make(queue, std::move(options));
  Parts parts;
  parts.store = std::make_unique<LinuxDynamicStore>(state);
  parts.pathMonitor = std::make_unique<LinuxPathMonitor>(state);
  parts.wifi = std::make_unique<Nl80211WiFiClient>();
  parts.routerAddresses = std::make_unique<NeighbourRouterLookup>();
  parts.interfaces = std::make_unique<UdevNetworkInterfaces>();
  return make(std::move(queue), std::move(parts));
}

SystemNetworkReader::~SystemNetworkReader() {
  if (parts_.pathMonitor) parts_.pathMonitor->cancel();
}

void SystemNetworkReader::start() {
  std::weak_ptr<SystemNetworkReader> weak = weak_from_this();
  if (parts_.store) {
    // The callbacks hold weak pointers: the reader owns these layers, and a strong pointer kept
    // inside one would make the reader keep itself alive.
    parts_.store->start([weak] {
      if (auto reader = weak.lock()) reader->networkChanged();
    });
    storeStarted_ = true;
  }
  if (parts_.pathMonitor) {
    parts_.pathMonitor->start([weak](NetworkPath path) {
      if (auto reader = weak.lock()) {
        reader->latestPath_ = std::move(path);
        reader->networkChanged();
      }
    });
  }
}

asio::awaitable<NetworkSnapshot> SystemNetworkReader::current() {
  {
    const std::lock_guard lock(keptMutex_);
    if (kept_ && keptNotices_ == notices_.load()) co_return *kept_;
  }
  auto build = [self = shared_from_this()] {
    // Counted before the reading starts. With 4 notices here and a fifth later, keptNotices_ stays
    // 4 while notices_ is 5, so current() builds anew; networkChanged() therefore has no need to
    // clear kept_.
    const std::uint64_t notices = self->notices_.load();
    NetworkSnapshot snapshot = self->readSnapshot();
    const std::lock_guard lock(self->keptMutex_);
    // A wired link whose router's address wasn't found yet is asked again next round.
    const bool routerAddressMissing =
        snapshot.link.isEthernet() && (snapshot.localGateway || snapshot.gateway) && !snapshot.routerMAC;
    if (!snapshot.link.isWiFi() && !snapshot.vpnInterface && !routerAddressMissing) {
      self->kept_ = snapshot;
      self->keptNotices_ = notices;
    } else {
      self->kept_.reset();
    }
    return snapshot;
  };
  NetworkSnapshot snapshot = co_await onWorker(queue_, std::move(build));
  co_return snapshot;
}

std::shared_ptr<NetworkChangeStream> SystemNetworkReader::changes() {
  auto stream = NetworkChangeStream::make();
  asio::post(queue_, [self = shared_from_this(), stream] {
    // Registering and the first push share one queue task, so no notice handled on the queue falls
    // between them. The push leaves lastPublished_ alone, so the next publication can bring the
    // stream the same snapshot again.
    self->continuations_.emplace(self->nextStreamID_++, stream);
    stream->push(self->readSnapshot());
  });
  return stream;
}

void SystemNetworkReader::networkChanged() {
  ++notices_;
  // Both caches are emptied before the reading, which could otherwise put the old router address
  // and adapter name into the new snapshot.
  macCache_.entry.reset();
  linkNames_.clear();
  NetworkSnapshot snapshot = readSnapshot();
  if (!snapshot.isDifferentNetwork(lastPublished_)) return;
  lastPublished_ = snapshot;
  // erase() returns the next iterator, hence no increment in the loop head. A failed push to a
  // stream that is still open does not remove it.
  for (auto it = continuations_.begin(); it != continuations_.end();) {
    // A stream its consumer closed is forgotten.
    if (!it->second->push(snapshot) && it->second->isClosed()) {
      it = continuations_.erase(it);
    } else {
      ++it;
    }
  }
}

NetworkSnapshot SystemNetworkReader::readSnapshot() {
  StoreState state;
  // Until start() has started the store, or when there is none, the state stays empty and the
  // snapshot has no primary interface.
  if (storeStarted_) state = parts_.store->read();

  NetworkSnapshot snapshot;
  std::optional<std::string> primaryInterface;
  if (state.globalIPv4) primaryInterface = state.globalIPv4->primaryInterface;
  // IPv4 decides the primary interface and IPv6 only fills in; the gateway and the service whose
  // DNS lists are picked below come from IPv4 alone.
  if (!primaryInterface && state.globalIPv6) primaryInterface = state.globalIPv6->primaryInterface;
  snapshot.primaryInterface = shownName(primaryInterface);
  if (state.globalIPv4) snapshot.gateway = state.globalIPv4->router;
  if (state.globalDNS) snapshot.dnsServers = *state.globalDNS;

  if (state.globalIPv4 && state.globalIPv4->primaryService) {
    const std::string& id = *state.globalIPv4->primaryService;
    if (auto it = state.setupDNS.find(id); it != state.setupDNS.end()) snapshot.manualDNSServers = it->second;
    if (auto it = state.serviceDNS.find(id); it != state.serviceDNS.end()) snapshot.ownDNSServers = it->second;
  }

  std::vector<VPNScan::Service> services;
  services.reserve(state.services.size());
  for (const auto& service : state.services) {
    auto dns = state.serviceDNS.find(service.id);
    services.push_back({service.id, service.interfaceName, service.router,
                        dns != state.serviceDNS.end() && !dns->second.empty()});
  }
  const auto& tunnels = state.tunnelInterfaces;
  const auto scan = VPNScan::scan(primaryInterface, services, state.serviceOrder, [&](const std::string& name) {
    return isTunnelInterfaceName(std::string_view(name)) || tunnels.count(name) > 0;
  });

  // With tun0 as primary and eth0 found as the physical interface, the link is read from eth0 and
  // snapshot.linkInterface names it. When no physical interface is found, both are the primary one
  // and snapshot.linkInterface is not set.
  const std::optional<std::string> linkInterface = scan.physical ? scan.physical : primaryInterface;
  snapshot.devices = {primaryInterface, linkInterface};
  snapshot.link = linkState(linkInterface);
  const auto& router = scan.localGateway ? scan.localGateway : snapshot.gateway;
  snapshot.routerMAC = routerMAC(linkInterface, router, snapshot.link);
  snapshot.isPersonalHotspot = latestPath_ && latestPath_->isExpensive && !snapshot.link.isDown();
  // The adapter's name comes from the hardware database (or the device itself).
  if (linkInterface) snapshot.linkName = shownName(linkName(*linkInterface));
  snapshot.vpnInterface = shownName(scan.vpnInterface);
  snapshot.localGateway = scan.localGateway;
  // Without a VPN this is true. With one, an index of 0 or a missing interface layer makes it
  // false.
  snapshot.vpnTunnelUp = !scan.vpnInterface || (parts_.interfaces && parts_.interfaces->index(*scan.vpnInterface) != 0);
  if (linkInterface && linkInterface != primaryInterface) snapshot.linkInterface = shownName(linkInterface);
  return snapshot;
}

LinkState SystemNetworkReader::linkState(const std::optional<std::string>& interface) {
  if (!interface) return LinkState::down();
  if (parts_.wifi) {
    // A Wi-Fi interface that is powered off falls through and is classed by the path's list like
    // any other.
    if (auto wifi = parts_.wifi->interface(*interface); wifi && wifi->powered) return LinkState::wifi(wifiInfo(*wifi));
  }
  if (latestPath_) {
    const auto& available = latestPath_->availableInterfaces;
    auto found = std::find_if(available.begin(), available.end(),
                              [&](const PathInterface& candidate) { return candidate.name == *interface; });
    if (found != available.end() && found->type == PathInterfaceType::wiredEthernet) return LinkState::ethernet();
  }
  return LinkState::other(plainText(*interface));
}

std::optional<std::string> SystemNetworkReader::routerMAC(const std::optional<std::string>& interface,
                                                          const std::optional<std::string>& router,
                                                          const LinkState& link) {
  if (!interface || !router || !(link.isWiFi() || link.isEthernet())) return std::nullopt;
  // Interface and router must both match, because the same router address can belong to a
  // different device behind another interface.
  if (macCache_.entry && macCache_.entry->interface == *interface && macCache_.entry->gateway == *router) {
    return macCache_.entry->mac;
  }
  std::optional<std::string> mac;
  if (parts_.routerAddresses) mac = parts_.routerAddresses->hardwareAddress(*interface, *router);
  if (mac) {
    macCache_.entry = RouterMACCache::Entry{*interface, *router, *mac};
  } else {
    // A failed lookup is not remembered, so the next snapshot asks again.
    macCache_.entry.reset();
  }
  return mac;
}

std::optional<std::string> SystemNetworkReader::linkName(const std::string& interface) {
  if (!parts_.interfaces) return std::nullopt;
  auto known = linkNames_.find(interface);
  // An absent name is stored too, so a device without one is looked up once and not at every
  // snapshot.
  if (known == linkNames_.end()) known = linkNames_.emplace(interface, parts_.interfaces->displayName(interface)).first;
  return known->second;
}

WiFiSecurity wifiSecurity(std::uint32_t value) {
  switch (value) {
    case 0: return WiFiSecurity::open();
    case 1: return WiFiSecurity::weak("WEP");
    case 2: return WiFiSecurity::weak("WPA");
    case 3:
    case 4:
    case 5: return WiFiSecurity::wpa2();
    case 6: return WiFiSecurity::weak("WEP");
    case 7: return WiFiSecurity::weak("WPA");
    case 8:
    case 9:
    case 10: return WiFiSecurity::enterprise();
    case 11: return WiFiSecurity::wpa3();
    case 12: return WiFiSecurity::enterprise();
    case 13: return WiFiSecurity::wpa3();
    case 14:
    case 15: return WiFiSecurity::enhancedOpen();
    default: return WiFiSecurity::unknown();
  }
}

WiFiInfo wifiInfo(const WiFiInterfaceState& state) {
  WiFiInfo info;
  // A network's name is any 32 bytes: nothing is left of one made only of hidden characters.
  if (state.ssid) {
    if (std::string plain = plainText(*state.ssid); !plain.empty()) info.ssid = std::move(plain);
  }
  info.rssi = state.rssi;
  info.noise = state.noise;
  info.txRateMbps = state.txRateMbps;
  // An unknown band, a number below 1 or a width outside the four listed leaves only its own field
  // untouched; the others are still filled.
  if (state.channel) {
    switch (state.channel->band) {
      case WiFiChannelBand::ghz2: info.band = WiFiBand::ghz2point4; break;
      case WiFiChannelBand::ghz5: info.band = WiFiBand::ghz5; break;
      case WiFiChannelBand::ghz6: info.band = WiFiBand::ghz6; break;
      case WiFiChannelBand::unknown: break;
    }
    if (state.channel->number >= 1) info.channel = state.channel->number;
    switch (state.channel->width) {
      case WiFiChannelWidth::mhz20: info.channelWidthMHz = 20; break;
      case WiFiChannelWidth::mhz40: info.channelWidthMHz = 40; break;
      case WiFiChannelWidth::mhz80: info.channelWidthMHz = 80; break;
      case WiFiChannelWidth::mhz160: info.channelWidthMHz = 160; break;
      default: break;
    }
  }
  info.security = wifiSecurity(state.security);
  info.bssid = state.bssid;
  return info;
}

}  // namespace pulsebay
