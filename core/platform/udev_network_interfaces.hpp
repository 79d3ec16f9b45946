#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/network_interfaces.hpp"

namespace pulsebay {

// Interface indexes from the kernel; display names from what udev knows of the adapter: "Ethernet"
// for a wired port built into the computer (on its PCI or platform bus), the model's name from the
// hardware database for anything else (a USB or Thunderbolt adapter, a Wi-Fi card), absent when
// udev knows none.
class UdevNetworkInterfaces final : public NetworkInterfaces {
 public:
  // What the name is decided from.
  struct Device {
    std::optional<std::string> model;  // from the hardware database
    bool wireless = false;
    // The buses (udev subsystems) of the adapter and the devices it hangs from, nearest first;
    // empty for a virtual link.
    std::vector<std::string> buses;
    // The adapter's PCI device sits behind a port for outside devices (Thunderbolt).
    bool removable = false;
    bool operator==(const Device&) const = default;
  };
  static std::optional<std::string> displayName(const Device& device);

  std::optional<std::string> displayName(const std::string& interface) override;
  unsigned index(const std::string& interface) override;
};

}  // namespace pulsebay
