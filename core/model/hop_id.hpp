#pragma once

#include <string_view>
#include <vector>

#include "model/raw_value.hpp"

namespace pulsebay {

// The hops of the path from this computer to the internet, in display order.
enum class HopID { link, router, vpn, dns, internet };

template <>
struct EnumNames<HopID> {
  static constexpr std::array<std::pair<HopID, std::string_view>, 5> items{{
      {HopID::link, "link"},
      {HopID::router, "router"},
      {HopID::vpn, "vpn"},
      {HopID::dns, "dns"},
      {HopID::internet, "internet"},
  }};
};

// Capitalised name for the start of a headline or a row title.
std::string_view title(HopID hop);
// Name used inside a sentence; the acronyms keep their capitals.
std::string_view sentenceName(HopID hop);

// The hops that are probed and keep histories, in evaluation order (the VPN hop has no samples).
inline constexpr std::array<HopID, 4> probedHops{HopID::link, HopID::router, HopID::dns, HopID::internet};

// Order of hop rows, with or without the VPN hop.
std::vector<HopID> hopOrder(bool includingVPN);

}  // namespace pulsebay

template <>
struct std::hash<pulsebay::HopID> {
  std::size_t operator()(pulsebay::HopID hop) const noexcept { return static_cast<std::size_t>(hop); }
};
