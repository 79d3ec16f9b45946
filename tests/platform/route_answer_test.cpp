/*
 * Builds rtnetlink route messages byte by byte and checks what routeAnswer makes of them: an
 * output interface index with an optional gateway, or nothing. routeMessage lays out well-formed
 * messages from a list of attributes, and the damaged ones are copies with a single byte changed
 * or the end cut off. A last test moves a good message to an odd address.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <vector>

#include "platform/rtnetlink.hpp"

namespace pulsebay::rtnl {
namespace {

// Holds the payload alone; routeMessage adds the header and the padding.
struct Attribute {
  unsigned short type;
  std::vector<std::uint8_t> value;
};

// The bytes keep the host's order, as netlink carries interface indexes, unlike the addresses
// below, which are in network order.
std::vector<std::uint8_t> u32(std::uint32_t value) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

std::vector<std::uint8_t> address(int family, const char* text) {
  std::vector<std::uint8_t> bytes(family == AF_INET ? 4 : 16);
  EXPECT_EQ(inet_pton(family, text, bytes.data()), 1);
  return bytes;
}

// One route message as the kernel sends it: header, rtmsg, then aligned attributes.
std::vector<std::uint8_t> routeMessage(unsigned short type, int family, unsigned char routeType,
                                       const std::vector<Attribute>& attributes) {
  // 16 bytes of nlmsghdr and 12 of rtmsg make 28, all zero until filled in below.
  std::vector<std::uint8_t> out(NLMSG_LENGTH(sizeof(rtmsg)));
  rtmsg route{};
  route.rtm_family = static_cast<unsigned char>(family);
  route.rtm_type = routeType;
  std::memcpy(out.data() + NLMSG_HDRLEN, &route, sizeof(route));
  for (const auto& attribute : attributes) {
    // Attributes start on 4-byte boundaries, but the padding belongs to no attribute's length. A
    // 3-byte gateway has length 7 and the message grows to the next multiple of 4, adding one zero
    // byte.
    out.resize(NLMSG_ALIGN(out.size()));
    rtattr header{static_cast<unsigned short>(RTA_LENGTH(attribute.value.size())), attribute.type};
    const std::size_t at = out.size();
    out.resize(at + RTA_LENGTH(attribute.value.size()));
    std::memcpy(out.data() + at, &header, sizeof(header));
    std::memcpy(out.data() + at + RTA_LENGTH(0), attribute.value.data(), attribute.value.size());
  }
  out.resize(NLMSG_ALIGN(out.size()));
  // Written last because the total length is known only once all attributes are in place.
  nlmsghdr header{static_cast<std::uint32_t>(out.size()), type, 0, 1, 0};
  std::memcpy(out.data(), &header, sizeof(header));
  return out;
}

TEST(RouteAnswer, FromReplyMessage) {
  const auto v4 = routeMessage(RTM_NEWROUTE, AF_INET, RTN_UNICAST,
                               {{RTA_DST, address(AF_INET, "203.0.113.9")}, {RTA_OIF, u32(3)},
                                {RTA_GATEWAY, address(AF_INET, "198.51.100.1")}});
  // The IPv4 message is 28 bytes plus three attributes of 8, so 52. Each copy changes the low byte
  // of a length on a little-endian machine: the message length becomes 27, one short of the two
  // headers, or 56, four more than the buffer holds. The first attribute's length goes from 8 to
  // 200 with only 24 bytes left.
  auto cutLength = v4;
  cutLength[0] = static_cast<std::uint8_t>(NLMSG_LENGTH(sizeof(rtmsg)) - 1);
  auto longerThanBuffer = v4;
  longerThanBuffer[0] = static_cast<std::uint8_t>(v4.size() + 4);
  auto brokenAttribute = v4;
  brokenAttribute[NLMSG_LENGTH(sizeof(rtmsg))] = 200;  // the first attribute runs past the message
  const struct {
    const char* what;
    std::vector<std::uint8_t> message;
    // A bad gateway costs only the gateway, and the route then reads like an on-link one. A
    // missing or short output interface costs the whole answer, as does any route type here other
    // than unicast.
    std::optional<RouteAnswer> expected;
  } cases[] = {
      {"IPv4 route through a gateway", v4, RouteAnswer{3, "198.51.100.1"}},
      {"IPv6 route through a gateway",
       routeMessage(RTM_NEWROUTE, AF_INET6, RTN_UNICAST,
                    {{RTA_OIF, u32(7)}, {RTA_GATEWAY, address(AF_INET6, "fe80::1")}}),
       RouteAnswer{7, "fe80::1"}},
      {"on-link route", routeMessage(RTM_NEWROUTE, AF_INET, RTN_UNICAST, {{RTA_OIF, u32(2)}}), RouteAnswer{2, std::nullopt}},
      {"gateway of the wrong length",
       routeMessage(RTM_NEWROUTE, AF_INET, RTN_UNICAST, {{RTA_OIF, u32(2)}, {RTA_GATEWAY, {198, 51, 100}}}),
       RouteAnswer{2, std::nullopt}},
      {"no output interface",
       routeMessage(RTM_NEWROUTE, AF_INET, RTN_UNICAST, {{RTA_GATEWAY, address(AF_INET, "198.51.100.1")}}),
       std::nullopt},
      {"output interface too short", routeMessage(RTM_NEWROUTE, AF_INET, RTN_UNICAST, {{RTA_OIF, {3, 0}}}), std::nullopt},
      {"unreachable route", routeMessage(RTM_NEWROUTE, AF_INET, RTN_UNREACHABLE, {{RTA_OIF, u32(1)}}), std::nullopt},
      {"local route", routeMessage(RTM_NEWROUTE, AF_INET, RTN_LOCAL, {{RTA_OIF, u32(1)}}), std::nullopt},
      {"not a new route", routeMessage(RTM_DELROUTE, AF_INET, RTN_UNICAST, {{RTA_OIF, u32(1)}}), std::nullopt},
      {"length below a route header", cutLength, std::nullopt},
      {"length past the bytes", longerThanBuffer, std::nullopt},
      {"attribute past the message", brokenAttribute, std::nullopt},
      {"bytes cut inside the route header", {v4.begin(), v4.begin() + NLMSG_HDRLEN + 4}, std::nullopt},
      {"no bytes", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(routeAnswer(c.message), c.expected) << c.what;
}

TEST(RouteAnswer, MessageAtAnyAlignment) {
  const auto message = routeMessage(RTM_NEWROUTE, AF_INET, RTN_UNICAST,
                                    {{RTA_OIF, u32(4)}, {RTA_GATEWAY, address(AF_INET, "203.0.113.1")}});
  // One spare byte in front puts the 32-bit fields off their natural alignment, so the parser
  // can't count on an aligned buffer.
  std::vector<std::uint8_t> shifted(message.size() + 1);
  std::memcpy(shifted.data() + 1, message.data(), message.size());
  EXPECT_EQ(routeAnswer(std::span(shifted).subspan(1)), (RouteAnswer{4, "203.0.113.1"}));
}

}  // namespace
}  // namespace pulsebay::rtnl
