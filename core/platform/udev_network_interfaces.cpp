#include "platform/udev_network_interfaces.hpp"

#include <net/if.h>
#include <systemd/sd-device.h>

namespace pulsebay {

std::optional<std::string> UdevNetworkInterfaces::displayName(const std::string& interface) {
  sd_device* device = nullptr;
  if (sd_device_new_from_ifname(&device, interface.c_str()) < 0 || !device) return std::nullopt;
  std::optional<std::string> name;
  const char* value = nullptr;
  if (sd_device_get_property_value(device, "ID_MODEL_FROM_DATABASE", &value) >= 0 && value && *value) name = value;
  sd_device_unref(device);
  return name;
}

unsigned UdevNetworkInterfaces::index(const std::string& interface) { return if_nametoindex(interface.c_str()); }

}  // namespace pulsebay
