#pragma once
// What the kernel counted on a TCP socket: the bytes the peer acknowledged and the bytes that arrived
// from it (payload only, each byte once, retransmissions excluded), and the bytes the peer holds out
// of order (selectively acknowledged segments above the acknowledged ones).

#include <cstdint>
#include <optional>

namespace pulsebay::netquality {

struct TcpCounters {
  std::uint64_t bytesAcked = 0;
  std::uint64_t bytesReceived = 0;
  std::uint64_t bytesSacked = 0;

  bool operator==(const TcpCounters&) const = default;
};

// Absent when `fd` is not a TCP socket or the kernel doesn't say.
std::optional<TcpCounters> readTcpCounters(int fd);

}  // namespace pulsebay::netquality
