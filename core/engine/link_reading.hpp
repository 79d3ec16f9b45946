#pragma once
// The physical link's measurable values at one moment: Wi-Fi signal, noise, rate, channel and
// access point, and the link interface's byte counters. One is taken per probe round for traces.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/interface_counters.hpp"
#include "model/network_snapshot.hpp"

namespace pulsebay {

struct LinkReading {
  std::optional<int> rssi{};             // dBm
  std::optional<int> noise{};            // dBm
  std::optional<double> txRateMbps{};
  std::optional<std::uint64_t> bytesIn{};   // a 32-bit counter widened: wraps at 2^32
  std::optional<std::uint64_t> bytesOut{};
  std::optional<int> channel{};
  std::optional<std::string> bssid{};

  using CounterSource = std::function<std::optional<InterfaceCounters::Bytes>(std::string_view)>;

  // The reading of a snapshot's link: Wi-Fi values when the link is Wi-Fi, and the counters of the
  // physical link interface (the primary interface when there is no separate one).
  static LinkReading of(const NetworkSnapshot& snapshot);
  static LinkReading of(const NetworkSnapshot& snapshot, const CounterSource& counters);

  bool operator==(const LinkReading&) const = default;
};

// Present fields under their names, absent ones left out. Reading ignores unknown keys, takes
// null as absent and rejects a value of the wrong type (DecodingError); a rate that is not
// finite can't be written (EncodingError).
void to_json(nlohmann::json& out, const LinkReading& reading);
void from_json(const nlohmann::json& in, LinkReading& reading);

}  // namespace pulsebay
