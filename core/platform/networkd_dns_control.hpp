#pragma once
// systemd-networkd's per-link DNS servers, over D-Bus, for the DNS helper: the way to change a link
// that networkd manages, which systemd-resolved refuses to change itself. Calls throw sdbus::Error.

#include <string>
#include <vector>

namespace sdbus {
class IConnection;
}

namespace pulsebay {

class NetworkdDNSControl {
 public:
  static constexpr const char* busName = "org.freedesktop.network1";

  explicit NetworkdDNSControl(sdbus::IConnection& connection) : connection_(connection) {}

  // Sets a link's DNS servers until networkd configures it again; entries that aren't addresses
  // are left out.
  void setLinkDNS(int ifindex, const std::vector<std::string>& servers);
  // Drops what was set, so that the link's own configuration applies again.
  void revertLinkDNS(int ifindex);

 private:
  sdbus::IConnection& connection_;
};

}  // namespace pulsebay
