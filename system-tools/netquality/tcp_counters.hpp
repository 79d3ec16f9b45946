#pragma once
// What the kernel counted on a TCP socket: the bytes the peer acknowledged and the bytes that arrived
// from it (payload only, each byte once, retransmissions excluded), and the bytes the peer holds out
// of order (selectively acknowledged segments above the acknowledged ones). The bytes received count
// only once everything before them is there: after a loss they stand still until the retransmission
// arrives, then leap by all that arrived out of order meanwhile. The segments with data that arrived,
// in order or not, each at most the segment size this end announced, bound what arrived as it did.

#include <cstdint>
#include <optional>

namespace pulsebay::netquality {

struct TcpCounters {
  std::uint64_t bytesAcked = 0;
  std::uint64_t bytesReceived = 0;
  std::uint64_t bytesSacked = 0;
  std::uint32_t dataSegmentsIn = 0;  // wraps around
  std::uint32_t largestSegment = 0;  // the segment size this end announced: none arrives larger

  bool operator==(const TcpCounters&) const = default;
};

// Absent when `fd` is not a TCP socket or the kernel doesn't say.
std::optional<TcpCounters> readTcpCounters(int fd);

}  // namespace pulsebay::netquality
