#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pulsebay {

// What the network configuration store holds at one moment: the primary service and its router, the
// resolvers in effect, every service with its interface, router and resolvers, the servers set by
// hand, and the order of the services. Absent values are absent keys.
struct StoreState {
  struct GlobalIPv4 {
    std::optional<std::string> primaryInterface;
    std::optional<std::string> primaryService;
    std::optional<std::string> router;
    bool operator==(const GlobalIPv4&) const = default;
  };
  struct GlobalIPv6 {
    std::optional<std::string> primaryInterface;
    bool operator==(const GlobalIPv6&) const = default;
  };
  struct Service {
    std::string id;
    std::optional<std::string> interfaceName;
    std::optional<std::string> router;
    bool operator==(const Service&) const = default;
  };

  std::optional<GlobalIPv4> globalIPv4;
  std::optional<GlobalIPv6> globalIPv6;
  std::optional<std::vector<std::string>> globalDNS;       // resolvers in effect, in order
  std::vector<Service> services;                           // in the store's own order
  std::map<std::string, std::vector<std::string>> serviceDNS;  // by service id: what the network gave
  std::map<std::string, std::vector<std::string>> setupDNS;    // by service id: set by hand
  std::vector<std::string> serviceOrder;                       // service ids, most preferred first
  std::set<std::string> tunnelInterfaces;  // interfaces whose kernel link kind is a tunnel

  bool operator==(const StoreState&) const = default;
};

// The network configuration store: one consistent reading, and a notice after every change of what
// it holds. The handler is called on the store's own executor; it may read the store.
class DynamicStore {
 public:
  virtual ~DynamicStore() = default;
  virtual StoreState read() const = 0;
  // Starts the change notices; a later call replaces the handler.
  virtual void start(std::function<void()> changed) = 0;
};

}  // namespace pulsebay
