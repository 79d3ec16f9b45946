#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pulsebay {

enum class WiFiBand { ghz2point4, ghz5, ghz6 };

std::string_view title(WiFiBand band);

// Security of a Wi-Fi network; `weak` names an outdated mode such as "WEP" or "WPA".
class WiFiSecurity {
 public:
  enum class Kind { weak, open, enhancedOpen, wpa2, wpa3, enterprise, unknown };

  static WiFiSecurity weak(std::string mode) { return WiFiSecurity(Kind::weak, std::move(mode)); }
  static WiFiSecurity open() { return WiFiSecurity(Kind::open); }
  static WiFiSecurity enhancedOpen() { return WiFiSecurity(Kind::enhancedOpen); }
  static WiFiSecurity wpa2() { return WiFiSecurity(Kind::wpa2); }
  static WiFiSecurity wpa3() { return WiFiSecurity(Kind::wpa3); }
  static WiFiSecurity enterprise() { return WiFiSecurity(Kind::enterprise); }
  static WiFiSecurity unknown() { return WiFiSecurity(Kind::unknown); }

  Kind kind() const { return kind_; }
  // The mode's name for `weak`, empty otherwise.
  const std::string& weakMode() const { return weakMode_; }

  bool operator==(const WiFiSecurity&) const = default;

 private:
  explicit WiFiSecurity(Kind kind, std::string mode = {}) : kind_(kind), weakMode_(std::move(mode)) {}
  Kind kind_;
  std::string weakMode_;
};

// Wi-Fi details of a link. Noise is absent when the driver reports none.
struct WiFiInfo {
  std::optional<std::string> ssid;
  int rssi = 0;
  std::optional<int> noise;
  double txRateMbps = 0;
  std::optional<WiFiBand> band;
  std::optional<int> channel;
  std::optional<int> channelWidthMHz;
  WiFiSecurity security = WiFiSecurity::unknown();
  std::optional<std::string> bssid;

  // "5 GHz, ch 36"; the band alone without a channel; absent without a band.
  std::optional<std::string> bandText() const;

  bool operator==(const WiFiInfo&) const = default;
};

}  // namespace pulsebay
