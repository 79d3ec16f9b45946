#pragma once
// A moment the system itself recorded in its journal that explains trouble seen in a trace.

#include <string>
#include <string_view>

#include "model/date.hpp"
#include "model/raw_value.hpp"

namespace pulsebay {

struct SystemMark {
  enum class Kind { wifiLinkDown, wifiRoamed, ipv6RouterLost, ipv4RouterAssigned, addressRemoved, dnsFailureSymptom };

  Date time{};
  Kind kind = Kind::wifiLinkDown;
  std::string text;  // the log line after its timestamp and separator

  // The user text of the mark's kind.
  std::string_view summary() const;
  // The Wi-Fi link went down or roamed.
  bool isWiFi() const { return kind == Kind::wifiLinkDown || kind == Kind::wifiRoamed; }
  bool operator==(const SystemMark&) const = default;
};

std::string_view summary(SystemMark::Kind kind);

template <>
struct EnumNames<SystemMark::Kind> {
  using K = SystemMark::Kind;
  static constexpr std::array<std::pair<K, std::string_view>, 6> items{{
      {K::wifiLinkDown, "wifiLinkDown"},
      {K::wifiRoamed, "wifiRoamed"},
      {K::ipv6RouterLost, "ipv6RouterLost"},
      {K::ipv4RouterAssigned, "ipv4RouterAssigned"},
      {K::addressRemoved, "addressRemoved"},
      {K::dnsFailureSymptom, "dnsFailureSymptom"},
  }};
};

}  // namespace pulsebay
