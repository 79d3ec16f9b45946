#pragma once
// systemd-resolved over D-Bus, read side: the DNS servers it uses, and notice of their changes.
// Calls throw sdbus::Error.

#include <functional>
#include <string>
#include <vector>

#include <sdbus-c++/TypeTraits.h>

namespace sdbus {
class IConnection;
}

namespace pulsebay {

struct ResolvedServer {
  int ifindex = 0;  // 0: not tied to a link
  std::string address;
  bool operator==(const ResolvedServer&) const = default;
};

class ResolvedClient {
 public:
  static constexpr const char* busName = "org.freedesktop.resolve1";
  static constexpr const char* objectPath = "/org/freedesktop/resolve1";
  static constexpr const char* managerInterface = "org.freedesktop.resolve1.Manager";

  explicit ResolvedClient(sdbus::IConnection& connection) : connection_(connection) {}

  // Whether resolved holds its name on the bus (asked without starting it).
  bool isRunning();
  // Every DNS server resolved is configured with, global and per link, in its order.
  std::vector<ResolvedServer> dnsServers();
  // Calls `changed` (on the bus's thread) when resolved's properties change or it comes or goes.
  [[nodiscard]] std::vector<sdbus::Slot> watch(const std::function<void()>& changed);

 private:
  sdbus::IConnection& connection_;
};

}  // namespace pulsebay
