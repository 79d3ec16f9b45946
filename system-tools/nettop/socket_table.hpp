#pragma once
// The machine's TCP sockets with their byte counts, from the kernel's socket diagnostics.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace pulsebay::nettop {

struct SocketEntry {
  int family = 0;                          // AF_INET or AF_INET6 as the kernel reports it
  std::array<std::uint32_t, 4> local{};    // address words in network order (IPv4: the first)
  std::array<std::uint32_t, 4> remote{};
  std::uint16_t localPort = 0;             // host order
  std::uint16_t remotePort = 0;
  std::uint64_t bytesIn = 0;   // bytes received
  std::uint64_t bytesOut = 0;  // bytes sent and acknowledged (the SYN of a connection we opened not counted)

  // Written only for the sockets that are printed.
  bool isV4() const;                // IPv4, or IPv6 carrying IPv4-mapped addresses
  std::string proto() const;        // "tcp4" or "tcp6"
  std::string localText() const;    // "address:port" for tcp4, "address.port" for tcp6; "*" for an unset part
  std::string remoteText() const;
};

using SocketTable = std::unordered_map<ino_t, SocketEntry>;

// A listening socket, by which the connections it accepted are told from those opened here.
struct Listener {
  int family = 0;
  std::array<std::uint32_t, 4> address{};
  std::uint16_t port = 0;
};

// What one datagram of a dump holds: the sockets go into `table`, the listeners into `listeners`.
enum class DumpPart { more, done, refused };
DumpPart readDumpMessages(std::span<const char> datagram, SocketTable& table, std::vector<Listener>& listeners);

// Takes the SYN out of the bytes sent on the connections that were not accepted from a listener:
// the kernel counts it as one byte acknowledged.
void dropSynBytes(SocketTable& table, const std::vector<Listener>& listeners);

// Every TCP socket except listening and TIME_WAIT ones, by inode. Absent when the kernel can't be asked.
std::optional<SocketTable> readSockets();

}  // namespace pulsebay::nettop
