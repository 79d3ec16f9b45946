/*
 * Gives each kind of system mark its fixed user text; the member form passes its own kind to the
 * free function, so both agree.
 */
#include "trace/system_mark.hpp"

namespace pulsebay {

std::string_view summary(SystemMark::Kind kind) {
  using K = SystemMark::Kind;
  switch (kind) {
    case K::wifiLinkDown: return "System: the Wi\u2011Fi link went down";
    case K::wifiRoamed: return "System: Wi\u2011Fi roamed to another access point";
    case K::ipv6RouterLost:
      return "System: the IPv6 router stopped advertising itself (router lifetime became zero)";
    case K::ipv4RouterAssigned: return "System: the IPv4 address and router were applied again";
    case K::addressRemoved: return "System: the IP address was removed";
    case K::dnsFailureSymptom: return "System: detected DNS failures on the Wi\u2011Fi interface";
  }
  // Reached only by a value outside the enumerators, which gets an empty text.
  return {};
}

// The qualified name is needed: a plain `summary` here would find this member, which takes no
// argument.
std::string_view SystemMark::summary() const { return pulsebay::summary(kind); }

}  // namespace pulsebay
