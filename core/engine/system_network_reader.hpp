#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include "engine/network_reading.hpp"
#include "platform/dynamic_store.hpp"
#include "platform/linux_network_state.hpp"
#include "platform/network_interfaces.hpp"
#include "platform/path_monitor.hpp"
#include "platform/router_address_lookup.hpp"
#include "platform/wifi_client.hpp"

namespace pulsebay {

// The last router hardware address found, for one interface and router.
struct RouterMACCache {
  struct Entry {
    std::string interface;
    std::string gateway;
    std::string mac;
    bool operator==(const Entry&) const = default;
  };
  std::optional<Entry> entry;
};

// The engine's source of network snapshots on this system: it reads the configuration store, the
// network path, the Wi-Fi client, the neighbour table and the interface list into one snapshot, and
// publishes a snapshot whenever the network changes. All of its state lives on its queue (a strand);
// the platform layers deliver their notices there. Reads may block briefly (D-Bus, netlink), so the
// queue should run on a thread of its own, not on the engine's. A snapshot that only a change notice
// can change (no Wi-Fi, whose signal is read every round, no tunnel, nothing left to find)
// is kept, and the rounds until the next notice take it without a trip to the queue.
class SystemNetworkReader final : public NetworkReading, public std::enable_shared_from_this<SystemNetworkReader> {
 public:
  using Queue = asio::strand<asio::any_io_executor>;

  struct Parts {
    std::unique_ptr<DynamicStore> store;
    std::unique_ptr<PathMonitor> pathMonitor;
    std::unique_ptr<WiFiClient> wifi;
    std::unique_ptr<RouterAddressLookup> routerAddresses;
    std::unique_ptr<NetworkInterfaces> interfaces;
  };

  // Starts reading at once (asynchronously, on `queue`). The platform layers must deliver their
  // notices on `queue`.
  static std::shared_ptr<SystemNetworkReader> make(Queue queue, Parts parts);
  // The reader of this system, with the Linux layers, on a new strand of `executor` (give it an
  // executor whose threads may block for a moment). `options` can redirect the route targets,
  // resolv.conf and the bus, for tests inside a network namespace.
  static std::shared_ptr<SystemNetworkReader> makeForThisSystem(const asio::any_io_executor& executor,
                                                                LinuxNetworkState::Options options = {});

  ~SystemNetworkReader() override;

  asio::awaitable<NetworkSnapshot> current() override;
  std::shared_ptr<NetworkChangeStream> changes() override;

  const Queue& queue() const { return queue_; }

  // One snapshot build; call on the queue only.
  NetworkSnapshot readSnapshot();

  SystemNetworkReader(Queue queue, Parts parts);

 private:
  void start();
  void networkChanged();
  LinkState linkState(const std::optional<std::string>& interface);
  std::optional<std::string> routerMAC(const std::optional<std::string>& interface,
                                       const std::optional<std::string>& router, const LinkState& link);
  std::optional<std::string> linkName(const std::string& interface);

  Queue queue_;
  Parts parts_;
  bool storeStarted_ = false;
  std::optional<NetworkPath> latestPath_;
  std::map<std::uint64_t, std::shared_ptr<NetworkChangeStream>> continuations_;
  std::uint64_t nextStreamID_ = 0;
  RouterMACCache macCache_;
  // Adapters' display names by interface, looked up once until the next change notice (a link
  // that comes, goes or is renamed changes the store or the path): the lookup asks udev.
  std::map<std::string, std::optional<std::string>> linkNames_;
  std::optional<NetworkSnapshot> lastPublished_;
  // Change notices seen; a kept snapshot is good while this hasn't moved since its build began.
  std::atomic<std::uint64_t> notices_{0};
  std::mutex keptMutex_;
  std::optional<NetworkSnapshot> kept_;
  std::uint64_t keptNotices_ = 0;
};

// The Wi-Fi details the client's state describes.
WiFiInfo wifiInfo(const WiFiInterfaceState& state);
// The client's security numbering onto the security of a network; unknown values are `unknown`.
WiFiSecurity wifiSecurity(std::uint32_t value);

}  // namespace pulsebay
