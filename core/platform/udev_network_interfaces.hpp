#pragma once

#include "platform/network_interfaces.hpp"

namespace pulsebay {

// Interface indexes from the kernel; display names from the hardware database as udev recorded it
// (the adapter's model name), absent when udev knows none.
class UdevNetworkInterfaces final : public NetworkInterfaces {
 public:
  std::optional<std::string> displayName(const std::string& interface) override;
  unsigned index(const std::string& interface) override;
};

}  // namespace pulsebay
