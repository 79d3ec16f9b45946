#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pulsebay {

enum class PathInterfaceType { wiredEthernet, wifi, loopback, other };

struct PathInterface {
  std::string name;
  PathInterfaceType type = PathInterfaceType::other;
  bool operator==(const PathInterface&) const = default;
};

// The current network path: the interfaces it can use and whether it is metered.
struct NetworkPath {
  bool isExpensive = false;
  std::vector<PathInterface> availableInterfaces;
  bool operator==(const NetworkPath&) const = default;
};

// Delivers the current path once started and again after every change.
class PathMonitor {
 public:
  virtual ~PathMonitor() = default;
  virtual void start(std::function<void(NetworkPath)> update) = 0;
  virtual void cancel() = 0;
};

}  // namespace pulsebay
