/*
 * Reads links, addresses, default routes and neighbours from the kernel through libnl, and asks it
 * for the route to one address. The tables and neighbours arrive as dumps in libnl caches, which
 * are walked, copied into plain structs and freed, so results outlive them. A route lookup is one
 * request on a fresh Socket: the reply passes through the onRoute callback to routeAnswer, which
 * parses the raw message and needs no socket itself.
 */
#include "platform/rtnetlink.hpp"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/route.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "model/address_text.hpp"

namespace pulsebay::rtnl {
namespace {

// Freeing a cache also releases its hold on the objects in it, so names and addresses have to be
// copied out while the Cache is alive.
struct CacheDeleter {
  void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};
using Cache = std::unique_ptr<nl_cache, CacheDeleter>;

// Null stands for an attribute the object doesn't have, such as the gateway of a directly
// connected route, and gives an absent text.
std::optional<std::string> ipText(const nl_addr* address) {
  if (!address) return std::nullopt;
  return addressText(nl_addr_get_family(address),
                     {static_cast<const std::uint8_t*>(nl_addr_get_binary_addr(address)), nl_addr_get_len(address)});
}

// Object must be the type the cache was filled with: the cast from the generic nl_object is
// unchecked. The visitor gets a borrowed pointer, and a return inside it skips one object without
// ending the walk.
template <class Object, class Visit>
void forEach(nl_cache* cache, Visit visit) {
  for (nl_object* object = nl_cache_get_first(cache); object; object = nl_cache_get_next(object)) {
    visit(reinterpret_cast<Object*>(object));
  }
}

}  // namespace

Socket::Socket() {
  sock_ = nl_socket_alloc();
  // A route lookup is answered by one message without an acknowledgement, which the library's
  // sequence tracking doesn't expect; every request here is read to its end, so no check is needed.
  if (sock_) nl_socket_disable_seq_check(sock_);
  // A socket that can't connect is freed and set to null, the one sign of failure: isOpen() turns
  // false and the reads return empty results.
  if (sock_ && nl_connect(sock_, NETLINK_ROUTE) < 0) {
    nl_socket_free(sock_);
    sock_ = nullptr;
  }
}

Socket::~Socket() {
  if (sock_) nl_socket_free(sock_);
}

Tables Socket::tables() {
  Tables tables;
  if (!sock_) return tables;

  nl_cache* raw = nullptr;
  if (rtnl_link_alloc_cache(sock_, AF_UNSPEC, &raw) == 0) {
    Cache cache(raw);
    forEach<rtnl_link>(cache.get(), [&](rtnl_link* link) {
      // Both strings belong to the link object and may be null, so they are copied into the Link,
      // with empty text for null.
      const char* name = rtnl_link_get_name(link);
      const char* kind = rtnl_link_get_type(link);
      tables.links.push_back(Link{rtnl_link_get_ifindex(link), name ? name : "", rtnl_link_get_flags(link),
                                  rtnl_link_get_arptype(link), kind ? kind : ""});
    });
  }
  raw = nullptr;
  if (rtnl_addr_alloc_cache(sock_, &raw) == 0) {
    Cache cache(raw);
    forEach<rtnl_addr>(cache.get(), [&](rtnl_addr* address) {
      if (auto text = ipText(rtnl_addr_get_local(address))) {
        tables.addresses.push_back(
            Address{rtnl_addr_get_ifindex(address), rtnl_addr_get_family(address), *text, rtnl_addr_get_scope(address)});
      }
    });
  }
  raw = nullptr;
  if (rtnl_route_alloc_cache(sock_, AF_UNSPEC, 0, &raw) == 0) {
    Cache cache(raw);
    forEach<rtnl_route>(cache.get(), [&](rtnl_route* route) {
      const nl_addr* dst = rtnl_route_get_dst(route);
      // A default route has prefix length 0. A route with no destination at all is let through as
      // well.
      if (dst && nl_addr_get_prefixlen(dst) != 0) return;
      // Blackhole, unreachable and similar route types lead to no interface, so unicast routes
      // alone are kept.
      if (rtnl_route_get_type(route) != RTN_UNICAST || rtnl_route_get_table(route) == RT_TABLE_LOCAL) return;
      // A multipath route gives one entry per next hop, all with the route's metric: two gateways
      // at metric 100 become two DefaultRoutes of metric 100.
      for (int i = 0; i < rtnl_route_get_nnexthops(route); ++i) {
        rtnl_nexthop* hop = rtnl_route_nexthop_n(route, i);
        if (!hop) continue;
        tables.defaultRoutes.push_back(DefaultRoute{rtnl_route_get_family(route), rtnl_route_nh_get_ifindex(hop),
                                                    ipText(rtnl_route_nh_get_gateway(hop)),
                                                    rtnl_route_get_priority(route)});
      }
    });
  }
  return tables;
}

namespace {

struct RouteReply {
  std::optional<RouteAnswer> answer;
};

// Runs inside nl_recvmsgs, so the RouteReply on routeTo's stack is still alive. A message that
// routeAnswer rejects leaves an earlier answer in place.
int onRoute(nl_msg* message, void* context) {
  auto* reply = static_cast<RouteReply*>(context);
  const nlmsghdr* header = nlmsg_hdr(message);
  if (auto answer = routeAnswer({reinterpret_cast<const std::uint8_t*>(header), header->nlmsg_len})) {
    reply->answer = std::move(answer);
  }
  return NL_OK;
}

}  // namespace

std::optional<RouteAnswer> Socket::routeTo(const std::string& address) {
  if (!sock_) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  int family = AF_INET;
  int length = 4;
  if (inet_pton(AF_INET, address.c_str(), bytes.data()) != 1) {
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return std::nullopt;
    family = AF_INET6;
    length = 16;
  }
  // A socket of its own: an unreachable destination's error answer must not stay behind on the
  // socket that reads the tables.
  Socket lookup;
  if (!lookup.sock_) return std::nullopt;
  nl_msg* message = nlmsg_alloc_simple(RTM_GETROUTE, NLM_F_REQUEST);
  if (!message) return std::nullopt;
  rtmsg request{};
  request.rtm_family = static_cast<unsigned char>(family);
  // The prefix length counts bits: 4 bytes give 32 and 16 bytes give 128, which asks for the route
  // to exactly this host.
  request.rtm_dst_len = static_cast<unsigned char>(length * 8);
  RouteReply reply;
  // The order matters: the rtmsg has to follow the netlink header directly, with the attributes
  // behind it. The chain stops at the first failure, so an incomplete request isn't sent.
  const bool sent = nlmsg_append(message, &request, sizeof(request), NLMSG_ALIGNTO) == 0 &&
                    nla_put(message, RTA_DST, length, bytes.data()) == 0 && nl_send_auto(lookup.sock_, message) >= 0;
  // Sending doesn't take over the message, so it is freed here whether or not it went out.
  nlmsg_free(message);
  if (!sent) return std::nullopt;
  nl_cb* callbacks = nl_cb_alloc(NL_CB_DEFAULT);
  if (!callbacks) return std::nullopt;
  nl_cb_set(callbacks, NL_CB_VALID, NL_CB_CUSTOM, onRoute, &reply);
  // An unreachable destination comes back as an error message: no answer.
  const int result = nl_recvmsgs(lookup.sock_, callbacks);
  // Released before the result is looked at, so that the failure path doesn't leak it.
  nl_cb_put(callbacks);
  if (result < 0) return std::nullopt;
  return reply.answer;
}

std::vector<Neighbour> Socket::neighbours() {
  std::vector<Neighbour> out;
  if (!sock_) return out;
  nl_cache* raw = nullptr;
  if (rtnl_neigh_alloc_cache(sock_, &raw) != 0) return out;
  Cache cache(raw);
  forEach<rtnl_neigh>(cache.get(), [&](rtnl_neigh* neighbour) {
    auto address = ipText(rtnl_neigh_get_dst(neighbour));
    if (!address) return;
    // Entries are kept in whatever state they have, even with no hardware address yet;
    // isUsableNeighbourState judges the state separately.
    Neighbour entry{rtnl_neigh_get_ifindex(neighbour), *address, std::nullopt, rtnl_neigh_get_state(neighbour)};
    if (const nl_addr* link = rtnl_neigh_get_lladdr(neighbour); link && nl_addr_get_len(link) > 0) {
      entry.hardwareAddress = hardwareAddressText(static_cast<const unsigned char*>(nl_addr_get_binary_addr(link)),
                                                  nl_addr_get_len(link));
    }
    out.push_back(std::move(entry));
  });
  return out;
}

std::optional<RouteAnswer> routeAnswer(std::span<const std::uint8_t> message) {
  // The attributes are read in place, so the message is first copied to a buffer aligned as the
  // kernel's own.
  if (message.size() < NLMSG_LENGTH(sizeof(rtmsg))) return std::nullopt;
  // Rounds up to whole headers of 16 bytes: a message of 60 bytes gets (60 + 15) / 16 = 4 of them,
  // 64 bytes, so the copy fits.
  std::vector<nlmsghdr> buffer((message.size() + sizeof(nlmsghdr) - 1) / sizeof(nlmsghdr));
  std::ranges::copy(message, reinterpret_cast<std::uint8_t*>(buffer.data()));
  nlmsghdr* header = buffer.data();
  // The length in the header is checked against both ends: it must cover the rtmsg and must not
  // reach past the bytes received, because the parser below relies on it.
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)) || header->nlmsg_len > message.size()) return std::nullopt;
  if (header->nlmsg_type != RTM_NEWROUTE) return std::nullopt;
  const auto* route = static_cast<const rtmsg*>(nlmsg_data(header));
  if (route->rtm_type != RTN_UNICAST) return std::nullopt;
  // Indexed by attribute type, hence the extra slot for RTA_MAX itself. Types the message doesn't
  // carry stay null.
  std::array<nlattr*, RTA_MAX + 1> attributes{};
  if (nlmsg_parse(header, sizeof(rtmsg), attributes.data(), RTA_MAX, nullptr) < 0) return std::nullopt;
  nlattr* outputInterface = attributes[RTA_OIF];
  if (!outputInterface || nla_len(outputInterface) < static_cast<int>(sizeof(std::uint32_t))) return std::nullopt;
  RouteAnswer answer;
  answer.index = static_cast<int>(nla_get_u32(outputInterface));
  // Without a gateway the destination is directly on the link, and the answer holds just the
  // interface.
  if (nlattr* gateway = attributes[RTA_GATEWAY]) {
    answer.gateway = addressText(route->rtm_family, {static_cast<const std::uint8_t*>(nla_data(gateway)),
                                                     static_cast<std::size_t>(nla_len(gateway))});
  }
  return answer;
}

// The state is a bit mask, and one matching bit is enough. NUD_STALE counts, since its address is
// known though not recently confirmed; NUD_INCOMPLETE and NUD_FAILED don't.
bool isUsableNeighbourState(int state) {
  return (state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT)) != 0;
}

// The high half of a byte comes first: {0x0a, 0xff} gives "0a:ff". A length of 0 gives an empty
// text.
std::string hardwareAddressText(const unsigned char* bytes, std::size_t length) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0) text += ':';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0f];
  }
  return text;
}

}  // namespace pulsebay::rtnl
