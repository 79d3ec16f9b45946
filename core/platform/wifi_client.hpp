#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pulsebay {

enum class WiFiChannelBand { unknown, ghz2, ghz5, ghz6 };
enum class WiFiChannelWidth { unknown, mhz20, mhz40, mhz80, mhz160, other };

struct WiFiChannel {
  int number = 0;
  WiFiChannelBand band = WiFiChannelBand::unknown;
  WiFiChannelWidth width = WiFiChannelWidth::unknown;
  bool operator==(const WiFiChannel&) const = default;
};

// Security of the associated network, in the Wi-Fi client's numbering.
enum class WiFiSecurityMode : std::uint32_t {
  none = 0,
  wep = 1,
  wpaPersonal = 2,
  wpaWpa2Personal = 3,
  wpa2Personal = 4,
  personal = 5,
  dynamicWEP = 6,
  wpaEnterprise = 7,
  wpaWpa2Enterprise = 8,
  wpa2Enterprise = 9,
  enterprise = 10,
  wpa3Personal = 11,
  wpa3Enterprise = 12,
  wpa3Transition = 13,
  owe = 14,
  oweTransition = 15,
  unknown = 0x7fffffff,
};

// What the Wi-Fi client reports about one wireless interface.
struct WiFiInterfaceState {
  bool powered = false;
  std::optional<std::string> ssid;  // as text, withheld when unknown
  int rssi = 0;                     // dBm
  std::optional<int> noise;         // dBm, absent when the driver has none
  double txRateMbps = 0;
  std::optional<WiFiChannel> channel;
  std::uint32_t security = static_cast<std::uint32_t>(WiFiSecurityMode::unknown);
  std::optional<std::string> bssid;
  bool operator==(const WiFiInterfaceState&) const = default;
};

// The system's Wi-Fi client: the state of a wireless interface by name, absent when the name is not a
// wireless interface.
class WiFiClient {
 public:
  virtual ~WiFiClient() = default;
  virtual std::optional<WiFiInterfaceState> interface(const std::string& name) = 0;
};

}  // namespace pulsebay
