/*
 * Gives each hop its two display spellings and the row order; `hopOrder` places the VPN between
 * the router and DNS.
 */
#include "model/hop_id.hpp"

namespace pulsebay {

std::string_view title(HopID hop) {
  switch (hop) {
    case HopID::link: return "Link";
    case HopID::router: return "Router";
    case HopID::vpn: return "VPN";
    case HopID::dns: return "DNS";
    case HopID::internet: return "Internet";
  }
  // Reached only by a value that matches no enumerator, such as one made by a cast; the caller
  // gets an empty view.
  return {};
}

std::string_view sentenceName(HopID hop) {
  switch (hop) {
    case HopID::link: return "link";
    case HopID::router: return "router";
    case HopID::vpn: return "VPN";
    case HopID::dns: return "DNS";
    case HopID::internet: return "internet";
  }
  return {};
}

std::vector<HopID> hopOrder(bool includingVPN) {
  if (includingVPN) return {HopID::link, HopID::router, HopID::vpn, HopID::dns, HopID::internet};
  return {HopID::link, HopID::router, HopID::dns, HopID::internet};
}

}  // namespace pulsebay
