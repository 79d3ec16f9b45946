#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pulsebay {

// The identity of a network: it keys the sample histories and the public-IP cache.
struct NetworkKey {
  std::string interface;
  std::optional<std::string> routerMAC;
  std::optional<std::string> vpn;

  bool operator==(const NetworkKey&) const = default;
};

}  // namespace pulsebay

template <>
struct std::hash<pulsebay::NetworkKey> {
  std::size_t operator()(const pulsebay::NetworkKey& key) const noexcept {
    std::hash<std::string> text;
    auto mix = [](std::size_t seed, std::size_t value) {
      return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    std::size_t seed = text(key.interface);
    seed = mix(seed, key.routerMAC ? text(*key.routerMAC) : 0x51ed27);
    seed = mix(seed, key.vpn ? text(*key.vpn) : 0x2c1b3c6d);
    return seed;
  }
};
