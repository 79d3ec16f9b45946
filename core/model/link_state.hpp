#pragma once

#include <string>
#include <variant>

#include "model/wifi_info.hpp"

namespace pulsebay {

// State of the link interface: Wi-Fi with its details, a link of another kind (its interface name),
// no link, or wired Ethernet.
class LinkState {
 public:
  struct WiFi {
    WiFiInfo info;
    bool operator==(const WiFi&) const = default;
  };
  struct Other {
    std::string name;
    bool operator==(const Other&) const = default;
  };
  struct Down {
    bool operator==(const Down&) const = default;
  };
  struct Ethernet {
    bool operator==(const Ethernet&) const = default;
  };

  LinkState() : value_(Down{}) {}
  static LinkState wifi(WiFiInfo info) { return LinkState(WiFi{std::move(info)}); }
  static LinkState other(std::string name) { return LinkState(Other{std::move(name)}); }
  static LinkState down() { return LinkState(Down{}); }
  static LinkState ethernet() { return LinkState(Ethernet{}); }

  bool isWiFi() const { return std::holds_alternative<WiFi>(value_); }
  bool isOther() const { return std::holds_alternative<Other>(value_); }
  bool isDown() const { return std::holds_alternative<Down>(value_); }
  bool isEthernet() const { return std::holds_alternative<Ethernet>(value_); }
  // The payloads, or null for another case.
  const WiFiInfo* wifiInfo() const;
  const std::string* otherName() const;

  const std::variant<WiFi, Other, Down, Ethernet>& value() const { return value_; }

  // "Wi‑Fi", the other link's name, "No network" or "Ethernet".
  std::string label() const;

  bool operator==(const LinkState&) const = default;

 private:
  template <class T>
  explicit LinkState(T value) : value_(std::move(value)) {}
  std::variant<WiFi, Other, Down, Ethernet> value_;
};

}  // namespace pulsebay
