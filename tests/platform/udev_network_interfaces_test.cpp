// An adapter's display name from what udev knows of its device: a port built into the computer is
// "Ethernet", an adapter plugged in keeps its model's name.

#include "platform/udev_network_interfaces.hpp"

#include <gtest/gtest.h>

#include <net/if.h>

namespace pulsebay {
namespace {

using Device = UdevNetworkInterfaces::Device;

// The device's values are, in order, the model if udev knows one, whether it is wireless, the
// buses from the device upwards, and whether it sits behind a port for outside devices. A case
// without a name expects no display name at all.
struct NameCase {
  const char* what;
  Device device;
  std::optional<std::string> name;
};

class AdapterName : public testing::TestWithParam<NameCase> {};

TEST_P(AdapterName, FollowsWhereTheAdapterSits) {
  EXPECT_EQ(UdevNetworkInterfaces::displayName(GetParam().device), GetParam().name) << GetParam().what;
}

// A model that udev does know, so the first case shows that a built-in port is called "Ethernet"
// in spite of it.
const std::string chip = "Ethernet Connection (2) I219-LM";

// PCI in the list doesn't settle the matter, since the USB adapters hang below it too. The same
// two PCI buses give "Ethernet" or the model depending on the last flag alone.
INSTANTIATE_TEST_SUITE_P(
    Devices, AdapterName,
    testing::Values(
        NameCase{"a port on the main board (PCI)", Device{chip, false, {"pci", "pci"}, false}, "Ethernet"},
        NameCase{"a port of the system on chip (platform bus)", Device{std::nullopt, false, {"platform"}, false},
                 "Ethernet"},
        NameCase{"a virtual machine's network card (virtio on PCI)",
                 Device{"Virtio network device", false, {"virtio", "pci"}, false}, "Ethernet"},
        NameCase{"a USB adapter", Device{"AX88179 Gigabit Ethernet", false, {"usb", "usb", "pci"}, false},
                 "AX88179 Gigabit Ethernet"},
        NameCase{"a USB adapter udev knows no model of", Device{std::nullopt, false, {"usb", "pci"}, false},
                 std::nullopt},
        NameCase{"a Thunderbolt adapter (PCI behind a port for outside devices)",
                 Device{"I210 Gigabit Network Connection", false, {"pci", "pci"}, true},
                 "I210 Gigabit Network Connection"},
        NameCase{"a Thunderbolt adapter seen on its own bus", Device{"Thunderbolt Ethernet", false, {"thunderbolt"}, false},
                 "Thunderbolt Ethernet"},
        NameCase{"a built-in Wi-Fi card keeps its model", Device{"Wireless 8265", true, {"pci"}, false},
                 "Wireless 8265"},
        NameCase{"a virtual link (no device)", Device{std::nullopt, false, {}, false}, std::nullopt}));

TEST(UdevNetworkInterfaces, LoopbackHasAnIndexAndNoAdapter) {
  UdevNetworkInterfaces interfaces;
  // Compared with the system's own answer, not a fixed number. Index 0 means no such interface, as
  // real indexes start at 1.
  EXPECT_EQ(interfaces.index("lo"), if_nametoindex("lo"));
  EXPECT_EQ(interfaces.index("no-such-if0"), 0u);
  EXPECT_EQ(interfaces.displayName("no-such-if0"), std::nullopt);
}

}  // namespace
}  // namespace pulsebay
