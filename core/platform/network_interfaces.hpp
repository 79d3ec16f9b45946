#pragma once

#include <optional>
#include <string>

namespace pulsebay {

// The system's list of network interfaces: an adapter's display name and an interface's index.
class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;
  // The adapter's name from the hardware database, absent when unknown.
  virtual std::optional<std::string> displayName(const std::string& interface) = 0;
  // The interface index, 0 when the system does not know the name.
  virtual unsigned index(const std::string& interface) = 0;
};

}  // namespace pulsebay
