#include "tcp_counters.hpp"

// The kernel's own struct tcp_info: the C library's copy lacks the byte counters.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace pulsebay::netquality {

std::optional<TcpCounters> readTcpCounters(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  if (length < offsetof(tcp_info, tcpi_data_segs_in) + sizeof info.tcpi_data_segs_in) return std::nullopt;
  return TcpCounters{info.tcpi_bytes_acked, info.tcpi_bytes_received,
                     std::uint64_t{info.tcpi_sacked} * info.tcpi_snd_mss, info.tcpi_data_segs_in, info.tcpi_advmss};
}

}  // namespace pulsebay::netquality
