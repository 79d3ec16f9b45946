#pragma once
// The machine's TCP sockets with their byte counts, from the kernel's socket diagnostics.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace pulsebay::nettop {

struct SocketEntry {
  std::string proto;   // "tcp4" (also for IPv4-mapped IPv6 sockets) or "tcp6"
  std::string local;   // "address:port" for tcp4, "address.port" for tcp6; "*" for an unset part
  std::string remote;
  std::uint64_t bytesIn = 0;   // bytes received
  std::uint64_t bytesOut = 0;  // bytes sent and acknowledged
};

// Every TCP socket except listening and TIME_WAIT ones, by inode. Absent when the kernel can't be asked.
std::optional<std::unordered_map<ino_t, SocketEntry>> readSockets();

}  // namespace pulsebay::nettop
