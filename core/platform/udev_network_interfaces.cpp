/*
 * Finds the name to show for a network interface by walking up its device's parents through
 * sd-device. The walk fills a Device, and the static displayName decides from that record alone,
 * without touching the system. Lookups start afresh and keep nothing.
 */
#include "platform/udev_network_interfaces.hpp"

#include <net/if.h>
#include <systemd/sd-device.h>

#include <algorithm>
#include <memory>

namespace pulsebay {

namespace {

using DevicePointer = std::unique_ptr<sd_device, decltype(&sd_device_unref)>;

// The value belongs to the device, so it is copied. An empty value counts as absent.
std::optional<std::string> property(sd_device* device, const char* key) {
  const char* value = nullptr;
  if (sd_device_get_property_value(device, key, &value) < 0 || value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> UdevNetworkInterfaces::displayName(const Device& device) {
  if (device.wireless || device.buses.empty()) return device.model;
  // Tested before the built-in case because a USB adapter hangs from a PCI controller too: {"usb",
  // "pci"} gives the model, while {"pci"} without removable gives "Ethernet".
  const auto plugged = std::find_if(device.buses.begin(), device.buses.end(),
                                    [](const std::string& bus) { return bus == "usb" || bus == "thunderbolt"; });
  if (plugged != device.buses.end()) return device.model;
  const bool builtIn = std::any_of(device.buses.begin(), device.buses.end(), [&](const std::string& bus) {
    return bus == "platform" || (bus == "pci" && !device.removable);
  });
  return builtIn ? std::optional<std::string>("Ethernet") : device.model;
}

std::optional<std::string> UdevNetworkInterfaces::displayName(const std::string& interface) {
  sd_device* raw = nullptr;
  if (sd_device_new_from_ifname(&raw, interface.c_str()) < 0 || raw == nullptr) return std::nullopt;
  const DevicePointer net(raw, &sd_device_unref);
  Device device;
  device.model = property(net.get(), "ID_MODEL_FROM_DATABASE");
  const char* type = nullptr;
  device.wireless = sd_device_get_devtype(net.get(), &type) >= 0 && type != nullptr && std::string_view(type) == "wlan";
  // Parents belong to their child: they are not unreferenced here.
  bool pciSeen = false;
  sd_device* parent = nullptr;
  // Starts at the first parent, so the interface's own subsystem isn't among the buses and a
  // virtual link without parents leaves them empty.
  for (sd_device* at = net.get(); sd_device_get_parent(at, &parent) >= 0 && parent != nullptr; at = parent) {
    const char* subsystem = nullptr;
    if (sd_device_get_subsystem(parent, &subsystem) < 0 || subsystem == nullptr) continue;
    device.buses.emplace_back(subsystem);
    // The nearest PCI device is the adapter itself; bridges further up must not overwrite its
    // removable flag.
    if (!pciSeen && device.buses.back() == "pci") {
      pciSeen = true;
      const char* removable = nullptr;
      device.removable = sd_device_get_sysattr_value(parent, "removable", &removable) >= 0 && removable != nullptr &&
                         std::string_view(removable).starts_with("removable");
    }
  }
  return displayName(device);
}

// Gives 0 when there is no such interface.
unsigned UdevNetworkInterfaces::index(const std::string& interface) { return if_nametoindex(interface.c_str()); }

}  // namespace pulsebay
