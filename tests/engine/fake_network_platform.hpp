/*
 * Lets a test play the operating system to the code above these interfaces. The store and the path
 * monitor keep the callback they get from start and run it directly when the test calls notify or
 * deliver; the others answer from maps the test fills and count how often they are asked. A store
 * notification carries no data, so state has to be set before notify is called.
 */
#pragma once
// In-memory stand-ins for the platform layers under the system network reader.

#include <functional>
#include <map>
#include <set>
#include <utility>

#include "platform/dynamic_store.hpp"
#include "platform/network_interfaces.hpp"
#include "platform/path_monitor.hpp"
#include "platform/router_address_lookup.hpp"
#include "platform/wifi_client.hpp"

namespace pulsebay::fake {

class Store final : public DynamicStore {
 public:
  StoreState state;
  StoreState read() const override { return state; }
  void start(std::function<void()> changed) override { changed_ = std::move(changed); }
  // Does nothing before start, since calling an empty std::function would throw.
  void notify() {
    if (changed_) changed_();
  }

 private:
  std::function<void()> changed_;
};

// The base is written with its namespace because this class has the same name and would otherwise
// hide it.
class PathMonitor final : public pulsebay::PathMonitor {
 public:
  bool cancelled = false;
  void start(std::function<void(NetworkPath)> update) override { update_ = std::move(update); }
  // Only records the call. The callback is kept, so a test can still deliver a path after
  // cancelling.
  void cancel() override { cancelled = true; }
  void deliver(NetworkPath path) {
    if (update_) update_(std::move(path));
  }

 private:
  std::function<void(NetworkPath)> update_;
};

class WiFiClient final : public pulsebay::WiFiClient {
 public:
  std::map<std::string, WiFiInterfaceState> interfaces;
  int reads = 0;
  std::optional<WiFiInterfaceState> interface(const std::string& name) override {
    ++reads;
    auto it = interfaces.find(name);
    if (it == interfaces.end()) return std::nullopt;
    return it->second;
  }
};

class RouterAddresses final : public RouterAddressLookup {
 public:
  // Both parts of the key must match, so the same router address on another interface finds
  // nothing.
  std::map<std::pair<std::string, std::string>, std::string> table;  // (interface, router) -> address
  int lookups = 0;
  std::optional<std::string> hardwareAddress(const std::string& interface, const std::string& router) override {
    ++lookups;
    auto it = table.find({interface, router});
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
};

class Interfaces final : public NetworkInterfaces {
 public:
  std::map<std::string, std::string> displayNames;
  std::set<std::string> known;
  int nameLookups = 0;
  std::optional<std::string> displayName(const std::string& interface) override {
    ++nameLookups;
    auto it = displayNames.find(interface);
    if (it == displayNames.end()) return std::nullopt;
    return it->second;
  }
  // Every known interface shares the index 7; 0 means there is no such interface, as with
  // if_nametoindex.
  unsigned index(const std::string& interface) override { return known.count(interface) ? 7 : 0; }
};

}  // namespace pulsebay::fake
