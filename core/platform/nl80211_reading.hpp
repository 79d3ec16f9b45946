#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wifi_client.hpp"

namespace pulsebay::nl80211 {

// The values the kernel's wireless interface (nl80211) and the link table report for one interface,
// before they are read into a Wi-Fi state.
struct Reading {
  bool up = false;             // the link is administratively up
  bool radioBlocked = false;   // rfkill, soft or hard
  std::optional<std::string> ssid;                // raw bytes from the air
  std::optional<std::uint32_t> frequencyMHz;      // of the operating channel
  std::optional<std::uint32_t> channelWidth;      // NL80211_CHAN_WIDTH_*
  std::optional<int> stationSignalDBm;            // from the access point's station entry
  std::optional<int> bssSignalMBm;                // from the scan entry, 1/100 dBm
  std::optional<int> noiseDBm;                    // survey of the channel in use
  std::optional<std::uint32_t> txBitrate100kbps;  // transmit rate in units of 100 kbit/s
  std::optional<std::string> bssid;               // raw 6 bytes
  std::optional<std::uint16_t> capability;        // the access point's capability field
  std::optional<std::string> informationElements; // the access point's elements, raw bytes

  bool operator==(const Reading&) const = default;
};

// The Wi-Fi state these values describe.
WiFiInterfaceState interpret(const Reading& reading);

// Band and channel number of a frequency; the number is 0 when the frequency fits no band.
WiFiChannel channelOf(std::uint32_t frequencyMHz, std::optional<std::uint32_t> channelWidth);

// Security mode advertised by an access point: its RSN and WPA elements, else the privacy bit.
WiFiSecurityMode securityOf(std::string_view informationElements, bool privacy);

// A network name from the air as text: invalid UTF-8 is replaced by U+FFFD, control characters dropped.
std::string ssidText(std::string_view bytes);

}  // namespace pulsebay::nl80211
