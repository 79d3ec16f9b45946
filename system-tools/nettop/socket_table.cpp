#include "socket_table.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "descriptor.hpp"

namespace pulsebay::nettop {

namespace {

// TCP states (include/net/tcp_states.h): 1 ESTABLISHED ... 6 TIME_WAIT ... 10 LISTEN ... 12 NEW_SYN_RECV.
constexpr std::uint32_t allStates = (1u << 13) - 1;
constexpr std::uint32_t countedStates = allStates & ~(1u << 10) & ~(1u << 6);

bool isV4Mapped(const std::uint32_t words[4]) {
  return words[0] == 0 && words[1] == 0 && words[2] == htonl(0x0000FFFF);
}

bool isUnset(const std::uint32_t words[4], int family) {
  if (family == AF_INET) return words[0] == 0;
  return words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
}

// "address:port" (IPv4) or "address.port" (IPv6); "*" for an unset address or port.
std::string endpoint(const std::uint32_t words[4], std::uint16_t port, int family, bool asV4) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  std::string address = "*";
  if (!isUnset(words, family)) {
    if (asV4) {
      inet_ntop(AF_INET, family == AF_INET ? &words[0] : &words[3], text.data(), text.size());
    } else {
      inet_ntop(AF_INET6, words, text.data(), text.size());
    }
    address = text.data();
  }
  const auto portNumber = ntohs(port);
  const char separator = asV4 ? ':' : '.';
  if (portNumber == 0) return fmt::format("{}{}*", address, separator);
  return fmt::format("{}{}{}", address, separator, portNumber);
}

SocketEntry entryOf(const inet_diag_msg& message, const tcp_info* info, std::size_t infoLength) {
  const int family = message.idiag_family;
  const auto* local = message.id.idiag_src;
  const auto* remote = message.id.idiag_dst;
  bool asV4 = family == AF_INET;
  if (family == AF_INET6) {
    asV4 = isV4Mapped(remote) || (isUnset(remote, family) && isV4Mapped(local));
  }
  SocketEntry entry;
  entry.proto = asV4 ? "tcp4" : "tcp6";
  entry.local = endpoint(local, message.id.idiag_sport, family, asV4);
  entry.remote = endpoint(remote, message.id.idiag_dport, family, asV4);
  // Older kernels send a shorter record; the byte counts are then unknown and stay 0.
  if (info != nullptr && infoLength >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(info->tcpi_bytes_received)) {
    tcp_info copy{};
    std::memcpy(&copy, info, std::min(infoLength, sizeof copy));
    entry.bytesIn = copy.tcpi_bytes_received;
    entry.bytesOut = copy.tcpi_bytes_acked;
  }
  return entry;
}

// One dump for one address family; false when the kernel refused it.
bool dump(int fd, std::uint8_t family, std::unordered_map<ino_t, SocketEntry>& table) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = countedStates;
  message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
    return false;
  }

  std::vector<char> buffer(64 * 1024);
  while (true) {
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    auto length = static_cast<std::size_t>(got);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_type == NLMSG_DONE) return true;
      if (header->nlmsg_type == NLMSG_ERROR) return false;
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
      if (diag->idiag_inode == 0) continue;  // not held by any process

      const tcp_info* info = nullptr;
      std::size_t infoLength = 0;
      auto attributesLength = header->nlmsg_len - NLMSG_LENGTH(sizeof(inet_diag_msg));
      for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(diag) + 1);
           RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) {
        if (attribute->rta_type == INET_DIAG_INFO) {
          info = static_cast<const tcp_info*>(RTA_DATA(attribute));
          infoLength = RTA_PAYLOAD(attribute);
        }
      }
      table.insert_or_assign(static_cast<ino_t>(diag->idiag_inode), entryOf(*diag, info, infoLength));
    }
  }
}

}  // namespace

std::optional<std::unordered_map<ino_t, SocketEntry>> readSockets() {
  const Descriptor netlink(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (netlink.get() < 0) return std::nullopt;
  std::unordered_map<ino_t, SocketEntry> table;
  if (!dump(netlink.get(), AF_INET, table)) return std::nullopt;
  // A kernel without IPv6 refuses that dump; its IPv4 sockets still count.
  dump(netlink.get(), AF_INET6, table);
  return table;
}

}  // namespace pulsebay::nettop
