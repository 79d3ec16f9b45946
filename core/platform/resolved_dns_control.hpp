#pragma once
// systemd-resolved's per-link DNS servers and its cache, over D-Bus, for the DNS helper. Calls throw
// sdbus::Error with resolved's error name.

#include <cstdint>
#include <string>
#include <vector>

#include <sdbus-c++/Types.h>

namespace sdbus {
class IConnection;
}

namespace pulsebay {

class ResolvedDNSControl {
 public:
  static constexpr const char* busName = "org.freedesktop.resolve1";
  // resolved's refusal to change a link that systemd-networkd manages.
  static constexpr const char* linkBusy = "org.freedesktop.resolve1.LinkBusy";

  // Address texts as resolved and networkd take them: (family, bytes); entries that aren't
  // addresses are left out.
  using Address = sdbus::Struct<std::int32_t, std::vector<std::uint8_t>>;
  static std::vector<Address> addresses(const std::vector<std::string>& servers);

  explicit ResolvedDNSControl(sdbus::IConnection& connection) : connection_(connection) {}

  // The DNS servers resolved holds for a link, as address texts.
  std::vector<std::string> linkDNS(int ifindex);
  // Sets a link's DNS servers; entries that aren't addresses are left out.
  void setLinkDNS(int ifindex, const std::vector<std::string>& servers);
  // Drops what was set for a link, so that its automatic configuration applies again.
  void revertLink(int ifindex);
  void flushCaches();

 private:
  sdbus::IConnection& connection_;
};

}  // namespace pulsebay
