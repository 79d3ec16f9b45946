#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct nl_sock;

namespace pulsebay::rtnl {

struct Link {
  int index = 0;
  std::string name;
  unsigned flags = 0;     // IFF_*
  unsigned arpType = 0;   // ARPHRD_*
  std::string kind;       // the kernel's link kind ("tun", "wireguard", "veth", ...), empty when none
  bool operator==(const Link&) const = default;
};

struct Address {
  int index = 0;
  int family = 0;  // AF_INET or AF_INET6
  std::string address;
  int scope = 0;   // RT_SCOPE_*
  bool operator==(const Address&) const = default;
};

// A unicast default route (destination prefix length 0) outside the local table.
struct DefaultRoute {
  int family = 0;
  int index = 0;
  std::optional<std::string> gateway;
  std::uint32_t metric = 0;
  bool operator==(const DefaultRoute&) const = default;
};

// The kernel's answer to "which way to this address": the output interface and the next hop.
struct RouteAnswer {
  int index = 0;
  std::optional<std::string> gateway;
  bool operator==(const RouteAnswer&) const = default;
};

struct Neighbour {
  int index = 0;
  std::string address;
  std::optional<std::string> hardwareAddress;  // lowercase, two digits per byte
  int state = 0;                               // NUD_*
  bool operator==(const Neighbour&) const = default;
};

struct Tables {
  std::vector<Link> links;
  std::vector<Address> addresses;
  std::vector<DefaultRoute> defaultRoutes;
  bool operator==(const Tables&) const = default;
};

// A request socket on the routing netlink of the network namespace it was created in. Every read
// answers what it can: a failed dump gives an empty list, a failed lookup an absent answer.
class Socket {
 public:
  Socket();
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool isOpen() const { return sock_ != nullptr; }
  Tables tables();
  // The route the kernel would take to `address` (policy rules included); no packet is sent.
  std::optional<RouteAnswer> routeTo(const std::string& address);
  std::vector<Neighbour> neighbours();

 private:
  nl_sock* sock_ = nullptr;
};

// The route in one reply to a route lookup (a whole netlink message, header included): absent
// unless it is a unicast route with an output interface.
std::optional<RouteAnswer> routeAnswer(std::span<const std::uint8_t> message);

// Whether a neighbour state means the entry holds a usable hardware address.
bool isUsableNeighbourState(int state);

// Hardware address bytes as text: lowercase hexadecimal pairs joined by ":".
std::string hardwareAddressText(const unsigned char* bytes, std::size_t length);

}  // namespace pulsebay::rtnl
