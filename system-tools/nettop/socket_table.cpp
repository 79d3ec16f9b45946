/*
 * Asks the kernel over a netlink socket for its TCP sockets and turns the answer into a table
 * keyed by inode. readSockets first sends one request meant to cover both address families; if
 * that is refused, it empties what was gathered and asks once per family. Each datagram received
 * passes through readDumpMessages, which puts listeners in a list of their own and other sockets
 * in the table. dropSynBytes runs last because it needs the full list of listeners. The text
 * functions take no part in this and format an entry when asked.
 */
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

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fmt/format.h>

#include "descriptor.hpp"

namespace pulsebay::nettop {

namespace {

// TCP states (include/net/tcp_states.h): 1 ESTABLISHED ... 6 TIME_WAIT ... 10 LISTEN ... 12 NEW_SYN_RECV.
constexpr std::uint8_t listenState = 10;
// One bit per state number: (1 << 13) - 1 = 0x1FFF sets bits 0 to 12, and state n is asked for
// with bit n.
constexpr std::uint32_t allStates = (1u << 13) - 1;
// With bit 6 cleared the mask is 0x1FBF, so TIME_WAIT sockets are not asked for.
constexpr std::uint32_t askedStates = allStates & ~(1u << 6);  // listeners too, to tell accepted sockets

bool isV4Mapped(const std::array<std::uint32_t, 4>& words) {
  return words[0] == 0 && words[1] == 0 && words[2] == htonl(0x0000FFFF);
}

bool isUnset(const std::array<std::uint32_t, 4>& words, int family) {
  // An IPv4 address fills the first word alone; the other three are not looked at.
  if (family == AF_INET) return words[0] == 0;
  return words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0;
}

// "address:port" (IPv4) or "address.port" (IPv6); "*" for an unset address or port.
std::string endpoint(const std::array<std::uint32_t, 4>& words, std::uint16_t port, int family, bool asV4) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  std::string address = "*";
  if (!isUnset(words, family)) {
    if (asV4) {
      inet_ntop(AF_INET, family == AF_INET ? &words[0] : &words[3], text.data(), text.size());
    } else {
      inet_ntop(AF_INET6, words.data(), text.data(), text.size());
    }
    address = text.data();
  }
  const char separator = asV4 ? ':' : '.';
  // With the address unset as well this gives "*:*" for IPv4 and "*.*" for IPv6.
  if (port == 0) return fmt::format("{}{}*", address, separator);
  return fmt::format("{}{}{}", address, separator, port);
}

std::array<std::uint32_t, 4> words(const __be32 (&address)[4]) {
  std::array<std::uint32_t, 4> out{};
  // Copied byte for byte, so the words stay in network order.
  std::memcpy(out.data(), address, sizeof out);
  return out;
}

}  // namespace

bool SocketEntry::isV4() const {
  if (family == AF_INET) return true;
  // An unset remote address tells nothing about the kind of connection, so the local one decides
  // then.
  return isV4Mapped(remote) || (isUnset(remote, family) && isV4Mapped(local));
}

std::string SocketEntry::proto() const { return isV4() ? "tcp4" : "tcp6"; }
std::string SocketEntry::localText() const { return endpoint(local, localPort, family, isV4()); }
std::string SocketEntry::remoteText() const { return endpoint(remote, remotePort, family, isV4()); }

// Entries read before a refusal stay in the table and the list, so a caller that tries again has
// to clear both. A datagram that ends without an end or error message gives `more`.
DumpPart readDumpMessages(std::span<const char> datagram, SocketTable& table, std::vector<Listener>& listeners) {
  // Messages are read where they lie; a copy of each fixed part keeps the reads aligned.
  std::size_t at = 0;
  // `at` never passes the datagram's size, so the subtraction can't wrap below zero.
  while (datagram.size() - at >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, datagram.data() + at, sizeof header);
    // A length of 0 would keep the loop in place, and one beyond the datagram would read past its
    // end.
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > datagram.size() - at) return DumpPart::refused;
    const std::span<const char> message = datagram.subspan(at, header.nlmsg_len);
    // Messages start at multiples of 4 bytes: one of 77 bytes is followed by the next at 80. The
    // last may come without its padding, hence the cap.
    at += std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size() - at);
    if (header.nlmsg_type == NLMSG_DONE) return DumpPart::done;
    if (header.nlmsg_type == NLMSG_ERROR) return DumpPart::refused;
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY && header.nlmsg_type != TCPDIAG_GETSOCK) continue;
    // Also ensures that attributeAt below starts within the message, which the unsigned
    // subtraction in the attribute loop relies on.
    if (message.size() < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
    inet_diag_msg diag;
    std::memcpy(&diag, message.data() + NLMSG_HDRLEN, sizeof diag);
    if (diag.idiag_family != AF_INET && diag.idiag_family != AF_INET6) continue;

    if (diag.idiag_state == listenState) {
      listeners.push_back(Listener{diag.idiag_family, words(diag.id.idiag_src), ntohs(diag.id.idiag_sport)});
      continue;
    }
    if (diag.idiag_inode == 0) continue;  // not held by any process

    SocketEntry entry;
    entry.family = diag.idiag_family;
    entry.local = words(diag.id.idiag_src);
    entry.remote = words(diag.id.idiag_dst);
    entry.localPort = ntohs(diag.id.idiag_sport);
    entry.remotePort = ntohs(diag.id.idiag_dport);
    // Attributes follow the fixed part; older kernels send a shorter tcp_info, whose byte counts
    // are then unknown and stay 0.
    std::size_t attributeAt = NLMSG_LENGTH(sizeof(inet_diag_msg));
    while (message.size() - attributeAt >= sizeof(rtattr)) {
      rtattr attribute;
      std::memcpy(&attribute, message.data() + attributeAt, sizeof attribute);
      if (attribute.rta_len < sizeof attribute || attribute.rta_len > message.size() - attributeAt) break;
      if (attribute.rta_type == INET_DIAG_INFO) {
        // The payload alone, without the attribute's header. The check on rta_len above keeps this
        // from wrapping.
        const std::size_t length = attribute.rta_len - RTA_LENGTH(0);
        // tcpi_bytes_received lies behind tcpi_bytes_acked, so a payload that reaches its end
        // holds both counts.
        if (length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(std::uint64_t)) {
          tcp_info info{};
          // A kernel newer than the headers may send a longer structure; the part beyond ours is
          // cut off.
          std::memcpy(&info, message.data() + attributeAt + RTA_LENGTH(0), std::min(length, sizeof info));
          entry.bytesIn = info.tcpi_bytes_received;
          entry.bytesOut = info.tcpi_bytes_acked;
        }
      }
      attributeAt += std::min<std::size_t>(RTA_ALIGN(attribute.rta_len), message.size() - attributeAt);
    }
    table.insert_or_assign(static_cast<ino_t>(diag.idiag_inode), entry);
  }
  return DumpPart::more;
}

void dropSynBytes(SocketTable& table, const std::vector<Listener>& listeners) {
  for (auto& item : table) {
    SocketEntry& entry = item.second;
    const bool accepted = std::any_of(listeners.begin(), listeners.end(), [&](const Listener& listener) {
      return listener.family == entry.family && listener.port == entry.localPort &&
             (isUnset(listener.address, listener.family) || listener.address == entry.local);
    });
    // Unknown counts are 0, and taking one from an unsigned 0 would give a huge number.
    if (!accepted && entry.bytesOut > 0) --entry.bytesOut;
  }
}

namespace {

// Receives a dump's answer into the table; false when the kernel refused it.
bool receive(int fd, SocketTable& table, std::vector<Listener>& listeners) {
  // Each datagram is read to its end before the next recv overwrites the buffer.
  std::vector<char> buffer(256 * 1024);
  while (true) {
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // An empty datagram would be read as `more` and keep the loop going.
    if (got == 0) return false;
    switch (readDumpMessages(std::span<const char>(buffer.data(), std::size_t(got)), table, listeners)) {
      case DumpPart::done: return true;
      case DumpPart::refused: return false;
      case DumpPart::more: break;
    }
  }
}

// The request goes out as it lies in memory. A zero port id in the address means the kernel
// itself.
template <class Request>
bool ask(int fd, const Request& message) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return sendto(fd, &message, sizeof message, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) >= 0;
}

// Both address families in one walk of the kernel's tables, through the older request form,
// which asks for no family in particular.
bool dumpBoth(int fd, SocketTable& table, std::vector<Listener>& listeners) {
  struct {
    nlmsghdr header;
    inet_diag_req request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = TCPDIAG_GETSOCK;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.idiag_family = AF_INET;
  message.request.idiag_states = askedStates;
  // Attribute numbers start at 1 and the request's bits at 0, so attribute n is asked for with bit
  // n - 1.
  message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
  return ask(fd, message) && receive(fd, table, listeners);
}

// One dump for one address family; false when the kernel refused it.
bool dump(int fd, std::uint8_t family, SocketTable& table, std::vector<Listener>& listeners) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = family;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = askedStates;
  message.request.idiag_ext = 1u << (INET_DIAG_INFO - 1);
  return ask(fd, message) && receive(fd, table, listeners);
}

}  // namespace

std::optional<SocketTable> readSockets() {
  const Descriptor netlink(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (netlink.get() < 0) return std::nullopt;
  SocketTable table;
  std::vector<Listener> listeners;
  if (!dumpBoth(netlink.get(), table, listeners)) {
    // A dump refused halfway may have left entries behind; the second attempt starts from nothing.
    table.clear();
    listeners.clear();
    if (!dump(netlink.get(), AF_INET, table, listeners)) return std::nullopt;
    // A kernel without IPv6 refuses that dump; its IPv4 sockets still count.
    dump(netlink.get(), AF_INET6, table, listeners);
  }
  dropSynBytes(table, listeners);
  return table;
}

}  // namespace pulsebay::nettop
